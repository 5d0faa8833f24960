/*
 * Shows what Presets holds for the desk and passes the buttons' commands on to it. The panel keeps
 * no copy of the selection: whenever Presets reports a change for the desk, showPreset() rebuilds
 * the list, the count line and the buttons' states. A take is reported by signals, first its
 * start, then its progress and at last its outcome, and each handler drops signals that carry
 * another actor's key.
 */
#include "views/preset/PresetPanel.h"

#include "control/Presets.h"
#include "core/Actor.h"
#include "core/System.h"
#include "core/TableCursor.h"
#include "serial/Senders.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The desk, as the crosspoint map selects into its preset; the panel's
// Take, Remove and Clear are the same actor's, recorded alike.
Actor panelDesk() { return Actor::desk(QStringLiteral("Crosspoint view")); }

// The signals of Presets name whose preset they are about; the handlers let only the desk's
// through.
bool isDesk(const PresetKey& whose) { return whose == PresetKey::of(panelDesk()); }

// The n-th value of the column is taken as the label of number n, so n = 3 reads labels.at(2). A
// closed table, a number below 1 or a column with fewer values gives an empty string, which
// callers show as no label.
QString storedLabel(const System& sys, const char* column, int n)
{
    TableCursor* rs = sys.m.StationsRs;
    if (rs == nullptr || !rs->isOpen() || n < 1) return {};
    const QVariantList labels = rs->columnValues(QLatin1String(column), n);
    return labels.size() >= n ? labels.at(n - 1).toString().trimmed() : QString();
}

}  // namespace

// Both references are kept and used by later signals and clicks, so the two objects must outlive
// the panel.
PresetPanel::PresetPanel(Presets& presets, const System& sys, QWidget* parent)
    : QWidget(parent), m_presets(presets), m_sys(sys)
{
    setObjectName(QStringLiteral("PresetPanel"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lblPresetCount"));
    m_count->setWordWrap(true);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstPreset"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setWordWrap(true);
    // A refused change takes a second line for its reason, so the items differ in height.
    m_list->setUniformItemSizes(false);
    // No access keys: Alt+T and Alt+L are the map's Take Pgm and Listen,
    // which a second holder of the key in the window would silence.
    m_take = new QPushButton(QStringLiteral("Take"), this);
    m_take->setObjectName(QStringLiteral("cmdPresetTake"));
    m_take->setToolTip(
        QStringLiteral("Send the selected changes to the switcher, breaks first, one at a time"));
    m_remove = new QPushButton(QStringLiteral("Remove"), this);
    m_remove->setObjectName(QStringLiteral("cmdPresetRemove"));
    m_remove->setToolTip(QStringLiteral("Drop the changes chosen in the list; nothing is sent"));
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    m_clear->setObjectName(QStringLiteral("cmdPresetClear"));
    m_clear->setToolTip(QStringLiteral("Drop every selected change; nothing is sent"));
    connect(m_take, &QPushButton::clicked, this, &PresetPanel::take);
    connect(m_remove, &QPushButton::clicked, this, &PresetPanel::removeChosen);
    connect(m_clear, &QPushButton::clicked, this, &PresetPanel::clear);
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_remove->setEnabled(!m_list->selectedItems().isEmpty()); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_take);
    buttons->addWidget(m_remove);
    buttons->addWidget(m_clear);
    buttons->addStretch(1);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pbPresetTake"));
    m_progress->setFormat(QStringLiteral("%v of %m takes"));
    // A range of 0 to 0 would turn the bar into Qt's moving busy indicator, so the maximum is kept
    // at 1 or more here and in the handlers.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setTextVisible(true);
    m_progress->hide();  // until a take counts its takes
    m_outcome = new QLabel(this);
    m_outcome->setObjectName(QStringLiteral("lblPresetOutcome"));
    m_outcome->setWordWrap(true);
    m_outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_count);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_progress);
    layout->addWidget(m_outcome);

    connect(&m_presets, &Presets::changed, this, [this](const PresetKey& whose) {
        if (isDesk(whose)) showPreset();
    });
    connect(&m_presets, &Presets::takeStarted, this, &PresetPanel::onTakeStarted);
    connect(&m_presets, &Presets::takeProgress, this, &PresetPanel::onTakeProgress);
    connect(&m_presets, &Presets::taken, this, &PresetPanel::onTaken);
    // Fills the panel with the preset as it stands, without waiting for the first change.
    showPreset();
}

// The blank before a label is part of the label's own piece, so a missing label leaves no gap:
// output 5 labelled NEWS and input 12 without a label give "Output 5 NEWS ← Input 12".
QString PresetPanel::crosspointText(int output, int input) const
{
    const QString out = storedLabel(m_sys, "Label", output);
    const QString in = storedLabel(m_sys, "InLabel", input);
    return QStringLiteral("Output %1%2 \u2190 Input %3%4")
        .arg(output)
        .arg(out.isEmpty() ? QString() : QLatin1Char(' ') + out)
        .arg(input)
        .arg(in.isEmpty() ? QString() : QLatin1Char(' ') + in);
}

