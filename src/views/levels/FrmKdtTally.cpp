/*
 * Shows the state of 64 output modules as coloured squares that are built once and afterwards only
 * recoloured or faded. The constructor fills m_lamps, and the other methods reach a lamp through
 * it by module number, so all 64 must exist before any of them runs. Colour and fading are kept
 * apart: paintLamps takes the colour from the model, showLinkState takes the fading from the link,
 * and the two meet when a Lamp paints itself.
 */
#include "views/levels/FrmKdtTally.h"

#include "views/common/LastKnownCaption.h"

#include "core/SystemModel.h"
#include "serial/LinkHealth.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>

namespace {

// 192 twips square, 240 twips apart, the first 120 twips in (15 twips a pixel).
constexpr int kLampSize = 13;
// 240 twips at 15 a pixel give the pitch of 16; the 192 of the square give 12.8, rounded up to 13,
// which leaves 3 pixels between lamps.
constexpr int kLampPitch = 16;
constexpr int kLampInset = 8;

// shpKdtResponding: a filled rounded square.
class Lamp final : public QWidget {
public:
    explicit Lamp(QWidget* parent) : QWidget(parent) { setFixedSize(kLampSize, kLampSize); }
    void setColour(const QColor& c)
    {
        // paintLamps sets all 64 lamps every time, so this keeps the unchanged ones from being
        // repainted.
        if (c == m_colour) return;
        m_colour = c;
        update();
    }
    QColor colour() const { return m_colour; }
    bool faded() const { return m_faded; }
    // A lamp of the last known tally is drawn washed out: it is not live.
    void setFaded(bool faded)
    {
        if (faded == m_faded) return;
        m_faded = faded;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_colour;
        // One part of the lamp's own colour to two parts of its grey, so the hue can still be
        // told. Green (0, 255, 0) has a grey of 127 and becomes (84, 169, 84).
        if (m_faded) {
            const int grey = qGray(fill.rgb());
            fill = QColor((fill.red() + 2 * grey) / 3, (fill.green() + 2 * grey) / 3,
                          (fill.blue() + 2 * grey) / 3);
        }
        p.setPen(QPen(fill.darker(160), 1));
        p.setBrush(fill);
        // Half a pixel in on each side, so that the outline, one pixel wide, is not cut off at the
        // widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }

private:
    QColor m_colour = FrmKdtTally::kNotResponding;
    bool m_faded = false;
};

}  // namespace

FrmKdtTally::FrmKdtTally(const SystemModel& m, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_model(m)
{
    setObjectName(QStringLiteral("frmKdtTally"));
    setWindowTitle(QStringLiteral("Active KDT Output Modules"));

    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);

    // firstLamp ties a position in the box to its module number: frame(3, 33) holds modules 33 to
    // 48, while the labels under them read 1 to 16.
    const auto frame = [&](int number, int firstLamp) {
        auto* box = new QGroupBox(QStringLiteral("Frame %1").arg(number), this);
        box->setObjectName(QStringLiteral("frFrame%1").arg(number));
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(kLampInset - 2, 6, kLampInset - 2, 4);
        grid->setHorizontalSpacing(kLampPitch - kLampSize);
        grid->setVerticalSpacing(2);
        for (int j = 1; j <= 16; ++j) {
            const int module = firstLamp + j - 1;
            auto* lamp = new Lamp(box);
            lamp->setObjectName(QStringLiteral("shpKdtResponding%1").arg(module));
            lamp->setToolTip(QStringLiteral("Output module %1").arg(module));
            // Stored as a QWidget because the header does not know Lamp; the static_casts below
            // rely on nothing but Lamps being put here. Index 0 stays null.
            m_lamps[static_cast<size_t>(module)] = lamp;
            auto* label = new QLabel(QString::number(j), box);
            label->setObjectName(QStringLiteral("lblKdtResponding%1").arg(module));
            label->setFont(small);
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            grid->addWidget(lamp, 0, j - 1, Qt::AlignHCenter);
            grid->addWidget(label, 1, j - 1, Qt::AlignHCenter);
        }
        return box;
    };

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(4);
    // Above the frames, while the link is not live: what the lamps show is
    // the last tally the switcher sent.
    m_lastKnown = new LastKnownCaption(this);
    layout->addWidget(m_lastKnown, 0, 0, 1, 2);
    layout->addWidget(frame(3, 33), 1, 0);
    layout->addWidget(frame(4, 49), 1, 1);
    layout->addWidget(frame(1, 1), 2, 0);
    layout->addWidget(frame(2, 17), 2, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Comes last because it dereferences every lamp from 1 to 64.
    paintLamps();
}

void FrmKdtTally::showLinkState(const LinkHealth& health)
{
    m_lastKnown->showFor(health);
    for (int module = 1; module <= 64; ++module)
        static_cast<Lamp*>(m_lamps[static_cast<size_t>(module)])->setFaded(!health.live());
}

bool FrmKdtTally::lampFaded(int module) const
{
    if (module < 1 || module > 64) return false;
    return static_cast<const Lamp*>(m_lamps[static_cast<size_t>(module)])->faded();
}

void FrmKdtTally::paintLamps()
{
    for (int module = 1; module <= 64; ++module) {
        static_cast<Lamp*>(m_lamps[static_cast<size_t>(module)])
            ->setColour(m_model.KdtTally[static_cast<size_t>(module)] ? kResponding : kNotResponding);
    }
}

QColor FrmKdtTally::lampColor(int module) const
{
    // An invalid QColor for a number out of range, which a caller can tell from both lamp colours.
    if (module < 1 || module > 64) return {};
    return static_cast<const Lamp*>(m_lamps[static_cast<size_t>(module)])->colour();
}

QWidget* FrmKdtTally::lamp(int module) const
{
    if (module < 1 || module > 64) return nullptr;
    return m_lamps[static_cast<size_t>(module)];
}
