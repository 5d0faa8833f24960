/*
 * Turns a refused outcome with a title into a message on the desk, critical for Refusal::Failed
 * and a warning for other refusals.
 */
#include "views/common/OutcomeBox.h"

#include "core/Ui.h"

bool ShowOutcome(Ui* ui, const CommandOutcome& outcome)
{
    if (ui == nullptr || outcome.kind != CommandOutcome::Kind::Refused || outcome.title.isEmpty())
        return false;
    const Ui::Icon icon = outcome.refusal == Refusal::Failed ? Ui::Icon::Critical : Ui::Icon::Exclamation;
    ui->showMessage(outcome.title, icon, outcome.text);
    return true;
}
