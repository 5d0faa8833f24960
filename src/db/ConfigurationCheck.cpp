/*
 * Decides whether a SQLite file has the shape and bounds of a configuration, without changing the
 * file it inspects. One Checker serves one call: it optionally copies the file, opens it read-only
 * and runs its tests from the cheapest and most general (size, kinds of schema objects, damage) to
 * the per-field ones, ending at the first refusal. The tests go through query(), which turns
 * SQLite errors into a verdict, while Watch interrupts a statement once time, memory or a cancel
 * calls for it. The later tests build on the earlier ones, so their order in check() matters.
 * Progress and cancelling pass through the atomics of Control, so another thread can use them
 * during the check.
 */
#include "db/ConfigurationCheck.h"

#include "core/SystemModel.h"
#include "db/SalvoTable.h"
#include "db/Schema.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <sqlite3.h>

#include <functional>

namespace {

using Clock = std::chrono::steady_clock;
using ConfigurationCheck::Limits;
using ConfigurationCheck::Outcome;
using ConfigurationCheck::Verdict;

// No value of a configuration comes near this: a longer one is not even
// loaded (SQLite answers "too big" instead), so a crafted file cannot make
// the check hold its values in memory.
constexpr int kLongestValue = 1 << 20;
// How many of SQLite's instructions run between two looks at the limits.
constexpr int kInstructionsPerLook = 1000;
// The limits are looked at between chunks, so a cancel during the copy waits for at most one chunk
// of 1 MB to be read and written.
constexpr qint64 kCopyChunk = 1 << 20;

// A flag string holds one character per station or channel of the switcher.
constexpr int kLongestFlags = kMaxChannels;

// "640 KB", "64 MB".
QString sizeText(qint64 bytes)
{
    // Both branches round up, so a size just over a limit never reads the same as the limit: 64 MB
    // gives "64 MB", one byte more gives "65 MB". A single byte gives "1 KB".
    if (bytes < (1 << 20)) return QStringLiteral("%1 KB").arg((bytes + 1023) >> 10);
    return QStringLiteral("%1 MB").arg((bytes + (1 << 20) - 1) >> 20);
}

QString seconds(std::chrono::milliseconds ms)
{
    // Whole seconds are written as seconds and the rest stays in milliseconds, so that nothing is
    // rounded away: 2000 gives "2 seconds", 1500 gives "1500 ms".
    if (ms.count() % 1000 == 0)
        return ms.count() == 1000 ? QStringLiteral("1 second")
                                  : QStringLiteral("%1 seconds").arg(ms.count() / 1000);
    return QStringLiteral("%1 ms").arg(ms.count());
}

// Ends whatever SQLite is doing for the check once a limit is reached or
// the check is cancelled; remembers which.
struct Watch {
    // On the steady clock, so a change of the system time neither shortens nor stretches the
    // check.
    Clock::time_point deadline;
    // An absolute figure, not an allowance: what SQLite had in use when the check began plus what
    // the check may add. SQLite counts its memory for the whole process, so what other connections
    // allocate meanwhile counts as well.
    sqlite3_int64 memoryCeiling = 0;
    // Null when the caller gave no Control; the check then ends by time or memory only.
    const std::atomic<bool>* cancel = nullptr;
    // Fits stands for "nothing has stopped the check yet" here; it is not the result of the check.
    Verdict stop = Verdict::Fits;
    // The progress of a long query, told by how many looks it has taken of
    // about how many it will take: from `percentFrom` to `percentTo`.
    std::atomic<int>* percent = nullptr;
    qint64 looks = 0;
    // Zero switches the progress of look() off, as it is for the queries whose length nobody
    // estimated.
    double expectedLooks = 0;
    int percentFrom = 0;
    int percentTo = 0;

    // Moves the percentage in proportion to the looks taken. From 55 to 94 with 10 looks expected,
    // the fifth look stores 55 + int(39 * 0.5) = 74. The estimate may be too low, so the share is
    // capped at 1 and the figure cannot pass percentTo.
    void look()
    {
        ++looks;
        if (percent == nullptr || expectedLooks <= 0) return;
        const double done = std::min(1.0, static_cast<double>(looks) / expectedLooks);
        percent->store(percentFrom + static_cast<int>((percentTo - percentFrom) * done));
    }

