/*
 * Answers whether a view is open; without a Ui, none is.
 */
#include "core/System.h"

#include "core/Ui.h"

bool System::IsViewOpen(const QString& name) const { return ui != nullptr && ui->isViewOpen(name); }
