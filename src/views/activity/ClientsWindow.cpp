/*
 * Lists the clients connected to the network faces and lets the operator disconnect one. The model
 * holds a snapshot of the face list's clients, and refresh replaces it, on the timer while the
 * window is visible and whenever the face list reports a change. A changed set of clients resets
 * the model, which in turn updates the button and the summary; changed figures alone only repaint
 * the rows, so the selection stays.
 */
#include "views/activity/ClientsWindow.h"

#include "net/FaceList.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

ClientsModel::ClientsModel(FaceList& faces, QObject* parent) : QAbstractTableModel(parent), m_faces(faces)
{
    // No view is attached yet, so the first snapshot needs no reset.
    m_clients = m_faces.clients();
}

int ClientsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_clients.size());
}

int ClientsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

FaceClient ClientsModel::clientAt(int row) const
{
    // A row out of range, -1 included, gives a default-made client instead of reading past the
    // list.
    return row >= 0 && row < rowCount() ? m_clients[static_cast<size_t>(row)] : FaceClient{};
}

QVariant ClientsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const FaceClient& c = m_clients[static_cast<size_t>(index.row())];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (index.column() == Queued ? Qt::AlignRight : Qt::AlignLeft));
    // A narrow window elides what a client is; its tip has it whole.
    if (role == Qt::ToolTipRole) return index.column() == Name ? QVariant(c.name) : QVariant();
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case FaceColumn: {
        QString title = faceTitle(c.face);
        // Titles are written for the middle of a sentence, as in the summary; in the table
        // "panels" becomes "Panels". The title must not be empty, since its first character is
        // replaced.
        title[0] = title[0].toUpper();
        return title;
    }
    case Address: return c.address;
    case Name: return c.name;
    case Since: return QLocale().toString(c.since, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case Queued: return c.queuedBytes;
    default: return {};
    }
}

QVariant ClientsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The names stand in the order of the Column enum, and a new column needs its name at the same
    // place.
    static const char* const names[ColumnCount] = {"Face", "Address", "Client", "Connected since",
                                                   "Bytes queued"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

// Compares the new list with the old one by position. If one of three clients leaves, the sizes
// differ and the model resets. If only a client's queued bytes went from 0 to 4096, the rows stay
// and are repainted.
void ClientsModel::refresh()
{
    std::vector<FaceClient> now = m_faces.clients();
    bool same = now.size() == m_clients.size();
    // The loop does not run when the sizes differ, so the index is valid in both lists. A client
    // is the same when face, id and name agree; a changed order counts as a change.
    for (size_t i = 0; same && i < now.size(); ++i)
        same = now[i].face == m_clients[i].face && now[i].id == m_clients[i].id &&
               now[i].name == m_clients[i].name;
    if (!same) {
        beginResetModel();
        m_clients = std::move(now);
        endResetModel();
        return;
    }
    m_clients = std::move(now);
    // An empty model has no valid first or last index to report, so the signal is left out.
    if (!m_clients.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// ---------------------------------------------------------------------------

ClientsWindow::ClientsWindow(FaceList& faces, QWidget* parent) : QWidget(parent), m_faces(faces)
{
    setObjectName(QStringLiteral("frmClients"));
    m_model = new ClientsModel(faces, this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("lstClients"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The button acts on a single client, so only one row can be selected.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // What a client is takes the room left; the figures keep to their width
    // beside it, under their headers.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(ClientsModel::Name, QHeaderView::Stretch);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lblClients"));
    m_summary->setWordWrap(true);
    m_disconnect = new QPushButton(QStringLiteral("&Disconnect"), this);
    m_disconnect->setObjectName(QStringLiteral("cmdDisconnect"));
    m_disconnect->setToolTip(QStringLiteral("Close the selected client's connection"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_summary, 1);
    buttons->addWidget(m_disconnect, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    // The timer is only set up here; showEvent starts it and hideEvent stops it.
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, m_model, &ClientsModel::refresh);
    // Clients that come or go are taken over at once, even while the window is hidden. The timer
    // is there for the figures.
    connect(&faces, &FaceList::clientsChanged, m_model, &ClientsModel::refresh);
    connect(m_disconnect, &QPushButton::clicked, this, &ClientsWindow::disconnectSelected);
    // The selection model exists only since setModel above, so this connection has to come after
    // it.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ClientsWindow::updateButton);
    // A reset clears the selection without emitting selectionChanged, so the button would stay
    // enabled with no row selected. The table's own reset handling was connected earlier and has
    // run by then.
    connect(m_model, &QAbstractItemModel::modelReset, this, &ClientsWindow::updateButton);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ClientsWindow::updateSummary);
    // No signal has fired for the first snapshot, so the button and the summary get their first
    // state here.
    updateButton();
    updateSummary();
}

void ClientsWindow::showEvent(QShowEvent* event)
{
    m_model->refresh();
    // refresh leaves the summary alone when the clients are the same, yet a face may have started
    // or stopped listening while the window was hidden.
    updateSummary();
    m_refresh.start();
    QWidget::showEvent(event);
}

void ClientsWindow::hideEvent(QHideEvent* event)
{
    m_refresh.stop();
    QWidget::hideEvent(event);
}

void ClientsWindow::updateButton() { m_disconnect->setEnabled(m_table->selectionModel()->hasSelection()); }

void ClientsWindow::updateSummary()
{
    QStringList where;
    // Every face is named, those not listening with "off".
    for (const NetFace* f : m_faces.faces())
        where << faceTitle(f->face()) + QLatin1Char(' ') +
                     (f->isListening() ? QStringLiteral("on ") + f->listeningOn() : QStringLiteral("off"));
    const int n = m_model->rowCount();
    // Only exactly one client takes the singular, so an empty list reads "0 clients".
    m_summary->setText((n == 1 ? QStringLiteral("1 client") : QStringLiteral("%1 clients").arg(n)) +
                       QStringLiteral(" \u2014 ") + where.join(QStringLiteral(", ")));
}

void ClientsWindow::disconnectSelected()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    // This is a copy, because disconnecting can make the face list report a change, and refresh
    // then replaces the model's list. The row is not removed here; it goes with such a refresh.
    const FaceClient c = m_model->clientAt(rows.first().row());
    (void)m_faces.disconnectClient(c.face, c.id, QStringLiteral("The operator"));
}
