#pragma once

#include "panel/PanelService.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>

#include <vector>

class QPushButton;
class QTableView;

// The clients connected to the panel service, one row each: slot, remote
// address and port, kind, identified, connected since, messages in and out,
// bytes still queued for it.
class PanelsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Slot,
        Address,
        Port,
        Kind,
        Identified,
        Since,
        MessagesIn,
        MessagesOut,
        Queued,
        ColumnCount
    };

    explicit PanelsModel(PanelService& panel, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Reads the clients again: rows come and go when the slots do, the
    // figures of the rows that stay are updated in place.
    void refresh();
    int slotAt(int row) const;

private:
    PanelService& m_panel;
    std::vector<PanelService::Client> m_clients;
};

// The "Panels" window: the connected clients, updated live, and a button
// that disconnects the selected one.
class PanelsWindow final : public QWidget {
    Q_OBJECT
public:
    // How often the figures (messages, queued bytes) are read while shown.
    static constexpr int kRefreshMs = 500;

    explicit PanelsWindow(PanelService& panel, QWidget* parent = nullptr);

    PanelsModel& model() { return *m_model; }
    QTableView* table() const { return m_table; }
    QPushButton* disconnectButton() const { return m_disconnect; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateButton();
    void disconnectSelected();

    PanelService& m_panel;
    PanelsModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QPushButton* m_disconnect = nullptr;
    QTimer m_refresh;
};
