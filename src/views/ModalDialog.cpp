/*
 * Sizes and centres a dialog, then shows it application-modal without waiting for the answer.
 */
#include "views/ModalDialog.h"

#include <QDialog>
#include <QScreen>

void CenterOnScreen(QWidget* dialog, const QWidget* near)
{
    // The size must be settled first, since centring uses the frame's dimensions.
    dialog->adjustSize();
    if (const QScreen* screen = near->screen()) {
        QRect r = dialog->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        dialog->move(r.topLeft());
    }
}

void ShowModalDialog(QDialog* dialog, const QWidget* near)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    CenterOnScreen(dialog, near);
    dialog->show();
}
