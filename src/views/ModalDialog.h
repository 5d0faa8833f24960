#pragma once

class QDialog;
class QWidget;

// Shows `dialog` application-modal, centred on the screen of `near`, and
// releases it when it closes. It returns at once: what follows the dialog
// runs from its signals.
void ShowModalDialog(QDialog* dialog, const QWidget* near);
