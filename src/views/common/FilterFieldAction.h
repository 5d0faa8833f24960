#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidgetAction>

class QLineEdit;

// A filter field that a toolbar shows as a line edit and, when the toolbar
// is too narrow for it, its overflow menu shows as a line edit too: every
// field made for it shows the same text, and typing into any of them
// changes the filter.
class FilterFieldAction final : public QWidgetAction {
    Q_OBJECT
public:
    FilterFieldAction(QString placeholder, QString tip, int widthChars, QObject* parent);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The fields now shown (the toolbar's first).
    QList<QLineEdit*> fields() const;

signals:
    void textChanged(const QString& text);

protected:
    QWidget* createWidget(QWidget* parent) override;
    void deleteWidget(QWidget* widget) override;

private:
    QString m_placeholder;
    QString m_tip;
    int m_widthChars = 0;
    QString m_text;
    QList<QPointer<QLineEdit>> m_fields;
};
