/*
 * Builds the navigation row under the tab pages and adapts it to the tab shown. The constructor
 * creates each control, groups captions with their controls and lays the groups out in one row,
 * then showLayoutFor switches titles, captions and visibility without rebuilding anything. The
 * panel moves no station itself: its buttons and lists are reached through the accessors, and
 * showStation only displays the texts it is given.
 */
#include "views/buttons/ButtonsNavPanel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton* moveButton(QWidget* parent, const char* name, const QString& text, const char* tip)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(QLatin1String(tip));
    // The width is measured from one fixed text rather than from the button's own, so all six
    // buttons come out equally wide.
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("|<<")) + 12);
    // In a dialog an auto-default button can be pressed by the Enter key, which here would move to
    // another station.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* readOnlyBox(QWidget* parent, const char* name, const char* tip, int chars)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setToolTip(QLatin1String(tip));
    e->setReadOnly(true);
    // Read-only fields would still take the focus by Tab or click; without it the keyboard passes
    // straight over them.
    e->setFocusPolicy(Qt::NoFocus);
    // M is among the widest letters, so `chars` characters of ordinary text fit in a proportional
    // font.
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('M'))) + 10);
    return e;
}

// A caption above its control, both shown or hidden together.
QWidget* captioned(QWidget* parent, QLabel* caption, QWidget* control)
{
    auto* w = new QWidget(parent);
    auto* box = new QVBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(1);
    // The caption may arrive without a parent and the control with the panel as its parent. Both
    // now belong to the wrapper, so hiding or deleting the wrapper takes them along.
    caption->setParent(w);
    control->setParent(w);
    box->addWidget(caption);
    box->addWidget(control);
    return w;
}

// The label has no parent yet. The caller has to place it under a widget, through captioned() or
// setParent, which then owns it.
QLabel* caption(const char* name, const char* text)
{
    auto* l = new QLabel(QLatin1String(text));
    l->setObjectName(QLatin1String(name));
    return l;
}

}  // namespace

