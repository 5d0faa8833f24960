/*
 * Shows comparisons and recalls in one outcome line and one details list, so the later of the two
 * replaces what the earlier wrote. recall and cancelRecall only pass the request to Salvos; the
 * bar, the Cancel button and the texts of a recall follow the started, progress and finished
 * signals of SalvoRecall. A recall begun elsewhere therefore takes the same path. All three
 * handlers pass over the takes of a preset.
 */
#include "views/salvos/SalvoRecallPanel.h"

#include "control/SalvoPlan.h"
#include "control/Salvos.h"
#include "core/System.h"
#include "views/salvos/SalvoText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

SalvoRecallPanel::SalvoRecallPanel(Salvos& salvos, const System& sys, QWidget* parent)
    : QWidget(parent), m_salvos(salvos), m_sys(sys)
{
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pbRecall"));
    m_progress->setFormat(QStringLiteral("%v of %m takes"));
    // Never 0 to 0, which QProgressBar shows as a busy animation; the handlers keep the maximum at
    // 1 or more for the same reason.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);  // until a recall counts its takes
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cmdCancelRecall"));
    m_cancel->setEnabled(false);
    connect(m_cancel, &QPushButton::clicked, this, &SalvoRecallPanel::cancelRecall);
    auto* recallRow = new QHBoxLayout;
    recallRow->addWidget(m_progress, 1);
    recallRow->addWidget(m_cancel);
    m_outcome = new QLabel(this);
    m_outcome->setObjectName(QStringLiteral("lblSalvoOutcome"));
    m_outcome->setWordWrap(true);
    m_outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_details = new QListWidget(this);
    m_details->setObjectName(QStringLiteral("lstSalvoDetails"));
    m_details->setMaximumHeight(120);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(recallRow);
    layout->addWidget(m_outcome);
    layout->addWidget(m_details);

    SalvoRecall& r = m_salvos.recaller();
    connect(&r, &SalvoRecall::started, this, &SalvoRecallPanel::onStarted);
    connect(&r, &SalvoRecall::progress, this, &SalvoRecallPanel::onProgress);
    connect(&r, &SalvoRecall::finished, this, &SalvoRecallPanel::onFinished);
    // A recall already under way sent its started signal before this panel was connected, so the
    // panel catches up here; later steps arrive as signals.
    if (r.running()) onStarted(r.salvoName(), r.takesPlanned());
}

void SalvoRecallPanel::showOutcome(const QString& text) { m_outcome->setText(text); }

void SalvoRecallPanel::compare(const QString& name)
{
    Salvo s;
    // With no name, or one that is not found, the earlier result stays on show.
    if (name.isEmpty() || !m_salvos.find(name, &s)) return;
    // Compares with the map as it is at this moment; the list does not follow later changes of the
    // map.
    const std::vector<SalvoPlan::Difference> diff = SalvoPlan::compare(s, m_sys.m);
    m_details->clear();
    for (const SalvoPlan::Difference& d : diff) {
        QString line = SalvoPlan::differenceText(d);
        const QString label = SalvoOutputLabel(m_sys, d.output);
        // Puts the label in by replacing all that stands before the first colon, so the text from
        // differenceText has to have one. Output 5 labelled Studio then begins "output 5 Studio:".
        if (!label.isEmpty())
            line.replace(0, line.indexOf(QLatin1Char(':')),
                         QStringLiteral("output %1 %2").arg(d.output).arg(label));
        m_details->addItem(line);
    }
    showOutcome(diff.empty()
                    ? QStringLiteral("The live map shows all %1 outputs of the salvo %2 as it has them.")
                          .arg(s.outputs.size())
                          .arg(QuotedSalvo(s.name))
                    : QStringLiteral("%1 of the %2 outputs of the salvo %3 differ from the live map.")
                          .arg(diff.size())
                          .arg(s.outputs.size())
                          .arg(QuotedSalvo(s.name)));
}