    // The first reason found is kept: later calls return true at once without looking again, so
    // the verdict cannot change from, say, cancelled to too slow while the check unwinds. When
    // several reasons hold at the same look, cancelling wins over time and time over memory.
    bool stopped()
    {
        if (stop != Verdict::Fits) return true;
        if (cancel != nullptr && cancel->load())
            stop = Verdict::Cancelled;
        else if (Clock::now() > deadline)
            stop = Verdict::TooSlow;
        else if (sqlite3_memory_used() > memoryCeiling)
            stop = Verdict::TooMuchMemory;
        return stop != Verdict::Fits;
    }
};

// Called by SQLite from within a running statement. A non-zero answer makes that statement fail as
// interrupted, and query() then asks the Watch for the real reason.
int onProgress(void* watch)
{
    auto* w = static_cast<Watch*>(watch);
    w->look();
    return w->stopped() ? 1 : 0;
}

// The most characters of a field of Stations or DbInfo: a flag string
// holds one per station or channel of the switcher.
int configurationLongest(const QString& field)
{
    return Schema::isMemo(field) ? kLongestFlags : Schema::textSize(field);
}

// Owns one prepared statement and finalizes it on every way out of a scope, early returns
// included. Finalizing null does nothing, so a statement that was never prepared needs no special
// case. Copying is barred because two owners would finalize the same handle.
class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt** out() { return &m_stmt; }
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// The text is asked for before its length, because sqlite3_column_text may convert the value to
// UTF-8 and the byte count has to be that of the converted text. The result is a copy, so it
// outlives the next step of the statement. NULL comes back as an empty string, which callers
// cannot tell from empty text.
QString columnText(sqlite3_stmt* s, int column)
{
    const auto* text = sqlite3_column_text(s, column);
    if (text == nullptr) return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(text), sqlite3_column_bytes(s, column));
}

// Holds the state of one check: the limits, the watch, the connection and the outcome being built.
// The bool methods return true to go on; on a refusal they put the reason into m_out and return
// false, so check() can chain them with || and simply return m_out. SQLite keeps a pointer to
// m_watch, which is one more reason why a Checker must not be copied or moved.
class Checker {
public:
    // The clock starts here, not in check(), so copying and checking share one time allowance.
    // Pointers into `control` are kept, so it has to outlive the Checker; it may be null.
    Checker(const Limits& limits, ConfigurationCheck::Control* control) : m_limits(limits), m_control(control)
    {
        m_watch.deadline = Clock::now() + limits.time;
        m_watch.memoryCeiling = sqlite3_memory_used() + limits.memoryBytes;
        m_watch.cancel = control != nullptr ? &control->cancel : nullptr;
        m_watch.percent = control != nullptr ? &control->percent : nullptr;
    }
    // Also releases the handle that a failed open can leave behind; closing null does nothing.
    ~Checker() { sqlite3_close_v2(m_db); }
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    Outcome copy(const QString& from, const QString& to);
    Outcome check(const QString& path);

private:
    // Done also covers a row handler that stopped early. After Failed the outcome is already
    // filled in. After TooBig it is not: the caller has to call refuse(), as only it knows which
    // value was being read.
    enum class Ran { Done, TooBig, Failed };

    bool sizeFits(const QFileInfo& fi);
    bool open(const QString& path);
    bool plainTablesOnly();
    bool tableHas(const char* table, const QStringList& fields);
    bool oneInfoRow();
    // `longestOf` gives a field's most characters, 0 for a number field.
    bool fieldsFit(const char* table, const QStringList& fields, int first, int last,
                   const std::function<int(const QString&)>& longestOf);
    bool hasTable(const char* table, bool* has);
    bool salvosFit();
    bool readShape();

    // Runs `sql`, handing each row to `row` (which returns false to stop).
    // On failure the outcome says why, except for a value too long to load,
    // which the caller names.
    Ran query(const QString& sql, const std::function<bool(sqlite3_stmt*)>& row = {});
    bool refuse(Verdict verdict, const QString& problem);
    bool stoppedByLimit();
    QString memoryProblem() const;
    void setPercent(int percent)
    {
        if (m_control != nullptr) m_control->percent.store(percent);
    }

