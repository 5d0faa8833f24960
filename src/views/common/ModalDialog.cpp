/*
 * Sizes, centres and shows dialogs without a nested event loop. ShowModalDialog() places the
 * dialog through CenterOnScreen() before showing it, so it does not jump.
 */
#include "views/common/ModalDialog.h"

#include "core/WindowPlacement.h"

#include <QDialog>
#include <QScreen>

void CenterOnScreen(QWidget* dialog, const QWidget* near)
{
    dialog->adjustSize();
    if (const QScreen* screen = near->screen()) {
        const QRect available = screen->availableGeometry();
        // A dialog larger than the screen (a small display) is made to fit.
        const QSize frame = dialog->frameGeometry().size() - dialog->size();
        // Only ever shrinks: with 800 x 600 available and a frame of 16 x 39, the contents get at
        // most 784 x 561.
        if (!available.isEmpty()) dialog->resize(dialog->size().boundedTo(available.size() - frame));
        QRect r = dialog->frameGeometry();
        r.moveCenter(available.center());
        dialog->move(WindowPlacement::fitted(r, available).topLeft());
    }
}

void ShowModalDialog(QDialog* dialog, const QWidget* near)
{
    // The dialog must come from `new`, and the caller must not use the pointer after it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    CenterOnScreen(dialog, near);
    dialog->show();
}
