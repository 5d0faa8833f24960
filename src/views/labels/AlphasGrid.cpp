/*
 * Ends an edit begun by the view: the text is committed while the editor still exists, and only
 * then is the editor closed.
 */
#include "views/labels/AlphasGrid.h"

#include "views/labels/AlphasDelegate.h"

AlphasGrid::AlphasGrid(QWidget* parent) : QTableView(parent), m_delegate(new AlphasDelegate(this))
{
    setObjectName(QStringLiteral("jgAlphas"));
    setItemDelegate(m_delegate);
}

void AlphasGrid::finishEditing()
{
    QWidget* editor = m_delegate->openEditor();
    if (!editor) return;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}