    Limits m_limits;
    ConfigurationCheck::Control* m_control;
    Watch m_watch;
    sqlite3* m_db = nullptr;
    Outcome m_out;
};

// Returns false so that a test can end with "return refuse(...)". In this class Unsafe goes with
// sizes beyond the bounds, values of the wrong kind and schema objects that compute or run
// something; Foreign goes with a damaged database or one that lacks the tables, fields or rows of
// a configuration.
bool Checker::refuse(Verdict verdict, const QString& problem)
{
    m_out.verdict = verdict;
    m_out.problem = problem;
    return false;
}

// True when a limit ended the check, or it was cancelled; the outcome then
// says which.
bool Checker::stoppedByLimit()
{
    // Asks the Watch afresh, so it also notices a limit passed outside SQLite, as during the copy.
    if (!m_watch.stopped()) return false;
    switch (m_watch.stop) {
    case Verdict::TooSlow: refuse(Verdict::TooSlow, ConfigurationCheck::tooSlowProblem(m_limits)); break;
    case Verdict::TooMuchMemory: refuse(Verdict::TooMuchMemory, memoryProblem()); break;
    // Only Cancelled can arrive here, since stopped() returned true and the other two reasons have
    // cases of their own.
    default: refuse(Verdict::Cancelled, QStringLiteral("the check was cancelled")); break;
    }
    return true;
}

QString Checker::memoryProblem() const
{
    return QStringLiteral("checking it needed more memory than any configuration does (more than %1)")
        .arg(sizeText(m_limits.memoryBytes));
}

// Comes before the file is opened, so an oversized file is turned down without reading its
// content. copy() applies it to the source, and check() applies it again to the copy.
bool Checker::sizeFits(const QFileInfo& fi)
{
    if (!fi.exists()) return refuse(Verdict::NotDatabase, QStringLiteral("the file does not exist"));
    if (!fi.isFile()) return refuse(Verdict::NotDatabase, QStringLiteral("it is not a file"));
    if (fi.size() > m_limits.fileBytes) {
        return refuse(Verdict::Unsafe, QStringLiteral("it is %1, far larger than any configuration (at most "
                                                      "%2)")
                                           .arg(sizeText(fi.size()), sizeText(m_limits.fileBytes)));
    }
    return true;
}

// The source is read with plain file calls only; SQLite gets to see nothing but the copy. The file
// at `to` is overwritten if it exists and is left in place whatever the outcome, so removing it is
// up to the caller.
Outcome Checker::copy(const QString& from, const QString& to)
{
    m_out = {};
    if (!sizeFits(QFileInfo(from))) return m_out;
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly)) {
        refuse(Verdict::NotDatabase, QStringLiteral("it cannot be read (%1)").arg(in.errorString()));
        return m_out;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        refuse(Verdict::NotDatabase,
               QStringLiteral("it cannot be copied to %1 (%2)").arg(to, out.errorString()));
        return m_out;
    }
    // At least 1, because the percentage below divides by it and an empty file has size 0.
    const qint64 size = std::max<qint64>(in.size(), 1);
    qint64 done = 0;
    // Read up to the limit only: a file that grows meanwhile is not followed.
    while (done <= m_limits.fileBytes) {
        if (stoppedByLimit()) return m_out;
        const QByteArray chunk = in.read(kCopyChunk);
        if (chunk.isEmpty()) break;
        if (out.write(chunk) != chunk.size()) {
            refuse(Verdict::NotDatabase,
                   QStringLiteral("it cannot be copied to %1 (%2)").arg(to, out.errorString()));
            return m_out;
        }
        // The loop runs once more when `done` equals the limit, which tells a file of just that
        // size from a longer one. With a limit of 3 MB, three full chunks make `done` 3 MB; an
        // empty fourth read means the file fits, any further byte takes `done` past the limit and
        // the file is refused below.
        done += chunk.size();
        // The copy has the range from 0 to 20 of the progress: 5 MB of 10 MB gives 5 * 20 / 10 =
        // 10. The smaller of `done` and `size` is used because a file that grew since `size` was
        // read would otherwise go past 20.
        setPercent(static_cast<int>(std::min<qint64>(done, size) * 20 / size));
    }
    if (done > m_limits.fileBytes) {
        refuse(Verdict::Unsafe, QStringLiteral("it is larger than any configuration (at most %1)")
                                    .arg(sizeText(m_limits.fileBytes)));
        return m_out;
    }
    // Flushes what QFile still buffers. SQLite opens the copy by its path and would otherwise miss
    // the end of it.
    out.close();
    return check(to);
}