void SalvoRecallPanel::recall(const QString& name)
{
    if (name.isEmpty()) return;
    QString refusal;
    // Only a refusal is told here. A recall that begins is shown by onStarted.
    if (!m_salvos.recall(name, Actor::desk(QString::fromLatin1(kSalvosOrigin)), &refusal))
        emit told(QStringLiteral("The salvo %1 was not recalled: %2").arg(QuotedSalvo(name), refusal), true);
}

// The button stays enabled until onFinished, which also shows how far the recall came.
void SalvoRecallPanel::cancelRecall()
{
    QString refusal;  // nothing runs any more: the outcome is on its way
    (void)m_salvos.cancelRecall(QString(), QString::fromLatin1(kSalvosOrigin), &refusal);
}

void SalvoRecallPanel::onStarted(const QString& salvo, int takes)
{
    if (m_salvos.recaller().preset()) return;  // a preset's take, which its own face shows
    m_progress->setRange(0, std::max(takes, 1));
    m_progress->setValue(0);
    m_progress->setTextVisible(true);
    m_cancel->setEnabled(true);
    // Clears the lines of an earlier comparison or recall, which would otherwise seem to belong to
    // this one.
    m_details->clear();
    showOutcome(QStringLiteral("Recalling the salvo %1: %2 takes…").arg(QuotedSalvo(salvo)).arg(takes));
    emit recallChanged();
}

void SalvoRecallPanel::onProgress(int done, int planned, int output)
{
    if (m_salvos.recaller().preset()) return;
    // Set again at each step, so the bar follows `planned` if it is not what onStarted was given.
    m_progress->setRange(0, std::max(planned, 1));
    // With nothing planned the range is 0 to 1, and the value 1 shows the bar full.
    m_progress->setValue(planned == 0 ? 1 : done);
    // The text names the take now being made, the bar those done: with 2 of 5 done it says "take 3
    // of 5" and the bar stands at 2. Without an output above 0 only the bar moves.
    if (output > 0)
        showOutcome(QStringLiteral("Recalling the salvo %1: take %2 of %3, output %4…")
                        .arg(QuotedSalvo(m_salvos.recaller().salvoName()))
                        .arg(done + 1)
                        .arg(planned)
                        .arg(output));
}

void SalvoRecallPanel::onFinished(const SalvoRecall::Outcome& outcome)
{
    // The outcome carries its own preset flag, so the recaller's present state is not asked.
    if (outcome.preset) return;
    m_cancel->setEnabled(false);
    m_details->clear();
    for (const SalvoRecall::Missed& m : outcome.missed) {
        // Builds one line per missed output, such as "output 7 Studio: " with the reason and then
        // any further text in brackets; the label and the brackets are left out when empty.
        QString line = QStringLiteral("output %1").arg(m.output);
        const QString label = SalvoOutputLabel(m_sys, m.output);
        if (!label.isEmpty()) line += QLatin1Char(' ') + label;
        line += QStringLiteral(": ") + SalvoRecall::whyText(m.why);
        if (!m.text.isEmpty()) line += QStringLiteral(" (") + m.text + QLatin1Char(')');
        m_details->addItem(line);
    }
    QString text = QStringLiteral("%1 of %2 outputs reached the salvo %3")
                       .arg(outcome.reached.size())
                       .arg(outcome.outputs)
                       .arg(QuotedSalvo(outcome.salvo));
    // The stop text falls in the middle of the sentence. The full stop comes from the next step,
    // after the count of missed outputs if there are any: 8 of 10 reached ends in "; 2 did not
    // (listed below)."
    text += outcome.stopText();
    text += outcome.missed.empty()
                ? QStringLiteral(".")
                : QStringLiteral("; %1 did not (listed below).").arg(outcome.missed.size());
    showOutcome(text);
    // Sent last, so that a listener finds the button and the texts already in their final state.
    emit recallChanged();
}
