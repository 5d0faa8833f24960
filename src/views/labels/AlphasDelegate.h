#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <QValidator>

// Accepts only text that fits its field and whose every character has a
// code in the switcher's 8-bit character set, so a label typed or pasted can
// always be stored and sent as is. What it refuses it names, so the grid can
// tell the operator why on the spot.
class Cp1252Validator final : public QValidator {
    Q_OBJECT
public:
    // maxLength 0: no limit.
    explicit Cp1252Validator(int maxLength = 0, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;

    // Why `text` cannot be stored in a field of `maxLength` characters
    // ("Ω cannot be sent to the switcher", "at most 8 characters"), or empty.
    static QString problem(const QString& text, int maxLength);

signals:
    // An input was refused for `reason`.
    void refused(const QString& reason);

private:
    int m_maxLength;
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
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    // The editor open in the grid, or null.
    QWidget* openEditor() const { return m_editor; }

signals:
    // The open editor refused what was typed or pasted, for `reason`.
    void inputRefused(QWidget* editor, const QString& reason);
    // A new editor opened: an earlier refusal no longer applies.
    void editorOpened(QWidget* editor);

public:
    // The colours of even and odd rows (row 0 is even).
    static QColor evenRowColour();
    static QColor oddRowColour();

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    mutable QPointer<QWidget> m_editor;
};