// Opens the file and puts all restrictions in place before anything is read from its tables. The
// path goes through QUrl so that characters such as "?" or "#" in a file name are encoded and
// cannot be taken for the start of the URI's parameters.
bool Checker::open(const QString& path)
{
    // Immutable: SQLite takes no lock, reads no journal and writes nothing
    // beside the file, so a crafted file stays as it is to the byte.
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() +
                           QByteArrayLiteral("?mode=ro&immutable=1");
    // NOMUTEX leaves out SQLite's own locking of the connection, so this connection must stay with
    // one thread at a time.
    const int rc = sqlite3_open_v2(uri.constData(), &m_db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    // A good result here does not yet mean the file is a database: SQLite reads the header only
    // when a statement needs it, so a file of another kind is refused later, by query(). On
    // failure the handle may be null, when memory ran out, and then the text has to come from the
    // code alone.
    if (rc != SQLITE_OK) {
        return refuse(Verdict::NotDatabase,
                      QStringLiteral("it cannot be opened (%1)")
                          .arg(QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc))));
    }
    sqlite3_progress_handler(m_db, kInstructionsPerLook, onProgress, &m_watch);
    // A longer value makes the statement fail with SQLITE_TOOBIG, which query() hands to its
    // caller as Ran::TooBig.
    sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, kLongestValue);
    sqlite3_limit(m_db, SQLITE_LIMIT_ATTACHED, 0);
    // Nothing stored in the file may run, even where a query would reach it.
    int ignored = 0;
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &ignored);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &ignored);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
    // Temporary tables in memory (a sort of a crafted table would otherwise
    // grow a file in the temporary folder), under the memory watch.
    const QString pragmas = QStringLiteral(
                                "PRAGMA temp_store = MEMORY; PRAGMA cache_size = -2048; "
                                "PRAGMA temp.max_page_count = %1")
                                .arg(m_limits.memoryBytes / 4096);
    // The page limit takes a page as 4096 bytes: an allowance of 64 MB gives 67108864 / 4096 =
    // 16384 pages. Temporary data beyond it fails with SQLITE_FULL, which query() reports as too
    // much memory. The negative cache size counts in KiB, so the cache is held to about 2 MB.
    return query(pragmas) == Ran::Done;
}

Checker::Ran Checker::query(const QString& sql, const std::function<bool(sqlite3_stmt*)>& row)
{
    // A short statement can finish before the progress handler is called even once, so the limits
    // are also looked at between queries.
    if (stoppedByLimit()) return Ran::Failed;
    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* end = tail + text.size();
    while (tail < end && *tail != '\0') {
        Statement s;
        // Prepare compiles the first statement only and moves `tail` to what follows it, which is
        // what carries the loop forward. A remainder of blanks gives SQLITE_OK with a null
        // statement, hence the test below.
        int rc = sqlite3_prepare_v2(m_db, tail, static_cast<int>(end - tail), s.out(), &tail);
        if (rc == SQLITE_OK && s.get() != nullptr) {
            while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
                if (row && !row(s.get())) return Ran::Done;
            }
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        if (rc == SQLITE_OK) continue;
        // Has to come before the error code is read: a statement ended by onProgress() fails as
        // interrupted and would otherwise be reported as a database that cannot be read.
        if (stoppedByLimit()) return Ran::Failed;
        if (rc == SQLITE_TOOBIG) return Ran::TooBig;
        // SQLITE_FULL counts as memory because the connection is read-only and its temporary
        // tables are kept in memory.
        if (rc == SQLITE_NOMEM || rc == SQLITE_FULL) {
            refuse(Verdict::TooMuchMemory, memoryProblem());
            return Ran::Failed;
        }
        const QString why = QString::fromUtf8(sqlite3_errmsg(m_db));
        if (rc == SQLITE_NOTADB)
            refuse(Verdict::NotDatabase, QStringLiteral("it is not a database (%1)").arg(why));
        else if (rc == SQLITE_CORRUPT)
            refuse(Verdict::Foreign, QStringLiteral("the database is damaged (%1)").arg(why));
        else
            refuse(Verdict::Foreign, QStringLiteral("it cannot be read (%1)").arg(why));
        return Ran::Failed;
    }
    return Ran::Done;
}

