// orv-screenshots OUTDIR [DEVICE]: saves a PNG of the main window and of
// every dialog, rendered offscreen, for review. With DEVICE (the switcher
// simulator's pseudo-terminal) the pictures show a live link and a real
// retrieve; without it the dialogs are filled with sample rows.
#include "app/Runtime.h"
#include "core/IniFile.h"
#include "core/System.h"
#include "core/TableCursor.h"
#include "db/Backups.h"
#include "db/ConfigDatabase.h"
#include "serial/DownloadSession.h"
#include "serial/FrameCodec.h"
#include "serial/RetrieveSession.h"
#include "views/buttons/ButtonsTabSet.h"
#include "views/buttons/FrmButtons.h"
#include "views/common/AskFirst.h"
#include "views/dialogs/FrmDownProg.h"
#include "views/dialogs/FrmRestore.h"
#include "views/dialogs/FrmSysInfo.h"
#include "views/dialogs/FrmTolkAbout.h"
#include "views/dialogs/HelpWindow.h"
#include "views/labels/FrmAlphas.h"
#include "views/labels/FrmImportReport.h"
#include "views/labels/LabelsTransfer.h"
#include "views/levels/FrmKdtTally.h"
#include "views/main/ChildViews.h"
#include "views/main/ConfigCommands.h"
#include "views/main/FrmMain.h"
#include "views/main/MainDialogs.h"
#include "views/main/MainDocks.h"
#include "views/main/MainMessages.h"
#include "views/salvos/SalvosWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

namespace {

// Runs a nested event loop for `ms` milliseconds, so timers, posted events and painting go on
// while main() stands still. Handlers run inside it may close windows, so a dialog pointer fetched
// before a pump may be stale after it; that is why the code below often asks dialogs() again.
void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls `done` about every 20 ms, checking before the first pump, so a condition that already
// holds costs no wait. `done` is called once more for the result, so it must have no side effects.
// The wait can overrun `ms` by about one pump.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) pump(20);
    return done();
}

// Saves the pictures into `dir`. `count` grows only for a picture that was really written, and
// main() prints it as the total.
struct Shooter {
    QString dir;
    int count = 0;
    void shoot(QWidget* w, const QString& name)
    {
        // A window that did not open costs one picture and a line on stderr, and the run goes on
        // with the next. Callers can therefore pass an accessor's result without testing it.
        if (w == nullptr) {
            std::fprintf(stderr, "screenshots: no window for %s\n", qPrintable(name));
            return;
        }
        // A window just shown still has layout and paint events queued; they are handled before
        // the grab.
        pump(50);
        const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        // Offscreen windows have no frame: draw a title strip with the
        // caption so the picture shows it.
        const QPixmap body = w->grab();
        const int strip = 24;
        // The strip is added above the body, not drawn over it: a body of 1100x760 gives a picture
        // of 1100x784, with the caption kept 8 pixels from either side.
        QPixmap framed(body.width(), body.height() + strip);
        framed.fill(QColor(60, 64, 72));
        QPainter p(&framed);
        p.setPen(Qt::white);
        // window() is the top-level ancestor, so a view embedded in another window is captioned
        // with that window's title, not its own.
        p.drawText(QRect(8, 0, body.width() - 16, strip), Qt::AlignVCenter | Qt::AlignLeft,
                   w->window()->windowTitle());
        p.drawPixmap(0, strip, body);
        // The painter has to let go of the pixmap before it is saved.
        p.end();
        if (framed.save(path)) {
            ++count;
            std::printf("%s\n", qPrintable(path));
        }
    }
};

}  // namespace

