#include "views/levels/FrmInptLevel.h"

#include "control/OperatorCommands.h"
#include "core/System.h"
#include "core/TableCursor.h"
#include "serial/SwitcherLink.h"
#include "views/common/LastKnownCaption.h"
#include "views/common/ViewHost.h"

#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

const QString kCaption = QStringLiteral("Input Level Controls");

// The layout is given in twips (1/1440 inch, 15 to a pixel at 96 dpi).
int px(int twips) { return static_cast<int>(std::lround(twips / 15.0)); }

constexpr int kFrameWidth = 975;
constexpr int kFrameHeight = 2535;
constexpr int kFrameLeft = 120;
constexpr int kFrameTop = 120;
constexpr int kColumnPitch = 1080;
constexpr int kRowPitch = 2640;
constexpr int kPanelOffset = 40;  // the panel sits this far above the window's top
constexpr int kDialogWidth = 9015;
constexpr int kCaptionResetMs = 1000;
// The level of a gain the switcher has not reported.
const QString kUnknownLevel = QStringLiteral("\u2013");

}  // namespace

FrmInptLevel::FrmInptLevel(ViewHost& host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_host(host)
{
    setObjectName(QStringLiteral("frmInptLevel"));
    setWindowTitle(kCaption);
    connect(&host.system().live, &LiveState::gainsChanged, this, &FrmInptLevel::Update_GainMap);
    // Input labels stored from anywhere show under the sliders at once.
    connect(&host.system().changes, &ConfigChanges::labelsChanged, this, [this](LabelTable table) {
        if (table == LabelTable::Inputs) showInputLabels();
    });
    connect(&host.system().changes, &ConfigChanges::stationsChanged, this, &FrmInptLevel::showInputLabels);
    setModal(true);

    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setObjectName(QStringLiteral("VScroll1"));
    m_scroll->setRange(0, kRows - 1);
    m_scroll->setSingleStep(1);
    m_scroll->setPageStep(1);

    const int windowWidth = px(kDialogWidth) - m_scroll->sizeHint().width();
    // Tall enough for one row of frames and not a pixel of the next.
    const int windowHeight = px(kFrameTop + kRowPitch) - px(kPanelOffset);
    m_window = new QWidget(this);
    m_window->setGeometry(0, 0, windowWidth, windowHeight);
    m_window->installEventFilter(this);
    m_scroll->setGeometry(windowWidth, 0, m_scroll->sizeHint().width(), windowHeight);
    setFixedSize(px(kDialogWidth), windowHeight);

    m_panel = new QWidget(m_window);
    m_panel->setObjectName(QStringLiteral("pctLevel"));
    m_panel->resize(windowWidth, px(kFrameTop + kRows * kRowPitch));
    for (int k = 0; k < kChannels; ++k) buildFrame(k);
    connect(m_scroll, &QScrollBar::valueChanged, this, &FrmInptLevel::onScroll);
    onScroll(0);

    m_captionReset = new QTimer(this);
    m_captionReset->setSingleShot(true);
    m_captionReset->setInterval(kCaptionResetMs);
    connect(m_captionReset, &QTimer::timeout, this, [this] { setWindowTitle(kCaption); });

    // Opening the view chooses no fader: the keyboard starts on the window
    // itself, and Tab leads to Chan 1.
    m_window->setFocusPolicy(Qt::NoFocus);
    m_window->setFocus(Qt::OtherFocusReason);

    m_lastKnown = new LastKnownCaption(this);
    m_lastKnown->setWordWrap(true);
    connect(&host.link().health(), &LinkHealth::changed, this, &FrmInptLevel::showLinkState);
    showLinkState();

    showInputLabels();
    m_levelsLoading = true;
    Update_GainMap();
    m_levelsLoading = false;
}

void FrmInptLevel::buildFrame(int k)
{
    auto* frame = new QGroupBox(QStringLiteral("Chan %1").arg(k + 1), m_panel);
    frame->setObjectName(QStringLiteral("frInLvlctl%1").arg(k));
    frame->setAlignment(Qt::AlignHCenter);
    frame->setGeometry(px(kFrameLeft + kColumnPitch * (k % kPerRow)),
                       px(kFrameTop + kRowPitch * (k / kPerRow)), px(kFrameWidth), px(kFrameHeight));

    auto* slider = new QSlider(Qt::Vertical, frame);
    slider->setObjectName(QStringLiteral("Slider1_%1").arg(k));
    // The handle's position is the gain code, 127 at the top, so the groove
    // fills from the bottom up to the level as on a fader.
    slider->setRange(0, 127);
    slider->setSingleStep(1);
    slider->setPageStep(8);
    slider->setTickPosition(QSlider::TicksBothSides);
    slider->setTickInterval(16);
    // Reached by a click or Tab, never by the wheel: a wheel passing over a
    // fader must not make it the one the wheel changes.
    slider->setFocusPolicy(Qt::StrongFocus);

    auto* level = new QLabel(frame);
    level->setAlignment(Qt::AlignCenter);

    // The input's label, right under the "Chan N" title.
    auto* label = new QLabel(frame);
    label->setObjectName(QStringLiteral("lblInLabel%1").arg(k));
    label->setAlignment(Qt::AlignCenter);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() - 1);
    label->setFont(small);

    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(2, 2, 2, 4);
    layout->setSpacing(2);
    layout->addWidget(label);
    layout->addWidget(slider, 1, Qt::AlignHCenter);
    layout->addWidget(level);

    m_frames[static_cast<size_t>(k)] = frame;
    m_sliders[static_cast<size_t>(k)] = slider;
    m_levels[static_cast<size_t>(k)] = level;
    m_labels[static_cast<size_t>(k)] = label;
    slider->installEventFilter(this);

    connect(slider, &QSlider::valueChanged, this, [this, k](int gain) { onSliderChanged(k, gain); });
    connect(slider, &QSlider::sliderReleased, this, [this] { setWindowTitle(kCaption); });
}