// Views, triggers and virtual tables run code of the file's own when they
// are read or written, computed fields compute: a configuration has none.
bool Checker::plainTablesOnly()
{
    QString problem;
    const Ran ran =
        query(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_schema"), [&](sqlite3_stmt* s) {
            const QString type = columnText(s, 0);
            const QString name = columnText(s, 1);
            // Blanks and line breaks are reduced to single spaces, so that "create  virtual"
            // spread over two lines still matches the prefix below.
            const QString sql = columnText(s, 3).simplified();
            if (type == QLatin1String("view")) {
                problem = QStringLiteral("it holds a view, \"%1\"").arg(name);
            } else if (type == QLatin1String("trigger")) {
                problem = QStringLiteral("it holds a trigger, \"%1\" on %2").arg(name, columnText(s, 2));
            } else if (type == QLatin1String("table") &&
                       sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive)) {
                problem = QStringLiteral("its table \"%1\" is a virtual table").arg(name);
            }
            // Stops at the first object that does not belong; only that one is named in the
            // message.
            return problem.isEmpty();
        });
    if (ran != Ran::Done)
        return ran == Ran::TooBig ? refuse(Verdict::Unsafe, QStringLiteral("its schema is too large"))
                                  : false;
    if (!problem.isEmpty())
        return refuse(Verdict::Unsafe, problem + QStringLiteral("; a configuration holds plain tables only"));
    return true;
}

// Checks that `table` exists with at least the given `fields`. Further stored fields are accepted,
// but a computed one is refused even if it is not in the list. The name goes into the SQL as it
// is, so it must be a constant of the program and not text from a file.
bool Checker::tableHas(const char* table, const QStringList& fields)
{
    QSet<QString> have;
    QString computed;
    // table_xinfo marks computed fields: 2 and 3 are generated columns.
    const Ran ran =
        query(QStringLiteral("PRAGMA table_xinfo(%1)").arg(QLatin1String(table)), [&](sqlite3_stmt* s) {
            const QString name = columnText(s, 1);
            // SQLite ignores case in field names, so both sides are compared in lower case.
            have.insert(name.toLower());
            if (sqlite3_column_int(s, 6) != 0 && computed.isEmpty()) computed = name;
            return true;
        });
    if (ran != Ran::Done)
        return ran == Ran::TooBig ? refuse(Verdict::Unsafe, QStringLiteral("its schema is too large"))
                                  : false;
    const QString name = QLatin1String(table);
    if (have.isEmpty()) return refuse(Verdict::Foreign, QStringLiteral("it has no table ") + name);
    if (!computed.isEmpty()) {
        return refuse(Verdict::Unsafe,
                      QStringLiteral("its field \"%1\" of %2 is computed; a configuration holds "
                                     "stored values only")
                          .arg(computed, name));
    }
    for (const QString& f : fields) {
        if (!have.contains(f.toLower()))
            return refuse(Verdict::Foreign, QStringLiteral("its table %1 has no field \"%2\"").arg(name, f));
    }
    return true;
}

// readShape() reads a single row of DbInfo and relies on this test having passed.
bool Checker::oneInfoRow()
{
    int rows = -1;
    const Ran ran = query(QStringLiteral("SELECT count(*) FROM DbInfo"), [&](sqlite3_stmt* s) {
        rows = sqlite3_column_int(s, 0);
        return false;
    });
    if (ran != Ran::Done) return false;
    if (rows != 1)
        return refuse(Verdict::Foreign, QStringLiteral("its table DbInfo does not hold exactly one row"));
    return true;
}

