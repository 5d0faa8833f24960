#pragma once

#include <QColor>
#include <QFrame>

#include <array>

class QLabel;
class QPushButton;

// One button tile frButton(t-1) of tabs 1 to 4: the fixed number " Btn - 07",
// the type word on its colour and a push button captioned with what the
// button addresses.
class ButtonTile final : public QFrame {
    Q_OBJECT
public:
    explicit ButtonTile(int t, QWidget* parent = nullptr);

    int number() const { return m_t; }
    void setType(const QString& word, const QColor& background);
    void setCaption(const QString& caption);

    QString typeWord() const;
    QColor typeBackground() const { return m_background; }
    QString caption() const;
    QPushButton* button() const { return m_button; }

signals:
    void clicked(int t);

private:
    int m_t;
    QLabel* m_number;
    QLabel* m_type;
    QPushButton* m_button;
    QColor m_background;
};

// A tab page of 16 tiles (tiles 16(page-1)+1 .. 16 page) in four columns of
// four, numbered down the columns, under the editing notice.
QWidget* makeButtonTilePage(int page, std::array<ButtonTile*, 64>& tiles, QWidget* parent = nullptr);
