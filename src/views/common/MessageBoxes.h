#pragma once

#include "core/Ui.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>
#include <vector>

class QMessageBox;
class QWidget;

// The program's message boxes. A box is shown application-modal but never
// waits: show() returns at once, so the handler that raised it, the decoder,
// the link supervision and the panel service carry on while the operator is
// away from the desk. While a box of the same title and icon is open, a
// further message is gathered into it (a count and the time of the last one;
// other texts and the details in its "Show Details" part) instead of opening
// a second box.
class MessageBoxes final : public QObject {
    Q_OBJECT
public:
    // Boxes are centred on `owner` while it is shown.
    explicit MessageBoxes(QWidget* owner);
    ~MessageBoxes() override;
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    // `standalone`: a box of its own, not tied to the owner, for messages of
    // the shutdown, which must outlive the main window (the program ends when
    // the operator has read them).
    void show(const QString& title, Ui::Icon icon, const QString& text, const QString& detail,
              bool standalone = false);
    // Adds a button to the open box of `title` and `icon` (the one show()
    // has just opened); `action` runs once the box has closed through it.
    void addAction(const QString& title, Ui::Icon icon, const QString& caption, const QString& objectName,
                   std::function<void()> action);
    bool empty() const { return m_open.empty(); }
    // The boxes on the screen, oldest first.
    std::vector<QMessageBox*> boxes() const;
    // Closes every box (as its OK would).
    void closeAll();

    // Message texts break lines with CR; a message box shows newlines.
    static QString displayText(const QString& text);
    // At most this many detail lines are listed in one box.
    static constexpr int kMaxDetails = 256;

signals:
    // The last open box has closed.
    void allClosed();

private:
    struct Gathered;
    Gathered* find(const QString& title, Ui::Icon icon) const;
    void open(Gathered& g, bool standalone);
    void refresh(Gathered& g) const;
    void forget(const QMessageBox* box);

    QWidget* m_owner;
    std::vector<std::unique_ptr<Gathered>> m_open;
};