// Every text within its size, every flag string within the stations and
// channels the switcher has, every number a number: one query per field,
// each of which loads that field alone.
bool Checker::fieldsFit(const char* table, const QStringList& fields, int first, int last,
                        const std::function<int(const QString&)>& longestOf)
{
    const QString name = QLatin1String(table);
    const QString row =
        name == QLatin1String("Stations") ? QStringLiteral("StationNum") : QStringLiteral("rowid");
    // One pass over the table finds whether any field is out of bounds; only
    // then does a pass per field find which, for the message.
    QStringList outOfBounds;
    for (const QString& f : fields) {
        // A NULL passes either way: its length is NULL, which does not satisfy the comparison, and
        // 'null' is among the types allowed for numbers. A fraction such as 2.5, a text or a blob
        // in a number field does not pass.
        const int longest = longestOf(f);
        outOfBounds << (longest > 0
                            ? QStringLiteral("length(%1) > %2").arg(Schema::quoted(f)).arg(longest)
                            : QStringLiteral("typeof(%1) NOT IN ('integer', 'null')").arg(Schema::quoted(f)));
    }
    int rows = 0;
    if (query(QStringLiteral("SELECT count(*) FROM %1").arg(name), [&](sqlite3_stmt* s) {
            rows = sqlite3_column_int(s, 0);
            return false;
        }) != Ran::Done)
        return false;
    // SQLite runs about four instructions for each condition of each row.
    m_watch.looks = 0;
    // For 256 rows and 100 fields this gives 256 * (400 + 8) / 1000, about 104 looks. It only
    // steers the progress; a wrong estimate does not affect the verdict.
    m_watch.expectedLooks = static_cast<double>(rows) * (4.0 * fields.size() + 8) / kInstructionsPerLook;
    m_watch.percentFrom = first;
    m_watch.percentTo = last;
    bool any = false;
    const Ran all = query(QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 1")
                              .arg(name, outOfBounds.join(QStringLiteral(" OR "))),
                          [&](sqlite3_stmt*) {
                              any = true;
                              return false;
                          });
    // Without this, look() would go on moving the percentage during the queries that follow.
    m_watch.expectedLooks = 0;
    // A failed query has filled in the outcome already. A value too long to load goes on to the
    // pass per field, just like a hit, because this combined query cannot tell which field it was
    // in.
    if (all == Ran::Failed) return false;
    if (all == Ran::Done && !any) return true;
    for (int i = 0; i < fields.size(); ++i) {
        // Starts again from `first`, as the combined pass has already moved the figure on. Between
        // 55 and 94, field 50 of 100 gives 55 + 39 * 50 / 100 = 74.
        setPercent(first + (last - first) * i / std::max<qsizetype>(fields.size(), 1));
        const QString& f = fields[i];
        const QString q = Schema::quoted(f);
        const int longest = longestOf(f);
        QString found;
        int length = 0;
        Ran ran = Ran::Done;
        if (longest > 0) {
            ran = query(QStringLiteral("SELECT %1, length(%2) FROM %3 WHERE length(%2) > %4 LIMIT 1")
                            .arg(row, q, name)
                            .arg(longest),
                        [&](sqlite3_stmt* s) {
                            found = columnText(s, 0);
                            length = sqlite3_column_int(s, 1);
                            return false;
                        });
            if (ran == Ran::Done && !found.isEmpty()) {
                return refuse(Verdict::Unsafe,
                              QStringLiteral("its field \"%1\" holds %2 characters in row %3 of %4, where at "
                                             "most %5 can be carried")
                                  .arg(f)
                                  .arg(length)
                                  .arg(found, name)
                                  .arg(longest));
            }
        } else {
            // typeof() reads no value, however long.
            ran =
                query(QStringLiteral("SELECT %1 FROM %2 WHERE typeof(%3) NOT IN ('integer', 'null') LIMIT 1")
                          .arg(row, name, q),
                      [&](sqlite3_stmt* s) {
                          found = columnText(s, 0);
                          // An empty `found` means "no such row" below, so a row whose StationNum
                          // is NULL needs some text to be reported at all.
                          if (found.isEmpty()) found = QStringLiteral("?");
                          return false;
                      });
            if (ran == Ran::Done && !found.isEmpty()) {
                return refuse(
                    Verdict::Unsafe,
                    QStringLiteral("its field \"%1\" holds something other than a whole number in row "
                                   "%2 of %3")
                        .arg(f, found, name));
            }
        }
        // The value was longer than kLongestValue, so neither its length nor its row could be
        // read; the message names the field and the table only.
        if (ran == Ran::TooBig) {
            QString problem = QStringLiteral("its field \"%1\" holds a value of more than %2 in %3")
                                  .arg(f, sizeText(kLongestValue), name);
            if (longest > 0)
                problem += QStringLiteral(", where at most %1 characters can be carried").arg(longest);
            return refuse(Verdict::Unsafe, problem);
        }
        if (ran == Ran::Failed) return false;
    }
    return true;
}

