/*
 * Builds the button tiles and lays out sixteen of them on a page. A tile keeps its number from 1
 * up, and a press of its push button is sent on as clicked with that number. The type word, its
 * colour and the caption start with defaults and are replaced through setType() and setCaption().
 * Object names count from 0, so tile 7 is "frButton(6)".
 */
#include "views/buttons/ButtonsTile.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ButtonTile::ButtonTile(int t, QWidget* parent)
    : QFrame(parent),
      m_t(t),
      m_number(new QLabel(QStringLiteral(" Btn - %1").arg(t, 2, 10, QLatin1Char('0')), this)),
      m_type(new QLabel(this)),
      m_button(new QPushButton(this))
{
    setObjectName(QStringLiteral("frButton(%1)").arg(t - 1));
    m_number->setObjectName(QStringLiteral("lblBnum(%1)").arg(t - 1));
    m_type->setObjectName(QStringLiteral("lblBtype(%1)").arg(t - 1));
    m_button->setObjectName(QStringLiteral("cmdButton(%1)").arg(t - 1));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);

    m_type->setAlignment(Qt::AlignCenter);
    // Without this the label would not fill its area with the Window colour that setType() puts in
    // its palette.
    m_type->setAutoFillBackground(true);
    m_type->setFrameShape(QFrame::Box);
    // Keeps the label from shrinking when a shorter word such as "TALK" is shown.
    m_type->setMinimumWidth(m_type->fontMetrics().horizontalAdvance(QStringLiteral("LISTEN")) + 10);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(4);
    top->addWidget(m_number);
    top->addStretch(1);
    top->addWidget(m_type);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(4, 3, 4, 4);
    box->setSpacing(3);
    box->addLayout(top);
    box->addWidget(m_button);

    // A fresh tile talks to the station of its own number.
    setType(QStringLiteral("TALK"), QColor(0x80, 0xFF, 0x80));
    setCaption(QStringLiteral("Sta. %1").arg(t));
    connect(m_button, &QPushButton::clicked, this, [this] { emit clicked(m_t); });
}

void ButtonTile::setType(const QString& word, const QColor& background)
{
    m_type->setText(word);
    m_background = background;
    // Starts from the label's present palette, so that its other colours are kept.
    QPalette p = m_type->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, Qt::black);
    m_type->setPalette(p);
}

void ButtonTile::setCaption(const QString& caption) { m_button->setText(caption); }

QString ButtonTile::typeWord() const { return m_type->text(); }
QString ButtonTile::caption() const { return m_button->text(); }

// The page number must be 1 to 4, since the index into the 64 tiles is not checked. The page
// widget owns the tiles; the array just points to them, and the entries of other pages are left
// alone.
QWidget* makeButtonTilePage(int page, std::array<ButtonTile*, 64>& tiles, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* box = new QVBoxLayout(w);
    box->setContentsMargins(6, 4, 6, 6);
    box->setSpacing(4);
    auto* notice = new QLabel(QStringLiteral("Click Any Button To Edit Programming"), w);
    notice->setAlignment(Qt::AlignCenter);
    QFont f = notice->font();
    f.setBold(true);
    notice->setFont(f);
    box->addWidget(notice);

    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    for (int i = 0; i < 16; ++i) {
        // Page 2 gives 17 for i = 0 and 32 for i = 15.
        const int t = (page - 1) * 16 + i + 1;
        tiles[static_cast<size_t>(t - 1)] = new ButtonTile(t, w);
        // The remainder is the row and the quotient the column: i = 5 lands in the second row of
        // the second column.
        grid->addWidget(tiles[static_cast<size_t>(t - 1)], i % 4, i / 4);
    }
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);
    box->addLayout(grid);
    box->addStretch(1);
    return w;
}
