#pragma once

#include "net/NetFace.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>

#include <vector>

class FaceList;
class QLabel;
class QPushButton;
class QTableView;

// Every client of every network face of the run, one row each: the face,
// the remote address and port, what it is, since when it is connected and
// the bytes still queued for it.
class ClientsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FaceColumn, Address, Name, Since, Queued, ColumnCount };

    explicit ClientsModel(FaceList& faces, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Reads the clients again: rows come and go with the clients, the
    // figures of the rows that stay are updated in place.
    void refresh();
    // The client of a row (a null id when there is none).
    FaceClient clientAt(int row) const;

private:
    FaceList& m_faces;
    std::vector<FaceClient> m_clients;
};

// The "Clients" window: the connected clients of every face, updated live,
// and a button that disconnects the selected one (recorded in the activity
// log with the operator as its origin).
class ClientsWindow final : public QWidget {
    Q_OBJECT
public:
    // How often the figures (queued bytes) are read while shown.
    static constexpr int kRefreshMs = 500;

    explicit ClientsWindow(FaceList& faces, QWidget* parent = nullptr);

    ClientsModel& model() { return *m_model; }
    QTableView* table() const { return m_table; }
    QPushButton* disconnectButton() const { return m_disconnect; }
    // "3 clients; panels on 0.0.0.0:1250, Ember+ on 127.0.0.1:9000".
    QLabel* summary() const { return m_summary; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateButton();
    void updateSummary();
    void disconnectSelected();

    FaceList& m_faces;
    ClientsModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_disconnect = nullptr;
    QTimer m_refresh;
};