// Rebuilds everything from Presets. Clearing the list also drops the operator's selection in it,
// so the state of Remove is worked out again at the end.
void PresetPanel::showPreset()
{
    const std::vector<Presets::Selected> selected = m_presets.selected(panelDesk());
    m_list->clear();
    int refused = 0;
    for (const Presets::Selected& s : selected) {
        QString line = crosspointText(s.xp.output, s.xp.input) + QStringLiteral(": ") + ModeName(s.mode.byte);
        // Made with the list as parent, the item is appended at once and owned by the list.
        auto* item = new QListWidgetItem(m_list);
        // removeChosen() reads the crosspoint back from these two roles, so the wording of the
        // line can change freely.
        item->setData(Qt::UserRole, s.xp.output);
        item->setData(Qt::UserRole + 1, s.xp.input);
        if (s.refused) {
            ++refused;
            line += QStringLiteral("\nrefused now: ") + *s.refused;
            item->setForeground(QColor(170, 0, 0));
            item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
        }
        item->setText(line);
        item->setToolTip(line);
    }
    const auto n = static_cast<int>(selected.size());
    QString count = n == 0   ? QStringLiteral("No changes selected. The map's tools select changes here.")
                    : n == 1 ? QStringLiteral("1 change selected")
                             : QStringLiteral("%1 changes selected").arg(n);
    // With 3 selected and 1 refused the line reads "3 changes selected; 1 would be refused now
    // (inhibited or locked) and stays".
    if (refused > 0)
        count += QStringLiteral("; %1 would be refused now (inhibited or locked) and stay%2")
                     .arg(refused)
                     .arg(refused == 1 ? QStringLiteral("s") : QString());
    m_count->setText(count);
    const bool taking = m_presets.taking();
    // Take needs at least one change that is not refused: with 2 selected and both refused it
    // stays off. It is also off while a take runs, whereas Clear depends on the count alone.
    m_take->setEnabled(n > refused && !taking);
    m_clear->setEnabled(n > 0);
    m_remove->setEnabled(!m_list->selectedItems().isEmpty());
}

// Only an outcome other than Sent is written here. After Sent the label is left to the take's own
// signals, so that nothing here overwrites what they have put there.
void PresetPanel::take()
{
    const CommandOutcome outcome = m_presets.take(panelDesk());
    if (outcome.kind != CommandOutcome::Kind::Sent)
        m_outcome->setText(QStringLiteral("Not taken: %1").arg(outcome.text));
}

// The list is not touched here; it is rebuilt when Presets reports the change.
void PresetPanel::clear() { m_presets.clear(panelDesk()); }

// The crosspoints are copied out of the items before the first one is unselected. A change
// reported during unselect() rebuilds the list and deletes its items, which would leave the
// pointers in `chosen` dangling.
void PresetPanel::removeChosen()
{
    const QList<QListWidgetItem*> chosen = m_list->selectedItems();
    std::vector<Crosspoint> drop;
    for (const QListWidgetItem* item : chosen)
        drop.push_back({item->data(Qt::UserRole).toInt(), item->data(Qt::UserRole + 1).toInt()});
    for (const Crosspoint xp : drop) (void)m_presets.unselect(panelDesk(), xp);
}

void PresetPanel::onTakeStarted(const PresetKey& whose, int takes)
{
    if (!isDesk(whose)) return;
    m_progress->setRange(0, std::max(takes, 1));
    m_progress->setValue(0);
    m_progress->show();
    // Switched off directly, without a rebuild of the list; the showPreset() at the end of
    // onTaken() decides its state again.
    m_take->setEnabled(false);
    m_outcome->setText(QStringLiteral("Taking the preset: %1 takes…").arg(takes));
}

void PresetPanel::onTakeProgress(const PresetKey& whose, int done, int planned, int output)
{
    if (!isDesk(whose)) return;
    // The range is set again each time because the planned number comes with every report and may
    // differ from the one at the start.
    m_progress->setRange(0, std::max(planned, 1));
    // With nothing planned the range is 0 to 1 and the value 1, so the bar shows full instead of
    // empty.
    m_progress->setValue(planned == 0 ? 1 : done);
    // `done` counts the takes already finished, so the one under way is the next: done 2 of 5 for
    // output 7 reads "take 3 of 5, output 7…". Without an output number the text stays as it was.
    if (output > 0)
        m_outcome->setText(QStringLiteral("Taking the preset: take %1 of %2, output %3…")
                               .arg(done + 1)
                               .arg(planned)
                               .arg(output));
}

// Builds one sentence: how many outputs were reached, the recall's own words on a stop, then each
// missed output with its label, the reason and any further text in brackets. With nothing missed
// it simply ends in a full stop.
void PresetPanel::onTaken(const PresetKey& whose, const SalvoRecall::Outcome& outcome)
{
    if (!isDesk(whose)) return;
    QString text = QStringLiteral("%1 of %2 outputs reached what the preset asked")
                       .arg(outcome.reached.size())
                       .arg(outcome.outputs);
    text += outcome.stopText();
    QStringList missed;
    for (const SalvoRecall::Missed& m : outcome.missed) {
        QString line = QStringLiteral("output %1").arg(m.output);
        const QString label = storedLabel(m_sys, "Label", m.output);
        if (!label.isEmpty()) line += QLatin1Char(' ') + label;
        line += QStringLiteral(": ") + SalvoRecall::whyText(m.why);
        if (!m.text.isEmpty()) line += QStringLiteral(" (") + m.text + QLatin1Char(')');
        missed << line;
    }
    text += missed.isEmpty()
                ? QStringLiteral(".")
                : QStringLiteral("; not reached: ") + missed.join(QStringLiteral("; ")) + QLatin1Char('.');
    m_outcome->setText(text);
    // Rebuilds the list with what is still selected and lets Take be enabled again, now that the
    // take is over.
    showPreset();
}