// The return value tells whether the query ran, `has` whether the table is there; `has` means
// something only when true is returned.
bool Checker::hasTable(const char* table, bool* has)
{
    *has = false;
    return query(QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = '%1'")
                     .arg(QLatin1String(table)),
                 [&](sqlite3_stmt*) {
                     *has = true;
                     return false;
                 }) == Ran::Done;
}

// The salvos a configuration may hold (a configuration made before salvos
// were kept has no table of them, and fits all the same): no more than the
// program keeps, each field within its size (fieldsFit first), flag strings
// of "0" and "1" only, names the program could have given, none twice.
bool Checker::salvosFit()
{
    bool has = false;
    if (!hasTable(SalvoTable::kTable, &has)) return false;
    if (!has) return true;
    // The fields are tested for size first, so the queries below load only values of bounded
    // length. This step takes the progress from 94 to 97.
    if (!tableHas(SalvoTable::kTable, SalvoTable::fields()) ||
        !fieldsFit(SalvoTable::kTable, SalvoTable::fields(), 94, 97, SalvoTable::longest))
        return false;
    int rows = 0;
    if (query(QStringLiteral("SELECT count(*) FROM Salvos"), [&](sqlite3_stmt* s) {
            rows = sqlite3_column_int(s, 0);
            return false;
        }) != Ran::Done)
        return false;
    // The count is tested before the names are gone through one by one and grouped.
    if (rows > SalvoRules::kMaxSalvos) {
        return refuse(Verdict::Unsafe, QStringLiteral("it holds %1 salvos, where at most %2 are kept")
                                           .arg(rows)
                                           .arg(SalvoRules::kMaxSalvos));
    }
    QString problem;
    // The pattern '*[^01]*' matches a text with at least one character other than 0 and 1: "0110"
    // and the empty string pass, "01x" is caught. The types are tested as well, so a NULL name is
    // caught here, whereas a NULL note is allowed.
    const QString notText = QStringLiteral(
        "typeof(Name) <> 'text' OR typeof(Outputs) <> 'text' OR typeof(Modes) <> 'text' OR "
        "typeof(Crosspoints) <> 'text' OR typeof(Notes) NOT IN ('text', 'null') OR Outputs GLOB '*[^01]*' OR "
        "Modes GLOB '*[^01]*' OR Crosspoints GLOB '*[^01]*'");
    Ran ran =
        query(QStringLiteral("SELECT rowid FROM Salvos WHERE %1 LIMIT 1").arg(notText), [&](sqlite3_stmt* s) {
            problem = QStringLiteral(
                          "its salvo in row %1 of Salvos holds something other than a name, a note and "
                          "flag strings of 0 and 1")
                          .arg(sqlite3_column_int64(s, 0));
            return false;
        });
    // Each further query runs only while no problem was found, so the first one is the one
    // reported. The names can be read as text here because the query above has ruled out other
    // types.
    if (ran == Ran::Done && problem.isEmpty()) {
        ran = query(QStringLiteral("SELECT Name FROM Salvos"), [&](sqlite3_stmt* s) {
            const QString name = columnText(s, 0);
            const QString why = SalvoRules::nameProblem(name);
            if (!why.isEmpty())
                problem = QStringLiteral("its salvo \"%1\" cannot be named so (%2)").arg(name, why);
            return problem.isEmpty();
        });
    }
    if (ran == Ran::Done && problem.isEmpty()) {
        // NOCASE makes "Evening" and "EVENING" the same name; it folds the letters A to Z only, so
        // names that differ in the case of an accented letter count as two.
        ran = query(QStringLiteral("SELECT Name FROM Salvos GROUP BY Name COLLATE NOCASE HAVING count(*) > 1 "
                                   "LIMIT 1"),
                    [&](sqlite3_stmt* s) {
                        problem =
                            QStringLiteral("it holds the salvo \"%1\" more than once").arg(columnText(s, 0));
                        return false;
                    });
    }
    if (ran != Ran::Done) return false;
    if (!problem.isEmpty()) return refuse(Verdict::Foreign, problem);
    return true;
}

