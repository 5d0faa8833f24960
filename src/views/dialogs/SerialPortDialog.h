#pragma once

#include "platform/SerialDevices.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
struct SystemModel;

// File > "Serial Port...": the serial devices present (path, description,
// manufacturer, serial number; USB adapters marked; the stable
// /dev/serial/by-id names first), the device in use, and a path field that
// a click on a row fills or the operator types into. "Open" hands the path
// to `apply`, which tries it and moves the link to it once it opens
// (ChooseSerialDevice); the dialog closes when that worked and stays open
// for another choice when it did not, the link unchanged.
class SerialPortDialog final : public QDialog {
    Q_OBJECT
public:
    using Lister = std::function<QList<SerialDeviceInfo>()>;
    using Apply = std::function<bool(const QString& device)>;

    // `lister` is PresentSerialDevices unless a test gives its own.
    SerialPortDialog(const SystemModel& m, Apply apply, Lister lister = {}, QWidget* parent = nullptr);

    QTreeWidget* deviceList() const { return m_list; }
    QLineEdit* deviceField() const { return m_path; }
    QPushButton* openButton() const { return m_open; }
    // Lists the devices again (the "Refresh" button).
    void refresh();
    // "Open": true when the link is open on the device of the field.
    bool openChosen();

private:
    void showInUse();

    const SystemModel& m_model;
    Apply m_apply;
    Lister m_lister;
    QLabel* m_inUse = nullptr;
    QTreeWidget* m_list = nullptr;
    QLineEdit* m_path = nullptr;
    QPushButton* m_open = nullptr;
};
