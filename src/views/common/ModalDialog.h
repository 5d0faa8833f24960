#pragma once

class QDialog;
class QWidget;

// Sizes `dialog` to its contents and centres it on the screen of `near`.
void CenterOnScreen(QWidget* dialog, const QWidget* near);

// Shows `dialog` application-modal, centred on the screen of `near`, and
// releases it when it closes. It returns at once: what follows the dialog
// runs from its signals.
void ShowModalDialog(QDialog* dialog, const QWidget* near);