// Fills in the shape the caller receives. The counts stand in the order of countFields(), so the
// two lists can be matched by index, and the stations are in ascending order. A NULL, which
// fieldsFit() lets through, is read as 0.
bool Checker::readShape()
{
    QStringList fields;
    for (const char* c : ConfigurationCheck::countFields()) fields << Schema::quoted(QString::fromLatin1(c));
    Ran ran = query(QStringLiteral("SELECT %1 FROM DbInfo").arg(fields.join(QLatin1Char(','))),
                    [&](sqlite3_stmt* s) {
                        for (int i = 0; i < fields.size(); ++i)
                            m_out.shape.counts << sqlite3_column_int(s, i);
                        return false;
                    });
    if (ran == Ran::Done)
        ran = query(QStringLiteral("SELECT StationNum FROM Stations ORDER BY StationNum"),
                    [&](sqlite3_stmt* s) {
                        m_out.shape.stations << sqlite3_column_int(s, 0);
                        return true;
                    });
    return ran == Ran::Done;
}

// Each test may rely on those before it: objects that run code are ruled out before the tables are
// read, damage before the fields are measured, missing fields before they are queried. Starting at
// 25 leaves the range below to copy().
Outcome Checker::check(const QString& path)
{
    m_out = {};
    if (!sizeFits(QFileInfo(path)) || !open(path) || !plainTablesOnly()) return m_out;
    setPercent(25);
    QString quick;
    // quick_check gives a single row "ok" or one row per problem. The first row is enough to
    // decide, and it goes into the message.
    const Ran ran = query(QStringLiteral("PRAGMA quick_check"), [&](sqlite3_stmt* s) {
        quick = columnText(s, 0);
        return false;
    });
    if (ran != Ran::Done) return m_out;
    if (quick != QLatin1String("ok")) {
        refuse(Verdict::Foreign, QStringLiteral("the database is damaged (") + quick + QLatin1Char(')'));
        return m_out;
    }
    setPercent(45);
    if (!tableHas("DbInfo", Schema::dbInfoFields()) || !tableHas("Stations", Schema::stationFields()) ||
        !oneInfoRow() || !fieldsFit("DbInfo", Schema::dbInfoFields(), 50, 55, configurationLongest) ||
        !fieldsFit("Stations", Schema::stationFields(), 55, 94, configurationLongest) || !salvosFit() ||
        !readShape())
        return m_out;
    // A cancel or a passed deadline that no query noticed any more still counts, so a cancelled
    // check does not end as Fits.
    if (stoppedByLimit()) return m_out;
    setPercent(100);
    m_out.verdict = Verdict::Fits;
    return m_out;
}

}  // namespace

namespace ConfigurationCheck {

// The order matters: readShape() puts the values into shape.counts in this same order, so a change
// here changes what each index means.
const QList<const char*>& countFields()
{
    static const QList<const char*> fields = {"StationCount", "ChannelCount", "LabelCount", "InCount",
                                              "OutCount",     "ButtonCount",  "ChkBoxCount"};
    return fields;
}

QString tooSlowProblem(const Limits& limits)
{
    return QStringLiteral(
               "it took too long to check (more than %1); a configuration is checked in a fraction of "
               "that")
        .arg(seconds(limits.time));
}

// The Checker lives until the outcome has been copied out; its destructor then closes the
// connection, so the file is no longer held open when the caller gets the result.
Outcome run(const QString& path, const Limits& limits, Control* control)
{
    return Checker(limits, control).check(path);
}

// The time in `limits` covers the copying and the checking together, so a slow source leaves less
// of it for the check.
Outcome copyAndRun(const QString& path, const QString& copy, const Limits& limits, Control* control)
{
    return Checker(limits, control).copy(path, copy);
}

}  // namespace ConfigurationCheck
