/*
 * Lets the operator pick a serial device from a list or type its path, and tries to open it. The
 * path field is the single source for Open: selecting a row copies its path there, and openChosen
 * reads nothing else. refresh asks the lister for the devices and rebuilds the rows without
 * touching the field, while showInUse describes the link from the model. The model is held by
 * reference and read anew each time, so it must outlive the dialog.
 */
#include "views/dialogs/SerialPortDialog.h"

#include "core/SystemModel.h"
#include "platform/SerialPort.h"
#include "serial/LinkText.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// These are the tree's column numbers, so their order must match the header labels set in the
// constructor.
enum Column { Device, Kind, Description, Manufacturer, SerialNumber };

}  // namespace

SerialPortDialog::SerialPortDialog(const SystemModel& m, Apply apply, Lister lister, QWidget* parent)
    : QDialog(parent),
      m_model(m),
      m_apply(std::move(apply)),
      m_lister(lister ? std::move(lister) : Lister(&PresentSerialDevices))
{
    setObjectName(QStringLiteral("frmSerialPort"));
    setWindowTitle(QStringLiteral("Serial Port"));

    m_inUse = new QLabel(this);
    m_inUse->setObjectName(QStringLiteral("lblInUse"));
    m_inUse->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lstDevices"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("Device"), QStringLiteral("Type"), QStringLiteral("Description"),
                             QStringLiteral("Manufacturer"), QStringLiteral("Serial number")});
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->setMinimumSize(560, 180);

    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("txtDevice"));
    m_path->setPlaceholderText(QStringLiteral("/dev/ttyUSB0"));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("&Device:"), this));
    pathRow->addWidget(m_path, 1);
    // The label was created without a variable, so it is fetched back as the first item of the
    // row. As its buddy, the path field gets the focus on Alt+D.
    qobject_cast<QLabel*>(pathRow->itemAt(0)->widget())->setBuddy(m_path);

    auto* buttons = new QDialogButtonBox(this);
    m_open = buttons->addButton(QStringLiteral("&Open"), QDialogButtonBox::AcceptRole);
    m_open->setObjectName(QStringLiteral("cmdOpen"));
    m_open->setDefault(true);
    QPushButton* again = buttons->addButton(QStringLiteral("&Refresh"), QDialogButtonBox::ActionRole);
    again->setObjectName(QStringLiteral("cmdRefresh"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_inUse);
    layout->addWidget(new QLabel(QStringLiteral("Serial devices present:"), this));
    layout->addWidget(m_list, 1);
    layout->addLayout(pathRow);
    layout->addWidget(buttons);

    // A row the operator selects fills the field; the list taking the focus
    // (which makes its first row current, unselected) leaves it alone.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        // The signal also comes when a selection is cleared; the list is then empty and the field
        // keeps its text.
        const QList<QTreeWidgetItem*> chosen = m_list->selectedItems();
        if (!chosen.isEmpty()) m_path->setText(chosen.first()->text(Device));
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { openChosen(); });
    // A path of spaces alone counts as none, the same test openChosen makes for callers that do
    // not use the button.
    connect(m_path, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_open->setEnabled(!text.trimmed().isEmpty()); });
    connect(m_open, &QPushButton::clicked, this, [this] { openChosen(); });
    connect(again, &QPushButton::clicked, this, &SerialPortDialog::refresh);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Set after the connections, so that the handler above adjusts the Open button to this text.
    // The field must be filled here because refresh selects the row in use with the list's signals
    // blocked.
    m_path->setText(serialDeviceFor(m.ComPort, m.comDeviceInUse()));
    refresh();
    // Typing goes to the path, not to the list's search by first letter.
    m_path->setFocus();
    m_path->selectAll();
}

void SerialPortDialog::showInUse()
{
    // "COM 1 (/dev/ttyS0)", or "COM 1 on /dev/ttyUSB0" where a path chooses it.
    QString port = LinkText::portCaption(m_model);
    // With no device path in use, the caption gets the path that belongs to the port number added
    // in brackets.
    if (m_model.comDeviceInUse().isEmpty())
        port += QStringLiteral(" (%1)").arg(serialDeviceFor(m_model.ComPort, {}));
    // Both texts go into one arg call, which fills %1 and %2 together; in two chained calls, a %
    // followed by a digit inside the port text could be taken for a place marker. A LinkState[0]
    // other than 1 reads as not connected.
    m_inUse->setText(QStringLiteral("In use: %1, switcher %2")
                         .arg(port, m_model.LinkState[0] == 1 ? QStringLiteral("connected")
                                                              : QStringLiteral("not connected")));
}

void SerialPortDialog::refresh()
{
    showInUse();
    const QString current = serialDeviceFor(m_model.ComPort, m_model.comDeviceInUse());
    // Clearing the list and selecting a row would otherwise signal a selection change, and its
    // handler would overwrite a path the operator has typed. With the block, that path survives
    // Refresh.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    for (const SerialDeviceInfo& d : m_lister()) {
        // Giving the tree as parent appends the row and makes the tree its owner; clear deletes it
        // at the next refresh.
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(Device, d.path);
        item->setText(Kind, d.usb ? QStringLiteral("USB adapter") : QStringLiteral("serial port"));
        item->setText(Description, d.description);
        item->setText(Manufacturer, d.manufacturer);
        item->setText(SerialNumber, d.serialNumber);
        if (!d.kernelPath.isEmpty() && d.kernelPath != d.path) item->setToolTip(Device, d.kernelPath);
        // One device can go by two names: when the link uses /dev/ttyUSB0 and the row lists its
        // /dev/serial/by-id name, the match comes through kernelPath.
        if (d.path == current || d.kernelPath == current) {
            QFont bold = item->font(Device);
            bold.setBold(true);
            item->setFont(Device, bold);
            item->setSelected(true);
        }
    }
    // In the lister's order: the stable /dev/serial/by-id names first.
}

bool SerialPortDialog::openChosen()
{
    const QString device = m_path->text().trimmed();
    if (device.isEmpty()) return false;
    const bool ok = m_apply(device);
    // Done after success and failure alike, because `apply` may have changed the link state, and
    // on failure the dialog stays open with this line in view.
    showInUse();
    if (ok) accept();
    return ok;
}
