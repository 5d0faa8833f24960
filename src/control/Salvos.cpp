/*
 * Keeps the stored salvos of the open configuration and hands one to the recaller on request.
 * Saves and edits pass through writeOne, which checks the content and the limit on their number;
 * rename, remove and import reach the table by their own calls. A change that succeeds is written
 * first, then noted in the log, then announced with changed(), so a listener that reads the table
 * again finds the new state. Failures come back in two forms: a refusal in words, or a DbError
 * from the store.
 */
#include "control/Salvos.h"

#include "control/SalvoPlan.h"
#include "core/AtomicFile.h"
#include "core/ErrorText.h"
#include "core/System.h"
#include "db/ConfigDatabase.h"
#include "db/SalvoTable.h"

namespace {

QString quotedStoredName(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// Serves both as a refusal and as the description of a DbError, depending on what the method
// returns.
const QString kNoSalvoTable = QStringLiteral("no configuration is open");

}  // namespace

// The refusal wins over the error, so a caller gets one text even if both were set.
QString Salvos::Result::problem() const
{
    if (!refusal.isEmpty()) return refusal;
    if (error.isSet())
        return ErrorText::errorLines(QStringLiteral("The salvos could not be stored"), error.number,
                                     error.description);
    return {};
}

Salvos::Salvos(System& sys, OperatorCommands& commands, QObject* parent)
    : QObject(parent), m_sys(sys), m_recall(std::make_unique<SalvoRecall>(sys, commands))
{
    // A whole configuration coming into use (a restore, an open) brings its
    // own salvos.
    connect(&sys.changes, &ConfigChanges::stationsChanged, this, [this](int first, int count) {
        // Only a change that covers all stations counts as a new configuration: with 64 stations,
        // first 1 and count 64 announces, while first 5 and count 1, a single edited station, does
        // not.
        if (first <= 1 && count >= m_sys.m.StationCount) emit changed();
    });
    // Made last: it reads the salvos, and follows changed() before any face.
    m_liveness = std::make_unique<SalvoLiveness>(sys, *this);
}

Salvos::~Salvos() = default;

Salvos::Result Salvos::refuse(const QString& why) const
{
    Result r;
    r.refusal = why;
    return r;
}

void Salvos::note(const QString& text) const { emit m_sys.live.noted(QStringLiteral("Salvo"), text); }

std::vector<Salvo> Salvos::list(DbError* error) const
{
    std::vector<Salvo> out;
    DbError err;
    if (m_sys.m.ConfigDb == nullptr || !m_sys.m.ConfigDb->isOpen()) {
        err = {75, kNoSalvoTable};
    } else if (!SalvoTable::readAll(m_sys.m.ConfigDb->connection(), &out, &err)) {
        // A read that fails part way must not pass for a shorter list.
        out.clear();
    }
    if (error) *error = err;
    return out;
}

bool Salvos::find(const QString& name, Salvo* out, DbError* error) const
{
    DbError err;
    bool found = false;
    if (m_sys.m.ConfigDb == nullptr || !m_sys.m.ConfigDb->isOpen())
        err = {75, kNoSalvoTable};
    else
        SalvoTable::read(m_sys.m.ConfigDb->connection(), name, out, &found, &err);
    // Written on success too, so an error left from an earlier call is cleared.
    if (error) *error = err;
    return found && !err.isSet();
}

// With `self` given, a change of case alone passes: renaming "News" to "NEWS" finds "News", which
// is the salvo itself. A failed lookup also gives an empty text, and shows only in `error`.
QString Salvos::nameInUse(const QString& name, const QString& self, DbError* error) const
{
    Salvo other;
    if (!find(name, &other, error)) return {};
    if (!self.isEmpty() && other.name.compare(self, Qt::CaseInsensitive) == 0) return {};
    return QStringLiteral("a salvo named %1 exists already").arg(quotedStoredName(other.name));
}

// Checks run from the cheapest to those that need the table, and nothing is written until all have
// passed. The caller deals with name clashes beforehand; here a salvo of the same name is simply
// replaced.
bool Salvos::writeOne(const Salvo& salvo, const QString& previous, Result* r)
{
    ConfigStore* db = m_sys.m.ConfigDb;
    if (db == nullptr || !db->isOpen()) {
        r->refusal = kNoSalvoTable;
        return false;
    }
    if (const QString p = SalvoRules::nameProblem(salvo.name); !p.isEmpty()) {
        r->refusal = p;
        return false;
    }
    if (const QString p = SalvoRules::noteProblem(salvo.note); !p.isEmpty()) {
        r->refusal = p;
        return false;
    }
    if (const QString p = SalvoRules::outputsProblem(salvo.outputs, m_sys.m.ChannelCount); !p.isEmpty()) {
        r->refusal = p;
        return false;
    }
    Salvo existing;
    const bool replacing = find(previous.isEmpty() ? salvo.name : previous, &existing, &r->error);
    // find() returns false for a failed read as well as for a missing salvo; without this check a
    // failure would be taken for a new salvo.
    if (r->error.isSet()) return false;
    // Only an added salvo counts against the limit, so a full table can still be edited. A
    // `previous` that is no longer stored makes the salvo a new one.
    if (!replacing) {
        const int count = SalvoTable::count(db->connection(), &r->error);
        if (count < 0) return false;
        if (count >= SalvoRules::kMaxSalvos) {
            r->refusal = QStringLiteral("%1 salvos are kept already; at most %1 are kept").arg(count);
            return false;
        }
    }
    // A rename in the same step: the old row goes in the same transaction.
    const QString drop =
        replacing && existing.name.compare(salvo.name, Qt::CaseInsensitive) != 0 ? existing.name : QString();
    return SalvoTable::write(db->connection(), {salvo}, &r->error, drop);
}

Salvos::Result Salvos::saveLive(const QString& name, const QString& note, const QList<int>& outputs,
                                bool replace, const QString& origin)
{
    DbError err;
    if (!replace) {
        if (const QString inUse = nameInUse(name, {}, &err); !inUse.isEmpty()) return refuse(inUse);
    }
    // A salvo keeps what the switcher reports, not a map half received or
    // left from before the link was lost.
    if (m_sys.m.XpointMap.size() == 0 || (!m_sys.m.MapComplete && m_sys.m.DemoMode != 1))
        return refuse(QStringLiteral("the switcher's whole map has not been received"));
    // With a map of size 64, outputs 0 and 65 are both refused before anything is copied from the
    // map.
    for (int o : outputs) {
        if (o < 1 || o > m_sys.m.XpointMap.size())
            return refuse(QStringLiteral("output %1 is not a number from 1 to %2")
                              .arg(o)
                              .arg(m_sys.m.XpointMap.size()));
    }
    Salvo s = SalvoPlan::fromMap(m_sys.m, name, outputs);
    s.note = note;
    Result r;
    if (!writeOne(s, {}, &r)) return r;
    r.done = true;
    // The parameter `note` hides the method of that name, hence `this->`. The count comes from the
    // salvo made, since `outputs` may be empty to mean every output.
    this->note(QStringLiteral("%1 saved the live map of %2 outputs as the salvo %3")
                   .arg(origin)
                   .arg(s.outputs.size())
                   .arg(quotedStoredName(s.name)));
    emit changed();
    return r;
}

Salvos::Result Salvos::store(const Salvo& salvo, const QString& previous, const QString& origin)
{
    DbError err;
    // `previous` is passed as the salvo's own name, so an edit that keeps its name does not clash
    // with itself.
    if (const QString inUse = nameInUse(salvo.name, previous, &err); !inUse.isEmpty()) return refuse(inUse);
    Result r;
    if (!writeOne(salvo, previous, &r)) return r;
    r.done = true;
    note(QStringLiteral("%1 stored the salvo %2 (%3 outputs)")
             .arg(origin, quotedStoredName(salvo.name))
             .arg(salvo.outputs.size()));
    emit changed();
    return r;
}

Salvos::Result Salvos::rename(const QString& from, const QString& to, const QString& origin)
{
    Salvo s;
    DbError err;
    if (!find(from, &s, &err))
        return err.isSet() ? Result{false, {}, err}
                           : refuse(QStringLiteral("there is no salvo %1").arg(quotedStoredName(from)));
    if (const QString p = SalvoRules::nameProblem(to); !p.isEmpty()) return refuse(p);
    if (const QString inUse = nameInUse(to, s.name, &err); !inUse.isEmpty()) return refuse(inUse);
    Result r;
    // The find() above succeeded, so the configuration is open here. The stored spelling, s.name,
    // is used rather than the caller's.
    if (!SalvoTable::rename(m_sys.m.ConfigDb->connection(), s.name, to, &r.error)) return r;
    r.done = true;
    note(QStringLiteral("%1 renamed the salvo %2 to %3")
             .arg(origin, quotedStoredName(s.name), quotedStoredName(to)));
    emit changed();
    return r;
}

Salvos::Result Salvos::remove(const QString& name, const QString& origin)
{
    Salvo s;
    DbError err;
    if (!find(name, &s, &err))
        return err.isSet() ? Result{false, {}, err}
                           : refuse(QStringLiteral("there is no salvo %1").arg(quotedStoredName(name)));
    Result r;
    if (!SalvoTable::remove(m_sys.m.ConfigDb->connection(), s.name, &r.error)) return r;
    r.done = true;
    note(QStringLiteral("%1 deleted the salvo %2").arg(origin, quotedStoredName(s.name)));
    emit changed();
    return r;
}

SalvosCsv::ImportResult Salvos::importFile(const QString& path, const QString& origin)
{
    ConfigDatabase* db = ConfigDatabaseInUse(m_sys.m);
    if (db == nullptr || !db->isOpen()) {
        SalvosCsv::ImportResult r;
        r.refusal = kNoSalvoTable;
        return r;
    }
    SalvosCsv::ImportResult r = SalvosCsv::importFile(*db, path, m_sys.m.ChannelCount);
    // An import that changed no salvo is neither logged nor announced.
    if (r.done() && r.changedSalvos > 0) {
        note(QStringLiteral("%1 imported %2 salvos from %3").arg(origin).arg(r.changedSalvos).arg(path));
        emit changed();
    }
    return r;
}

// `error` must not be null here, unlike in list() and find().
bool Salvos::exportFile(const QString& path, DbError* error) const
{
    ConfigStore* db = m_sys.m.ConfigDb;
    if (db == nullptr || !db->isOpen()) {
        *error = {75, kNoSalvoTable};
        return false;
    }
    QByteArray bytes;
    // The whole text is built in memory first; if that fails, the file at `path` is not touched.
    return SalvosCsv::exportFile(db->connection(), &bytes, error) && AtomicFile::write(path, bytes, error);
}

// `refusal` must point to a string. It is filled here when the lookup fails, and otherwise left to
// the recaller, whose answer is returned as it is.
bool Salvos::recall(const QString& name, const Actor& actor, QString* refusal)
{
    Salvo s;
    DbError err;
    if (!find(name, &s, &err)) {
        *refusal = err.isSet() ? err.description
                               : QStringLiteral("there is no salvo %1").arg(quotedStoredName(name));
        return false;
    }
    return m_recall->start(s, actor, refusal);
}

bool Salvos::cancelRecall(const QString& name, const QString& origin, QString* refusal)
{
    const QString running = m_recall->running() ? m_recall->salvoName() : QString();
    // An empty `name` matches whichever recall is running. With "News" running, "news" cancels it
    // and "Sport" is refused.
    if (running.isEmpty() || (!name.isEmpty() && running.compare(name, Qt::CaseInsensitive) != 0)) {
        *refusal = name.isEmpty()
                       ? QStringLiteral("no recall is running")
                       : QStringLiteral("no recall of salvo %1 is running").arg(quotedStoredName(name));
        return false;
    }
    // Noted before the cancel, so the name and the counts are those of the recall still running.
    note(QStringLiteral("%1: cancel of the recall of salvo %2 (%3 of %4 takes done)")
             .arg(origin, quotedStoredName(running))
             .arg(m_recall->takesDone())
             .arg(m_recall->takesPlanned()));
    m_recall->cancel();
    return true;
}