// Drives one main window through a fixed sequence: open a dialog by its command, fetch it through
// its accessor, shoot it, dismiss it, pump, go on. This works because the commands return while
// their dialogs are still open. The order matters, since several dialogs share one accessor and
// later pictures show data changed by earlier steps.
int main(int argc, char** argv)
{
    // QApplication picks its platform plugin when constructed, so this comes first. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: orv-screenshots OUTDIR [DEVICE]\n");
        return 2;
    }
    Shooter shot{args[1]};
    QDir().mkpath(shot.dir);
    const QString device = args.size() > 2 ? args[2] : QString();

    // All the run's settings and data files go here, and the folder is deleted with this object.
    // It is declared before `sys`, `rt` and `frm`, so it is destroyed after them and outlives
    // their use of the files.
    QTemporaryDir folder;
    const QString appPath = folder.path() + QLatin1Char('/');
    {
        // The inner block ends `ini` once it is saved, so the settings are on disk before the main
        // window is made with the same folder.
        IniFile ini(appPath + QStringLiteral("Orvtolk.ini"));
        const QString section = QStringLiteral("CONFIGURATION");
        ini.setValue(section, QStringLiteral("COM Port"), QStringLiteral("1"));
        ini.setValue(section, QStringLiteral("Softpanel Support"), QStringLiteral("No"));
        if (!device.isEmpty()) ini.setValue(section, QStringLiteral("COM Device"), device);
        ini.save();
    }

    System sys;
    sys.placementFile = appPath + QStringLiteral("placements.ini");
    Runtime rt(sys);
    FrmMain frm(rt, appPath);
    QStringList messages;
    // Messages are gathered in the order they come and written to stderr at the end of the run,
    // apart from the picture paths on stdout.
    frm.messages().setMessageSink([&](const QString& title, Ui::Icon, const QString& text) {
        messages << title + QStringLiteral(": ") + FrmMain::displayText(text);
    });
    frm.start();
    pump(300);
    shot.shoot(&frm, QStringLiteral("main-first-run"));  // the default placements
    frm.resize(1100, 760);
    // With the simulator: the link up, the map and the first tally in.
    if (!device.isEmpty()) waitFor([&] { return sys.m.TallyReceived; }, 8000);
    pump(300);
    shot.shoot(&frm, QStringLiteral("main"));
    frm.runCommand(QStringLiteral("ID_TileVertical"));
    shot.shoot(&frm, QStringLiteral("main-tiled"));
    frm.runCommand(QStringLiteral("ID_Cascade"));
    shot.shoot(&frm, QStringLiteral("main-cascaded"));

    // Without a switcher the sessions ask first: the question, then Yes.
    const auto goOnIfAsked = [&](const QString& name) {
        // No box means that nothing was asked, so the same call serves a run with a live link and
        // one without.
        QMessageBox* box = frm.dialogs().linkDownGuard()->box();
        if (box == nullptr) return;
        shot.shoot(box, name);
        box->button(QMessageBox::Yes)->click();
        // Lets the click's consequences run before the caller asks for the session's dialog.
        pump(50);
    };

    // Retrieve.
    frm.runCommand(QStringLiteral("ID_RetreiveData"));
    goOnIfAsked(QStringLiteral("ask-retrieve-not-connected"));
    FrmSysInfo* retrieve = frm.dialogs().retrieveDialog();
    shot.shoot(retrieve, QStringLiteral("retrieve-ready"));
    if (retrieve != nullptr) {
        retrieve->session().ok();
        if (device.isEmpty()) {
            const std::pair<FrameType, const char*> rows[] = {{FrameType::OptoData, "Opto Data"},
                                                              {FrameType::LabelTable, "Output Alpha Table"},
                                                              {FrameType::LabelTable, "Input Alpha Table"}};
            // Sample rows stand in for the frames a switcher would send, fed through the same
            // updateStatus() for the dialog to show.
            for (const auto& [type, text] : rows) {
                retrieve->session().updateStatus(
                    {static_cast<uint8_t>(type), 0, QString::fromLatin1(text), 1028, 0});
            }
            // Stations 1 to 12 get one row each; only station 7 has 1 in the last field, so the
            // list shows one row unlike the others.
            for (int s = 1; s <= 12; ++s) {
                retrieve->session().updateStatus({static_cast<uint8_t>(FrameType::InhibitMap), s,
                                                  QStringLiteral("Station %1 Inhibit Map").arg(s), 20,
                                                  s == 7 ? 1 : 0});
            }
        } else {
            // Long enough for some real frames to arrive, short enough to catch the retrieve under
            // way.
            pump(1200);
        }
        shot.shoot(retrieve, QStringLiteral("retrieve-running"));
        if (device.isEmpty()) {
            retrieve->session().updateStatus(
                {static_cast<uint8_t>(FrameType::ButtonData), sys.m.StationCount,
                 QStringLiteral("Station %1 Button Data").arg(sys.m.StationCount), 330, 0});
        } else {
            // The result is not looked at: after 30 seconds the picture is taken with whatever the
            // dialog shows.
            waitFor([&] { return retrieve->session().bSuccessfull(); }, 30000);
        }
        shot.shoot(retrieve, QStringLiteral("retrieve-completed"));
        retrieve->session().ok();
        pump(200);
    }

    // Download, both kinds.
    frm.showDownloadDialog(DownloadKind::ButtonData);
    goOnIfAsked(QStringLiteral("ask-send-buttons-not-connected"));
    shot.shoot(frm.dialogs().downloadDialog(), QStringLiteral("download-buttons-ready"));
    // Both kinds of download come back through downloadDialog(), so the first is cancelled and
    // given time to go before the second is opened.
    if (frm.dialogs().downloadDialog()) frm.dialogs().downloadDialog()->session().cancel();
    pump(100);
    frm.runCommand(QStringLiteral("ID_SendData"));
    goOnIfAsked(QStringLiteral("ask-send-not-connected"));
    FrmDownProg* download = frm.dialogs().downloadDialog();
    shot.shoot(download, QStringLiteral("download-ready"));
    if (download != nullptr) {
        download->session().ok();
        waitFor(
            [&] {
                // The dialog's existence is tested first, and the short circuit keeps `download`
                // from being used once it has gone. The wait ends when the dialog closes, when the
                // caption reaches "Sta 3" (which "Sta 30" would match too), or after 10 seconds.
                return !frm.dialogs().downloadDialog() ||
                       download->session().caption().contains(QStringLiteral("Sta 3"));
            },
            10000);
        if (frm.dialogs().downloadDialog()) shot.shoot(download, QStringLiteral("download-running"));
        if (frm.dialogs().downloadDialog()) download->session().cancel();
        waitFor([&] { return !frm.dialogs().downloadDialog(); }, 5000);
    }

    // Tally: modules 1..5, 17, 33, 64 answering unless the switcher says.
    if (device.isEmpty()) {
        // KdtTally is indexed by the module number itself, without subtracting one. The entries
        // are set before the command, so the dialog opens with them.
        for (int m : {1, 2, 3, 4, 5, 17, 33, 64}) sys.m.KdtTally[static_cast<size_t>(m)] = true;
    }
    frm.runCommand(QStringLiteral("ID_KDTStatus"));
    shot.shoot(frm.dialogs().tallyDialog(), QStringLiteral("tally"));
    if (frm.dialogs().tallyDialog()) frm.dialogs().tallyDialog()->reject();
    pump(50);

    frm.runCommand(QStringLiteral("ID_About"));
    shot.shoot(frm.dialogs().aboutDialog(), QStringLiteral("about"));
    if (frm.dialogs().aboutDialog()) frm.dialogs().aboutDialog()->accept();
    pump(50);

    // File's settings dialogs and the manual's window.
    frm.runCommand(QStringLiteral("ID_SerialPort"));
    shot.shoot(frm.dialogs().settingsDialog(), QStringLiteral("serial-port"));
    // The panel service dialog below uses the same settingsDialog(), so this one is dismissed
    // first.
    if (frm.dialogs().settingsDialog()) frm.dialogs().settingsDialog()->reject();
    pump(50);
    frm.runCommand(QStringLiteral("ID_PanelService"));
    shot.shoot(frm.dialogs().settingsDialog(), QStringLiteral("panel-service"));
    if (frm.dialogs().settingsDialog()) frm.dialogs().settingsDialog()->reject();
    pump(50);
    frm.runCommand(QStringLiteral("ID_Contents"));
    pump(100);
    shot.shoot(frm.dialogs().helpWindow(), QStringLiteral("manual"));
    if (frm.dialogs().helpWindow()) frm.dialogs().helpWindow()->close();
    pump(50);

    // The Salvos window with the live map saved as a salvo.
    frm.runCommand(QStringLiteral("ID_Salvos"));
    // With the test around the whole block, a missing window is passed over without the "no
    // window" line. The levels, restore and label import steps do the same.
    if (SalvosWindow* salvos = frm.docks().salvosWindow()) {
        salvos->saveLive(QStringLiteral("Morning news"), QStringLiteral("Studio A"), {}, true);
        salvos->compare();
        shot.shoot(salvos, QStringLiteral("salvos"));
    }

    frm.runCommand(QStringLiteral("ID_SourceLevelControl"));
    if (frm.dialogs().levelDialog() != nullptr) {
        shot.shoot(frm.dialogs().levelDialog(), QStringLiteral("input-levels"));
        frm.dialogs().levelDialog()->reject();
        pump(50);
    }

    // Restore Configuration, with backups of several kinds, and its confirmation.
    if (ConfigStore* db = sys.m.ConfigDb) {
        const Backups backups = Backups::besideMaster(db->masterPath());
        TableCursor& rs = *sys.m.StationsRs;
        const Backups::Reason reasons[] = {Backups::Reason::Exit, Backups::Reason::Retrieve,
                                           Backups::Reason::Import, Backups::Reason::Restore};
        // Each round edits one more station (seek 10 to 13, labels "Edit 1" to "Edit 4") and then
        // backs up the working database, so successive backups differ. If the seek or edit fails,
        // the backup is still made, only without a new change.
        for (int i = 0; i < 4; ++i) {
            if (rs.seek(10 + i) && rs.edit()) {
                rs.setValue(QStringLiteral("Label"), QStringLiteral("Edit %1").arg(i + 1));
                rs.update();
            }
            DbError ignored;
            backups.keep(db->workingPath(), reasons[i], &ignored);
        }
        frm.runCommand(QString::fromLatin1(ConfigCommands::kRestore));
        if (FrmRestore* restore = frm.configCommands()->restoreDialog()) {
            restore->resize(620, 320);
            shot.shoot(restore, QStringLiteral("restore"));
            // Rows count from 0, so this selects the second backup; a row is chosen before
            // askToRestore() is called.
            restore->list()->setCurrentItem(restore->list()->topLevelItem(1));
            restore->askToRestore();
            shot.shoot(restore->confirmation(), QStringLiteral("restore-confirm"));
            // The confirmation is rejected before the dialog that raised it.
            if (restore->confirmation()) restore->confirmation()->reject();
            pump(50);
            restore->reject();
            pump(50);
        }
    }

    // A label import refused, with its report of every wrong line.
    if (FrmAlphas* alphas = frm.alphasView()) {
        const QString csv = appPath + QStringLiteral("labels.csv");
        QFile out(csv);
        if (out.open(QIODevice::WriteOnly)) {
            // The header names five columns. The quoted "Lx, Desk" is one field despite its comma,
            // so the last line has only four.
            out.write(
                "Station,Label,Input Label,Hidden,Notes\r\n"
                "1,Director,Dir Mic,No,Gallery\r\n"
                "2,Producer,Prod Mic,Maybe,\r\n"
                "3,Camera Three,Cam 3,No,\r\n"
                "4,Vision,Vis Mic,No,\r\n"
                "140,Studio B,,No,\r\n"
                "5,Lights,\"Lx, Desk\",No\r\n");
            // Closing flushes the text to disk before the import opens the file by its path.
            out.close();
        }
        alphas->transfer()->importFrom(csv);
        // The import goes on after importFrom() returns, so it is polled: 100 rounds of 20 ms,
        // about two seconds at most. The pump after it leaves time for the report to appear.
        for (int i = 0; i < 100 && alphas->transfer()->importing(); ++i) pump(20);
        pump(100);
        shot.shoot(alphas->transfer()->report(), QStringLiteral("import-errors"));
        if (alphas->transfer()->report()) alphas->transfer()->report()->reject();
        pump(50);

        // A file with more wrong lines than the report lists.
        QFile many(csv);
        // The same path again: opening it WriteOnly empties it, so nothing of the first sample
        // remains.
        if (many.open(QIODevice::WriteOnly)) {
            QByteArray text = "Station,Label,Input Label,Hidden,Notes\r\n";
            // Lines are numbered 1 to 12345, and each carries the same overlong label.
            for (int k = 0; k < 12345; ++k) text += QByteArray::number(k + 1) + ",Too Long Label,,No,\r\n";
            many.write(text);
            many.close();
        }
        alphas->transfer()->importFrom(csv);
        for (int i = 0; i < 100 && alphas->transfer()->importing(); ++i) pump(20);
        pump(100);
        shot.shoot(alphas->transfer()->report(), QStringLiteral("import-errors-many"));
        if (alphas->transfer()->report()) alphas->transfer()->report()->reject();
        pump(50);
    }

    // A message box as the program shows it.
    {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Comm Error"),
                        FrmMain::displayText(QStringLiteral("Comm: 3 is either in use by another "
                                                            "program or unavailable.\rPlease select "
                                                            "another comm port and restart Orv "
                                                            "Intercom Control")),
                        QMessageBox::Ok);
        // show() returns at once, where exec() would block until someone pressed OK. The box is
        // closed when the block ends.
        box.show();
        shot.shoot(&box, QStringLiteral("message-comm-error"));
    }

    // The MDI children one by one.
    for (const ChildView& c : childViews()) {
        // The file is named after the view's object name: frmButtons gives view-frmButtons.png. A
        // view that does not exist is skipped.
        if (QWidget* view = frm.childView(c)) shot.shoot(view, QStringLiteral("view-") + view->objectName());
    }
    // The button view's second tile page, made when it is first shown.
    if (FrmButtons* buttons = frm.buttonsView()) {
        buttons->tabs()->setCurrentIndex(1);
        // Gives the page, made only on this first showing, time to be built and laid out.
        pump(50);
        shot.shoot(buttons, QStringLiteral("view-frmButtons-page2"));
        buttons->tabs()->setCurrentIndex(0);
    }

    for (const QString& m : messages) std::fprintf(stderr, "message: %s\n", qPrintable(m));
    frm.close();
    std::printf("%d pictures in %s\n", shot.count, qPrintable(shot.dir));
    // The exit status is 0 even if some pictures are missing; the printed count and stderr tell.
    return 0;
}