ButtonsNavPanel::ButtonsNavPanel(QWidget* parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("frNavControls"));
    m_cmdFirst = moveButton(this, "cmdFirst", QStringLiteral("|<"), "Backup To The First Station");
    m_cmdBack10 = moveButton(this, "cmdBack10", QStringLiteral("<<"), "Backup 10 Stations");
    m_cmdPrev = moveButton(this, "cmdPrev", QStringLiteral("<"), "Backup To The Previous Station");
    m_cmdNext = moveButton(this, "cmdNext", QStringLiteral(">"), "Advance To The Next Station");
    m_cmdFwd10 = moveButton(this, "cmdFwd10", QStringLiteral(">>"), "Advance 10 Stations");
    m_cmdLast = moveButton(this, "cmdLast", QStringLiteral(">|"), "Advance To The Last Station");

    m_lblPort = caption("lblPort", "Port");
    m_txtPortNmbr =
        readOnlyBox(this, "txtPortNmbr", "RS-485 Serial Control Port Associated With This Station", 3);
    m_txtPortNmbr->setAlignment(Qt::AlignCenter);
    m_lblStaLabel = caption("lblStaLabel", "Station Name");
    m_txtStaLabel =
        readOnlyBox(this, "txtStaLabel", "Label For Switcher Output Channel Associated With This Station", 7);
    m_lblInptLabel = caption("lblInptLabel", "Input Name");
    m_txtInptLabel =
        readOnlyBox(this, "txtInptLabel", "Label For Switcher Input Channel Associated With This Station", 7);

    m_lblButton = caption("lblButton", "Select Button");
    // The button list and the opto channel list are both created here and kept for the panel's
    // lifetime; showLayoutFor shows at most one of them, so they can share the same place.
    m_cmbButton = new QComboBox(this);
    m_cmbButton->setObjectName(QStringLiteral("cmbButton"));
    m_cmbButton->setToolTip(QStringLiteral("Click To Select A Station Button To Be Programmed"));
    m_cmbButton->setMaxVisibleItems(16);
    m_cmbOptoChan = new QComboBox(this);
    m_cmbOptoChan->setObjectName(QStringLiteral("cmbOptoChan"));
    m_cmbOptoChan->setToolTip(QStringLiteral(
        "Click To Select A Switcher Input Or Output Channel To Be Associated With The Current Opto"));
    m_cmbOptoChan->setMaxVisibleItems(16);
    // Wide enough for "Channel 64" and an eight-character label.
    const int listWidth = m_cmbButton->fontMetrics().horizontalAdvance(QStringLiteral("Channel 64")) + 40;
    // One width for both lists keeps the right end of the row from shifting when one replaces the
    // other.
    m_cmbButton->setFixedWidth(listWidth);
    m_cmbOptoChan->setFixedWidth(listWidth);

    auto* lists = new QWidget(this);
    auto* listBox = new QVBoxLayout(lists);
    listBox->setContentsMargins(0, 0, 0, 0);
    listBox->setSpacing(1);
    m_lblButton->setParent(lists);
    m_cmbButton->setParent(lists);
    m_cmbOptoChan->setParent(lists);
    listBox->addWidget(m_lblButton);
    listBox->addWidget(m_cmbButton);
    listBox->addWidget(m_cmbOptoChan);

    // These two wrappers are kept as members because the opto tab hides them whole. The port's
    // wrapper is not kept, since its field stays visible on every tab and only its caption
    // changes.
    m_stationField = captioned(this, m_lblStaLabel, m_txtStaLabel);
    m_inputField = captioned(this, m_lblInptLabel, m_txtInptLabel);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 4);
    row->setSpacing(5);
    // The casts give the list a single element type, which the loop needs to deduce it. Bottom
    // alignment lines the buttons up with the fields, not with the captions above them.
    for (QWidget* w : {static_cast<QWidget*>(m_cmdFirst), static_cast<QWidget*>(m_cmdBack10),
                       static_cast<QWidget*>(m_cmdPrev)})
        row->addWidget(w, 0, Qt::AlignBottom);
    row->addSpacing(4);
    row->addWidget(captioned(this, m_lblPort, m_txtPortNmbr), 0, Qt::AlignBottom);
    row->addWidget(m_stationField, 0, Qt::AlignBottom);
    row->addWidget(m_inputField, 0, Qt::AlignBottom);
    row->addSpacing(4);
    for (QWidget* w : {static_cast<QWidget*>(m_cmdNext), static_cast<QWidget*>(m_cmdFwd10),
                       static_cast<QWidget*>(m_cmdLast)})
        row->addWidget(w, 0, Qt::AlignBottom);
    // The stretch takes the spare width, so the moves and fields stay at the left and the lists at
    // the right.
    row->addStretch(1);
    row->addWidget(lists, 0, Qt::AlignBottom);

    // The panel starts in the plain station layout. This call has to come last, because it uses
    // the captions, lists and wrappers created above.
    showLayoutFor(1);
}

// Sets every tab-dependent property on each call, so tabs can follow one another in any order. A
// number other than 5 or 7 gives the plain station layout with both lists hidden.
void ButtonsNavPanel::showLayoutFor(int tab)
{
    const bool button = tab == 5;
    const bool opto = tab == 7;
    if (button) {
        setTitle(QStringLiteral("Navigation Controls [ Select Station And Button To Configure ]"));
    } else if (opto) {
        setTitle(QStringLiteral("Navigation Controls [ Select Opto To Configure ]"));
    } else {
        setTitle(QStringLiteral("Navigation Controls [ Select Station To Configure ]"));
    }
    // On a plain station tab this text is set too but not seen, as the caption is hidden below; it
    // still determines how much room is kept.
    m_lblButton->setText(opto ? QStringLiteral("Select Opto Channel") : QStringLiteral("Select Button"));
    m_lblPort->setText(opto ? QStringLiteral("Opto") : QStringLiteral("Port"));
    // Hidden captions keep their room so the panel does not change height.
    QSizePolicy keep = m_lblButton->sizePolicy();
    // The size policy is read, changed and set back as a whole so that the label's other sizing
    // settings survive.
    keep.setRetainSizeWhenHidden(true);
    m_lblButton->setSizePolicy(keep);
    m_lblButton->setVisible(button || opto);
    m_cmbButton->setVisible(button);
    m_cmbOptoChan->setVisible(opto);
    m_stationField->setVisible(!opto);
    m_inputField->setVisible(!opto);
}

// Replaces all three texts at once, so the fields never mix two stations. On the opto tab the two
// names are set while hidden and are current when another tab shows them again.
void ButtonsNavPanel::showStation(const QString& port, const QString& label, const QString& inLabel)
{
    m_txtPortNmbr->setText(port);
    m_txtStaLabel->setText(label);
    m_txtInptLabel->setText(inLabel);
}
