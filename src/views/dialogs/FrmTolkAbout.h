#pragma once

#include <QDialog>

class QLabel;
struct SystemModel;

// frmTolkAbout, "Software Information": the program's version and the setup
// of this run (program folder, link state, serial port, counts). It fills
// its values every time it is shown, so each opening is current. The
// program folder row shows AppPath, the folder whose files the run uses;
// a line below it says which folder that is (`folderReason`).
class FrmTolkAbout final : public QDialog {
    Q_OBJECT
public:
    explicit FrmTolkAbout(const SystemModel& m, QWidget* parent = nullptr, const QString& folderReason = {});

    // The version text, with CR as its line break.
    static QString versionText();
    // Fills the value labels from the model.
    void fillValues();

    QLabel* value(const char* name) const;  // "lblProgFolder", "lblConnected", ...

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    const SystemModel& m_model;
    QLabel* m_lblProgFolder = nullptr;
    QLabel* m_lblConnected = nullptr;
    QLabel* m_lblComPort = nullptr;
    QLabel* m_lblStations = nullptr;
    QLabel* m_lblChannels = nullptr;
    QLabel* m_lblVersionInfo = nullptr;
    QLabel* m_lblDataFolder = nullptr;
    QString m_folderReason;
};
