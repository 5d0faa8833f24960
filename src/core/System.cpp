/*
 * Answers view queries through the Ui; without one, no view is open.
 */
#include "core/System.h"

#include "core/Ui.h"

bool System::isViewOpen(const QString& name) const { return ui != nullptr && ui->isViewOpen(name); }
