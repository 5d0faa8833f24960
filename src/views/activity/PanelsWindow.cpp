/*
 * Shows the panel service's connected clients in a table and lets the operator disconnect one. The
 * model works from its own copy of the service's client list, so what the table draws changes only
 * when refresh() replaces that copy. Two signals lead to refresh(): the service's clientsChanged
 * at any time, and a timer that runs only while the window is shown. The Disconnect button follows
 * the table's selection, and a click turns the selected row into a slot number that is handed to
 * the service.
 */
#include "views/activity/PanelsWindow.h"

#include "panel/PanelCodec.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

PanelsModel::PanelsModel(PanelService& panel, QObject* parent) : QAbstractTableModel(parent), m_panel(panel)
{
    m_clients = m_panel.clients();
}

int PanelsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_clients.size());
}

int PanelsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Gives 0 for a row outside the list, including the -1 of an invalid index, so a caller can pass a
// row without checking it first.
int PanelsModel::slotAt(int row) const
{
    return row >= 0 && row < rowCount() ? m_clients[static_cast<size_t>(row)].slot : 0;
}

QVariant PanelsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const PanelService::Client& c = m_clients[static_cast<size_t>(index.row())];
    if (role == Qt::TextAlignmentRole) {
        // The test relies on the enum's order: Slot and Port are named singly, and MessagesIn and
        // every column after it count as figures. A text column added after MessagesIn would be
        // right-aligned too.
        const bool number = index.column() == Slot || index.column() == Port || index.column() >= MessagesIn;
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case Slot: return c.slot;
    case Address: {
        // An IPv4 client may be reported in IPv4-mapped IPv6 form. The conversion succeeds for
        // that form as well, so such a client is shown in plain dotted notation; a true IPv6
        // address leaves v4 false and is shown as it is.
        bool v4 = false;
        const quint32 ip4 = c.address.toIPv4Address(&v4);
        return v4 ? QHostAddress(ip4).toString() : c.address.toString();
    }
    case Port: return c.port;
    case Kind:
        return c.kind == 0 ? QStringLiteral("(no answer yet)")
                           : QStringLiteral("%1 %2").arg(c.kind).arg(PanelCodec::kindName(c.kind));
    case Identified: return c.identified ? QStringLiteral("Yes") : QStringLiteral("No");
    case Since: return QLocale().toString(c.since, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case MessagesIn: return c.messagesIn;
    case MessagesOut: return c.messagesOut;
    case Queued: return c.queuedBytes;
    default: return {};
    }
}

QVariant PanelsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const names[ColumnCount] = {"Slot",        "Address",      "Port",
                                                   "Kind",        "Identified",   "Connected since",
                                                   "Messages in", "Messages out", "Bytes queued"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

// Compares the new list with the shown one row by row to choose between a full reset, which drops
// the selection, and an update in place, which keeps it. The update in place matters because the
// timer calls this every kRefreshMs, and a selection lost that often would make the button
// unusable.
void PanelsModel::refresh()
{
    std::vector<PanelService::Client> now = m_panel.clients();
    // Equal sizes are established first, because the loop uses one index for both lists.
    bool sameSlots = now.size() == m_clients.size();
    // The connection time is compared along with the slot because a slot can be taken again
    // between two reads. If slot 3 goes from one client to another, the size and slot match but
    // the time differs, so the reset clears the selection and it does not pass to the newcomer.
    for (size_t i = 0; sameSlots && i < now.size(); ++i)
        sameSlots = now[i].slot == m_clients[i].slot && now[i].since == m_clients[i].since;
    if (!sameSlots) {
        beginResetModel();
        m_clients = std::move(now);
        endResetModel();
        return;
    }
    m_clients = std::move(now);
    // With no rows the bottom right index would be built from row -1 and be invalid, so an empty
    // list announces nothing.
    if (!m_clients.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// ---------------------------------------------------------------------------

PanelsWindow::PanelsWindow(PanelService& panel, QWidget* parent) : QWidget(parent), m_panel(panel)
{
    setObjectName(QStringLiteral("frmPanels"));
    m_model = new PanelsModel(panel, this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("lstPanels"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_disconnect = new QPushButton(QStringLiteral("&Disconnect"), this);
    m_disconnect->setObjectName(QStringLiteral("cmdDisconnect"));
    m_disconnect->setToolTip(QStringLiteral("Close the selected client's connection"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_disconnect);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    // Only the interval is set here; showEvent starts the timer and hideEvent stops it.
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, m_model, &PanelsModel::refresh);
    connect(&panel, &PanelService::clientsChanged, m_model, &PanelsModel::refresh);
    connect(m_disconnect, &QPushButton::clicked, this, &PanelsWindow::disconnectSelected);
    // The selection model exists only once the table has its model, so this must come after
    // setModel. Giving the table another model later would replace the selection model and leave
    // this connection behind.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PanelsWindow::updateButton);
    // A model reset clears the selection without emitting selectionChanged, so the button needs
    // this second trigger to become disabled.
    connect(m_model, &QAbstractItemModel::modelReset, this, &PanelsWindow::updateButton);
    updateButton();
}

void PanelsWindow::showEvent(QShowEvent* event)
{
    // The timer stands still while the window is hidden, so the figures are read once now instead
    // of showing old ones until the first tick.
    m_model->refresh();
    m_refresh.start();
    QWidget::showEvent(event);
}

void PanelsWindow::hideEvent(QHideEvent* event)
{
    m_refresh.stop();
    QWidget::hideEvent(event);
}

void PanelsWindow::updateButton() { m_disconnect->setEnabled(m_table->selectionModel()->hasSelection()); }

void PanelsWindow::disconnectSelected()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    // The row is not removed here; it goes when a refresh finds the client missing from the
    // service's list.
    m_panel.disconnectClient(m_model->slotAt(rows.first().row()));
}