void FrmInptLevel::showInputLabels()
{
    // One Stations row per input, in station order; a position without a
    // row (or without the table) shows no label.
    const TableCursor* rs = m_host.system().m.StationsRs;
    const QVariantList labels = rs != nullptr && rs->isOpen()
                                    ? rs->columnValues(QStringLiteral("InLabel"), kChannels)
                                    : QVariantList();
    for (int k = 0; k < kChannels; ++k) {
        const QString text = labels.value(k).toString();
        QLabel* label = m_labels[static_cast<size_t>(k)];
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, px(kFrameWidth) - 8));
        label->setToolTip(text);
    }
}

QString FrmInptLevel::inputLabel(int k) const { return m_labels[static_cast<size_t>(k)]->toolTip(); }

QString FrmInptLevel::levelText(int value) { return QString::number(27 - value) + QStringLiteral("dB "); }

void FrmInptLevel::setLevel(int k, int value)
{
    const QString text = levelText(value);
    m_sliders[static_cast<size_t>(k)]->setToolTip(text);
    m_levels[static_cast<size_t>(k)]->setText(text.trimmed());
}

bool FrmInptLevel::gainKnown(int k) const { return m_host.system().m.GainKnown[static_cast<size_t>(k)]; }

void FrmInptLevel::enableSliders()
{
    // A fader moves from the switcher's own gain, over a link that carries
    // it: without either there is nothing to move it from, or to.
    const LinkHealth::State link = m_host.link().health().state();
    const bool lost = link == LinkHealth::State::PortClosed || link == LinkHealth::State::Down;
    for (int k = 0; k < kChannels; ++k) m_sliders[static_cast<size_t>(k)]->setEnabled(!lost && gainKnown(k));
}

void FrmInptLevel::Update_GainMap()
{
    // The switcher's own values: shown, never sent back to it.
    const bool loading = m_levelsLoading;
    m_levelsLoading = true;
    const auto& gains = m_host.system().m.GainMap;
    for (int k = 0; k < kChannels; ++k) {
        QSlider* s = m_sliders[static_cast<size_t>(k)];
        if (gainKnown(k)) {
            s->setValue(gains[static_cast<size_t>(k)]);
            setLevel(k, sliderValue(k));
        } else {
            // Not reported yet: no level to show, and the handle rests at
            // the bottom of a greyed fader.
            s->setValue(s->minimum());
            s->setToolTip(kUnknownLevel);
            m_levels[static_cast<size_t>(k)]->setText(kUnknownLevel);
        }
    }
    m_levelsLoading = loading;
    enableSliders();
}

int FrmInptLevel::sliderValue(int k) const { return 127 - slider(k)->value(); }

void FrmInptLevel::onSliderChanged(int k, int position)
{
    // A gain never received is no place to move from.
    if (m_levelsLoading || !gainKnown(k)) return;
    const int gain = position & 0x7F;
    const int value = 127 - gain;
    setLevel(k, value);
    setWindowTitle(kCaption + QStringLiteral(" [Chan ") + QString::number(k + 1) + QStringLiteral("   ") +
                   levelText(value) + QStringLiteral("]"));
    // The command stores the gain and sends it; a failure is told by the
    // sender's own box.
    (void)m_host.operatorCommands().setGain(k, gain, Actor::desk(QStringLiteral("Level view")));
}

void FrmInptLevel::onScroll(int row) { m_panel->move(0, -px(row * kRowPitch + kPanelOffset)); }

bool FrmInptLevel::eventFilter(QObject* watched, QEvent* event)
{
    // The wheel over the panel's background turns the rows.
    if (watched == m_window && event->type() == QEvent::Wheel) {
        turnRows(*static_cast<QWheelEvent*>(event));
        return true;
    }
    auto* slider = qobject_cast<QSlider*>(watched);
    if (slider == nullptr) return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // Chosen by the operator: a click or Tab. Focus that comes back with
        // the window keeps the choice as it was; any other way chooses none.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
            reason == Qt::BacktabFocusReason)
            m_chosen = slider;
        else if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            m_chosen = nullptr;
    } else if (event->type() == QEvent::Wheel) {
        // The wheel is how the operator runs through the rows: it changes a
        // live gain only on the slider the operator has chosen.
        if (!slider->hasFocus() || m_chosen != slider) {
            turnRows(*static_cast<QWheelEvent*>(event));
            return true;
        }
        m_captionReset->start();
    } else if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat() &&
               !slider->isSliderDown()) {
        // As after the mouse: the caption names the channel while it changes.
        m_captionReset->stop();
        setWindowTitle(kCaption);
    }
    return QDialog::eventFilter(watched, event);
}

void FrmInptLevel::turnRows(const QWheelEvent& wheel)
{
    const int steps = wheel.angleDelta().y() / 120;
    if (steps != 0) m_scroll->setValue(m_scroll->value() - steps);
}

void FrmInptLevel::showLinkState()
{
    // A strip under the faders while the gains shown are the last the
    // switcher reported; the dialog grows by it.
    const int windowHeight = m_window->height();
    m_lastKnown->showFor(m_host.link().health());
    // The dialog is narrow: a long caption goes on to a second line rather
    // than out of the window.
    const int strip = m_lastKnown->isHidden() ? 0 : m_lastKnown->heightForWidth(width());
    m_lastKnown->setGeometry(0, windowHeight, width(), strip);
    setFixedSize(width(), windowHeight + strip);
    enableSliders();
}

void FrmInptLevel::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_centred) return;
    m_centred = true;
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}
