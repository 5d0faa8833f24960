#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <QValidator>

// Accepts only text whose every character has a code in the switcher's
// 8-bit character set, so a label typed or pasted can always be sent as is.
class Cp1252Validator final : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// Editors and shading of the station labels grid: text cells get a line
// edit limited to the field size, "Hidden" a No / Yes choice, and rows are
// shaded alternately.
class AlphasDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit AlphasDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    // The editor open in the grid, or null.
    QWidget* openEditor() const { return m_editor; }

    // The colours of even and odd rows (row 0 is even).
    static QColor evenRowColour();
    static QColor oddRowColour();

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    mutable QPointer<QWidget> m_editor;
};
