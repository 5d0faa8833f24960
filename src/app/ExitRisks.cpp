#include "app/ExitRisks.h"

#include "app/Runtime.h"
#include "control/Presets.h"
#include "control/SalvoRecall.h"
#include "control/Salvos.h"
#include "core/Actor.h"
#include "core/Counted.h"
#include "core/ErrorText.h"
#include "core/System.h"
#include "net/FaceList.h"
#include "platform/SerialPort.h"
#include "serial/DownloadSession.h"
#include "serial/RetrieveSession.h"

#include <QMap>

namespace {

constexpr qint64 kNoticeableBytes = SerialPort::kBytesPerSecond / 10;  // a tenth of a second of line

}  // namespace

QStringList ExitRisks(Runtime& rt)
{
    System& sys = rt.system();
    QStringList risks;
    for (const NetFace* face : rt.faces().faces()) {
        // The bus's one client is this program's own connection to the
        // broker, there for as long as the bus is on: its consumers are
        // the broker's, told "offline" as the bus stops, and an exit that
        // always asked would teach the operator to click the question away.
        if (face->face() == Face::Mqtt) continue;
        const std::vector<FaceClient> clients = face->faceClients();
        const int n = static_cast<int>(clients.size());
        if (n == 0) continue;
        // Each client as it identified itself (an automation client is no
        // soft panel); those that have not yet, as the face's clients.
        QMap<QString, int> kinds;
        int plain = 0;
        for (const FaceClient& c : clients) {
            if (c.kind.isEmpty())
                ++plain;
            else
                ++kinds[c.kind];
        }
        QStringList parts;
        for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) parts << Counted(it.value(), it.key());
        if (plain > 0) parts << faceClientsText(face->face(), plain);
        const QString who = parts.size() == 1 ? parts.first()
                                              : parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) +
                                                    QStringLiteral(" and ") + parts.last();
        risks << who + (n == 1 ? QStringLiteral(" is connected and will be disconnected.")
                               : QStringLiteral(" are connected and will be disconnected."));
    }
    if (const RetrieveSession* r = rt.retrieveSession();
        r != nullptr && r->state() == RetrieveSession::State::Retrieving) {
        risks << QStringLiteral(
            "A retrieve is running and will be cancelled: the tables not retrieved yet keep their stored "
            "values.");
    }
    if (const SalvoRecall& recall = rt.salvos().recaller(); recall.running() && recall.preset()) {
        risks << QStringLiteral(
                     "A preset taken by %1 is being sent (%2 of %3 done) and will be abandoned: "
                     "its other outputs keep what they have.")
                     .arg(recall.starter().origin)
                     .arg(recall.takesDone())
                     .arg(Counted(recall.takesPlanned(), QStringLiteral("take")));
    } else if (recall.running()) {
        risks << QStringLiteral(
                     "The salvo \"%1\" is being recalled (%2 of %3 done) and will be abandoned: "
                     "its other outputs keep what they have.")
                     .arg(recall.salvoName())
                     .arg(recall.takesDone())
                     .arg(Counted(recall.takesPlanned(), QStringLiteral("take")));
    }
    // Selected at the desk and never taken: the preset lives for the run only.
    if (const int n = rt.presets().count(Actor::desk(QStringLiteral("Crosspoint view"))); n > 0) {
        risks << QStringLiteral("The desk's preset holds %1 not taken; they will be dropped, none is sent.")
                     .arg(Counted(n, QStringLiteral("selected change")));
    }
    const DownloadSession* d = rt.downloadSession();
    const bool downloading = d != nullptr && (d->state() == DownloadSession::State::Running ||
                                              d->state() == DownloadSession::State::Stopping);
    if (downloading) {
        risks << QStringLiteral(
            "A download is running and will stop after the table it is sending: the switcher would hold "
            "the new data only in part.");
    }
    // A poll or a take still on the wire is carried in a few milliseconds
    // while the exit waits for the line; a table's worth is worth a word.
    const qint64 queued = sys.port != nullptr && sys.port->isOpen() ? sys.port->bytesPending() : 0;
    if (queued >= kNoticeableBytes && !downloading) {
        risks << QStringLiteral(
                     "%1 bytes for the switcher are still on their way; the program waits for the "
                     "line to carry them.")
                     .arg(queued);
    }
    return risks;
}

QString ExitQuestionText(const QStringList& risks)
{
    const QString cr(ErrorText::CR);
    // Two risks give the first, CR, the second, then two CRs, which leave a blank line before the
    // question. An empty list would still yield the question after two breaks, so test for empty
    // before calling.
    return risks.join(cr) + cr + cr + QStringLiteral("Exit Orv Intercom Control anyway?");
}
