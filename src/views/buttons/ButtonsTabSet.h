#pragma once

#include <QWidget>

#include <vector>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QStackedWidget;

// A tab set whose tabs stand in rows, so that seven tabs keep their whole
// captions in a narrow window. Tabs are numbered from 0 as in QTabWidget;
// currentChanged is announced for every change, the program's own included.
class ButtonsTabSet final : public QWidget {
    Q_OBJECT
public:
    explicit ButtonsTabSet(QWidget* parent = nullptr);

    // Adds a tab at the end of row `row`; the row of the current tab stands
    // next to the page.
    int addTab(QWidget* page, const QString& caption, int row);

    int count() const;
    int currentIndex() const;
    void setCurrentIndex(int index);
    QWidget* currentWidget() const;
    QWidget* widget(int index) const;
    QString tabText(int index) const;
    QAbstractButton* tabButton(int index) const;

signals:
    void currentChanged(int index);

private:
    QHBoxLayout* row(int r);
    void bringRowToPage(int r);

    QButtonGroup* m_group;
    QStackedWidget* m_pages;
    std::vector<QHBoxLayout*> m_rows;
    std::vector<int> m_rowOf;  // row of each tab
    QWidget* m_strip;
};
