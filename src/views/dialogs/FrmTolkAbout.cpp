/*
 * Shows the program's version and the setup of the present run in a dialog of fixed size. The
 * constructor builds the labels once, and fillValues then writes the model's current values into
 * them. It runs at the end of construction, on each show and whenever the window becomes active,
 * so changes made while another window was in front appear on return. The model is held by
 * reference and must outlive the dialog, whereas the folder reason is kept as a copy.
 */
#include "views/dialogs/FrmTolkAbout.h"

#include "app/Version.h"
#include "core/SystemModel.h"
#include "serial/LinkText.h"
#include "views/common/AppIcon.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Makes one value label of the setup box. The name becomes its object name, which is what value()
// searches for, so renaming a label here breaks lookups by the old name. The text is a placeholder
// until fillValues runs.
QLabel* valueLabel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(QStringLiteral("Not Specified"), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setStyleSheet(QStringLiteral("color: #606060;"));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long program folder is cut at the box's edge instead of widening
    // the fixed dialog; the tip shows all of it.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

}  // namespace

FrmTolkAbout::FrmTolkAbout(const SystemModel& m, QWidget* parent, const QString& folderReason)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_model(m),
      m_folderReason(folderReason)
{
    setObjectName(QStringLiteral("frmTolkAbout"));
    setWindowTitle(QStringLiteral("Software Information"));

    // Heading: picture and three lines.
    auto* picture = new QLabel(this);
    picture->setPixmap(appPicture(48));
    picture->setFixedSize(52, 52);
    auto* heading =
        new QLabel(QStringLiteral("<b style='font-size:13pt'>Orv Intercom Control Software</b><br>"
                                  "Operator and configuration program for the Orv intercom matrix<br>"
                                  "orvtolk version %1")
                       .arg(QLatin1String(kOrvVersion)),
                   this);
    heading->setObjectName(QStringLiteral("lblHeading"));
    // Set explicitly so that the bold and line break tags are always read as markup.
    heading->setTextFormat(Qt::RichText);
    auto* head = new QHBoxLayout;
    head->addWidget(picture, 0, Qt::AlignTop);
    head->addSpacing(8);
    head->addWidget(heading, 1);

    // Setup information: five rows in a white box.
    auto* label1 = new QLabel(QStringLiteral("Setup Information"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = label1->font();
    bold.setBold(true);
    label1->setFont(bold);
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("setupBox"));
    box->setFrameShape(QFrame::StyledPanel);
    // A plain frame does not paint its own background. Filling has to be switched on for the white
    // Window colour set below to show.
    box->setAutoFillBackground(true);
    QPalette white = box->palette();
    white.setColor(QPalette::Window, Qt::white);
    box->setPalette(white);
    auto* rows = new QGridLayout(box);
    rows->setContentsMargins(10, 8, 10, 8);
    rows->setHorizontalSpacing(8);
    rows->setVerticalSpacing(4);
    m_lblProgFolder = valueLabel("lblProgFolder", box);
    m_lblConnected = valueLabel("lblConnected", box);
    m_lblComPort = valueLabel("lblComPort", box);
    m_lblStations = valueLabel("lblStations", box);
    m_lblChannels = valueLabel("lblChannels", box);
    // Pairs each caption with its value label; the order here is the order of the rows in the box.
    const std::pair<const char*, QLabel*> captions[] = {{"Prog Folder :", m_lblProgFolder},
                                                        {"Connected :", m_lblConnected},
                                                        {"Com Port :", m_lblComPort},
                                                        {"Stations :", m_lblStations},
                                                        {"Channels :", m_lblChannels}};
    int r = 0;
    for (const auto& [caption, value] : captions) {
        auto* c = new QLabel(QString::fromLatin1(caption), box);
        c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        rows->addWidget(c, r, 0);
        rows->addWidget(value, r, 1);
        ++r;
    }
    // The caption column keeps its natural width and the value column takes the rest. The value
    // labels ask for no width of their own, so they depend on this stretch.
    rows->setColumnStretch(1, 1);
    m_lblDataFolder = new QLabel(this);
    m_lblDataFolder->setObjectName(QStringLiteral("lblDataFolder"));
    m_lblDataFolder->setWordWrap(true);
    auto* left = new QVBoxLayout;
    left->addWidget(label1);
    left->addWidget(box, 1);
    left->addWidget(m_lblDataFolder);

    // Version information.
    auto* version = new QGroupBox(QStringLiteral("Version Information"), this);
    version->setObjectName(QStringLiteral("frmVersionInfo"));
    m_lblVersionInfo = new QLabel(version);
    m_lblVersionInfo->setObjectName(QStringLiteral("lblVersionInfo"));
    m_lblVersionInfo->setWordWrap(true);
    m_lblVersionInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* vl = new QVBoxLayout(version);
    vl->addWidget(m_lblVersionInfo);
    vl->addStretch(1);

    auto* ok = new QPushButton(QStringLiteral("&Ok"), this);
    ok->setObjectName(QStringLiteral("cmdAboutquit"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* right = new QVBoxLayout;
    right->addWidget(version, 1);
    right->addWidget(ok, 0, Qt::AlignRight);

    auto* body = new QHBoxLayout;
    // Left and right share the width 3 to 2, whatever the length of the values.
    body->addLayout(left, 3);
    body->addSpacing(6);
    body->addLayout(right, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(head);
    layout->addSpacing(6);
    layout->addLayout(body, 1);
    // A fixed size means that longer texts cannot enlarge the dialog: values are cut, and wrapped
    // labels must fit the height they get.
    setFixedSize(560, 290);
    // Needs all the labels to exist, so it comes last. The values are then right even before the
    // dialog is first shown.
    fillValues();
}

// A fixed text, separate from the heading, which takes its number from kOrvVersion: changing one
// leaves the other as it is.
QString FrmTolkAbout::versionText()
{
    return QStringLiteral("Orv Intercom/IFB Control") + QChar(13) +
           QStringLiteral("Version 2.12 - 04/17/2002");
}

// Reads the model and overwrites each label completely, so nothing is left from an earlier call
// and it may run as often as needed.
void FrmTolkAbout::fillValues()
{
    m_lblProgFolder->setText(m_model.AppPath.isEmpty() ? QStringLiteral("Not Specified") : m_model.AppPath);
    // The tip is copied from the label, so it must follow setText; that way it also shows the
    // replacement text for an empty path.
    m_lblProgFolder->setToolTip(m_lblProgFolder->text());
    // "COM 1", or "COM 1 on /dev/ttyUSB0" where a device path chooses the port.
    m_lblComPort->setText(LinkText::portCaption(m_model));
    m_lblComPort->setToolTip(m_lblComPort->text());
    // Exactly 1 in the first link state counts as connected; every other value reads No.
    m_lblConnected->setText(m_model.LinkState[0] == 1 ? QStringLiteral("Yes") : QStringLiteral("No"));
    // The number is followed by a fixed plural, so a count of 8 gives "8 Stations" and 0 gives "0
    // Stations".
    m_lblStations->setText(QString::number(m_model.StationCount) + QStringLiteral(" Stations"));
    m_lblChannels->setText(QString::number(m_model.ChannelCount) + QStringLiteral(" Channels"));
    // versionText breaks its line with CR (13), while a label breaks plain text at LF (10), hence
    // the replacement.
    m_lblVersionInfo->setText(versionText().replace(QChar(13), QChar(10)));
    // Without a reason the label is emptied, which also removes a text set earlier.
    m_lblDataFolder->setText(
        m_folderReason.isEmpty()
            ? QString()
            : QStringLiteral("Orvtolk.ini and Tolk.mdb are kept in %1.").arg(m_folderReason));
}

// Finds a label by object name anywhere inside the dialog, so "lblHeading" is found as well as the
// setup values. An unknown name gives null, which the caller must check.
QLabel* FrmTolkAbout::value(const char* name) const { return findChild<QLabel*>(QString::fromLatin1(name)); }

// Runs on each show, so a dialog object that is kept and opened again does not display old values.
void FrmTolkAbout::showEvent(QShowEvent* event)
{
    fillValues();
    QDialog::showEvent(event);
}

bool FrmTolkAbout::event(QEvent* event)
{
    // Catches a return to this window while it stayed open, when no show event comes. The event
    // still goes on to QDialog, which also dispatches the other events, showEvent among them.
    if (event->type() == QEvent::WindowActivate) fillValues();
    return QDialog::event(event);
}
