#pragma once

#include <QObject>

class FrmMain;
class StallProbe;
class ActivityLog;
class TestChannel;

// The benchmarks' commands on the test channel, carried out on the main
// window as an operator would: "run KEY" triggers the command of the menus
// or the toolbar named KEY (answering "error: no command KEY" for a key
// that names none), "retrieve" and "download" open their dialog and press Ok (and Ok again
// once the retrieve has completed), reporting with "event" lines when they
// end; "ready" tells when the window was first painted (and its size); "probe" and
// "probe window" give the stall probe's figures; "take INPUT OUTPUT MODE"
// sends a take as any client does (it waits for the switcher's word like
// the others); "quit" closes the window
// (the normal shutdown). Made only when ORV_TEST_COMMANDS is set.
class FrmMainHooks final : public QObject {
    Q_OBJECT
public:
    // Made before frmMain.start(), so that the first paint is seen.
    FrmMainHooks(FrmMain& main, TestChannel& channel, StallProbe* probe);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString retrieve(QString* error);
    QString download(QString* error);
    QString probeFigures(const QStringList& args, QString* error);
    void noteBurst(ActivityLog* log, int done, int count, int perTurn);

    FrmMain& m_main;
    TestChannel& m_channel;
    StallProbe* m_probe;
    qint64 m_readyNs = 0;
    bool m_painted = false;
};
