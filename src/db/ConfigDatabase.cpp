#include "db/ConfigDatabase.h"

#include "core/AtomicFile.h"
#include "core/ErrorText.h"
#include "core/System.h"
#include "core/Ui.h"
#include "db/Backups.h"
#include "db/JournalMode.h"
#include "db/Log.h"
#include "db/SalvoTable.h"
#include "db/Schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

using AtomicFile::fileError;

bool writeAtomically(const QString& path, const QByteArray& bytes, DbError* error)
{
    return AtomicFile::write(path, bytes, error);
}

// Writes scratch bytes (the working copy) without waiting for the disk.
bool writeFile(const QString& path, const QByteArray& bytes, DbError* error)
{
    QFile out(path);
    errno = 0;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() ||
        !out.flush()) {
        *error = fileError(out, path);
        out.close();
        QFile::remove(path);
        return false;
    }
    return true;
}

bool isOrdinaryFile(const QString& path)
{
    const QFileInfo fi(path);
    return fi.exists() && fi.isFile() && !fi.isHidden();
}

// The working copy is scratch: a run that dies leaves it to be thrown away
// at the next start, and the master is replaced from it (and synced) at a
// normal exit. Waiting for the disk at every commit would only hold the
// event loop, for tens of milliseconds each time on a busy disk; commits stay
// atomic within the run all the same.
// The whole file (about half a megabyte) stays in the system's file cache
// anyway: a small page cache of SQLite's own saves that much memory in each
// connection and costs next to nothing in speed.
void setUpWorkingConnection(const SqlConnection& conn)
{
    QSqlQuery q(conn.database());
    q.exec(QStringLiteral("PRAGMA synchronous = OFF"));
    q.exec(QStringLiteral("PRAGMA cache_size = -128"));  // KiB
}

}  // namespace

ConfigDatabase::ConfigDatabase(QString appPath, ImageSource defaultImage)
    : m_appPath(std::move(appPath)), m_defaultImage(std::move(defaultImage))
{
}

ConfigDatabase::~ConfigDatabase()
{
    close();
    releaseWorkingCopy();
}

QString ConfigDatabase::masterPath() const { return m_appPath + QString::fromLatin1(Schema::kMasterName); }

QString ConfigDatabase::workingPath() const { return m_appPath + QString::fromLatin1(Schema::kWorkingName); }

bool ConfigDatabase::open(DbError* error)
{
    close();
    releaseWorkingCopy();
    DbError err;
    // A working copy still here is the only copy of a run that did not end
    // in order: settled (kept or found the same as the master) before
    // anything replaces it.
    m_left = LeftWorkingCopy::settle(masterPath(), workingPath());
    if (m_left.kind == LeftWorkingCopy::Outcome::Kind::Failed) {
        *error = {m_left.error.number ? m_left.error.number : 75,
                  QStringLiteral("The working copy left by a run that ended abnormally could not be kept (") +
                      m_left.error.description + QStringLiteral("): ") + workingPath()};
        return false;
    }
    const bool firstRun = !isOrdinaryFile(masterPath());
    // The master is copied as one file: a -wal or hot -journal another tool
    // left beside it is played into it first, and a master in WAL mode is set
    // back to the rollback journal, or refused with the reason.
    if (!firstRun && !JournalMode::normalise(masterPath(), &err)) {
        *error = err;
        return false;
    }
    // The image is held only while it is written: it is the size of the file.
    const QByteArray image = firstRun && m_defaultImage ? m_defaultImage() : QByteArray();
    const bool fromImage = !image.isEmpty();
    if (fromImage && QFile::exists(masterPath()) && !QFile::remove(masterPath())) {
        // Whatever stands where the master goes (a folder) cannot be replaced.
        *error = {75, QStringLiteral("Path/File access error: ") + masterPath()};
        return false;
    }
    if (firstRun && !fromImage && !CreateConfigDatabase(masterPath(), &err)) {
        *error = err;
        return false;
    }
    if (QFile::exists(workingPath()) && !QFile::remove(workingPath())) {
        *error = {75, QStringLiteral("Path/File access error: ") + workingPath()};
        return false;
    }
    // A run killed inside a commit also leaves SQLite's journal of the working
    // copy. It must go with it: opening the fresh copy made below would play
    // the dead run's pages back into it, and the next exit would store them.
    for (const char* side : {"-journal", "-wal", "-shm"}) {
        const QString path = workingPath() + QLatin1String(side);
        if (QFile::exists(path) && !QFile::remove(path)) {
            *error = {75, QStringLiteral("Path/File access error: ") + path};
            return false;
        }
    }
    if (fromImage) {
        if (!writeFile(workingPath(), image, error)) return false;
        startMasterWrite(image);
    } else {
        QFile master(masterPath());
        errno = 0;
        if (!master.copy(workingPath())) {
            *error = fileError(master, workingPath());
            return false;
        }
        // The copy keeps the master's mode: a read-only master would make
        // every write of the run fail. The working copy is the program's own.
        QFile working(workingPath());
        if (!working.setPermissions(working.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadUser | QFileDevice::WriteUser)) {
            *error = fileError(working, workingPath());
            return false;
        }
    }
    if (!takeWorkingCopy(error)) return false;
    m_conn = std::make_unique<SqlConnection>(workingPath(), SqlConnection::Mode::ExistingOnly);
    if (!m_conn->open(error)) {
        m_conn.reset();
        releaseWorkingCopy();
        return false;
    }
    setUpWorkingConnection(*m_conn);
    // A configuration made before salvos were kept gets their table.
    if (!SalvoTable::ensure(m_conn->database(), error)) {
        close();
        releaseWorkingCopy();
        return false;
    }
    m_stations = std::make_unique<SqlTableCursor>(m_conn->database(), QStringLiteral("Stations"),
                                                  QStringLiteral("StationNum"));
    m_dbInfo = std::make_unique<SqlTableCursor>(m_conn->database(), QStringLiteral("DbInfo"));
    if (!m_stations->open(error) || !m_dbInfo->open(error)) {
        close();
        releaseWorkingCopy();
        return false;
    }
    {
        QSqlQuery q(m_conn->database());
        if (q.exec(QStringLiteral("SELECT count(*) FROM Stations")) && q.next())
            m_identity.stationRows = q.value(0).toInt();
        if (q.exec(QStringLiteral("SELECT count(*) FROM DbInfo")) && q.next())
            m_identity.dbInfoRows = q.value(0).toInt();
    }
    m_stations->moveLast();
    m_stations->moveFirst();
    m_dbInfo->moveLast();
    m_dbInfo->moveFirst();
    qCDebug(lcDb).noquote() << "opened" << masterPath() << (firstRun ? "(new)" : "") << "working copy"
                            << workingPath() << m_identity.stationRows << "stations";
    return true;
}

void ConfigDatabase::close()
{
    if (m_conn) qCDebug(lcDb).noquote() << "closed" << workingPath();
    m_stations.reset();
    m_dbInfo.reset();
    m_conn.reset();
    finishMasterWrite();
}

void ConfigDatabase::startMasterWrite(QByteArray image)
{
    m_masterWriter = std::thread([path = masterPath(), bytes = std::move(image), hook = m_beforeMasterWrite] {
        if (hook) hook();
        DbError ignored;  // the copy-back at shutdown writes the master again
        writeAtomically(path, bytes, &ignored);
    });
}

void ConfigDatabase::finishMasterWrite()
{
    if (m_masterWriter.joinable()) m_masterWriter.join();
}

QSqlDatabase ConfigDatabase::connection() const { return m_conn ? m_conn->database() : QSqlDatabase(); }

std::unique_ptr<SqlConnection> ConfigDatabase::openSecondConnection(DbError* error) const
{
    if (!isOpen()) {
        if (error) *error = {75, QStringLiteral("No configuration database is open")};
        return nullptr;
    }
    if (const QString problem = workingCopyProblem(); !problem.isEmpty()) {
        if (error) *error = {75, problem};
        return nullptr;
    }
    auto conn = std::make_unique<SqlConnection>(workingPath(), SqlConnection::Mode::ExistingOnly);
    if (!conn->open(error)) return nullptr;
    setUpWorkingConnection(*conn);
    return conn;
}

ConfigDatabase::SaveResult ConfigDatabase::saveBack()
{
    SaveResult r;
    if (m_identity.fd < 0) {  // never opened: nothing to save
        close();
        // The copy of a master that could not be opened holds nothing of
        // this run.
        if (QFileInfo(workingPath()).isFile() && AtomicFile::sameContent(workingPath(), masterPath()))
            QFile::remove(workingPath());
        return r;
    }
    // The file at the working copy's name must be the one this run made;
    // anything else (a fresh file in its place, none at all) is never
    // copied over the master, nor deleted, nor made again.
    r.refusal = workingCopyProblem();
    if (r.refusal.isEmpty()) {
        close();
        r.refusal = soundnessProblem();
    }
    if (!r.refusal.isEmpty()) {
        qCDebug(lcDb).noquote() << "working copy not saved back:" << r.refusal;
        const bool ours = workingCopyProblem().isEmpty();
        r.recoveryPath = keepRunChanges(&r.error);
        close();
        releaseWorkingCopy();
        // The run's own copy, refused as unsound, is among the backups now;
        // a file that is not the run's is left where it is, untouched.
        if (ours && !r.recoveryPath.isEmpty()) QFile::remove(workingPath());
        return r;
    }
    // The copy that becomes the master carries the master's own header
    // bytes where the run put its mark. A run that changed nothing leaves
    // the master as it is.
    const AtomicFile::Patch patch{LeftWorkingCopy::kMarkOffset, m_identity.masterMark};
    releaseWorkingCopy();
    if (QFileInfo(masterPath()).isFile() && AtomicFile::sameContent(workingPath(), masterPath(), patch)) {
        r.saved = QFile::remove(workingPath()) || !QFile::exists(workingPath());
        qCDebug(lcDb).noquote() << "nothing changed: the master" << masterPath() << "is left as it was";
        return r;
    }

    // The master about to be replaced is kept among the backups. A backup
    // that cannot be written does not hold up the exit: the run's work is
    // the newer configuration and is saved all the same.
    DbError notKept;
    if (QFileInfo(masterPath()).isFile())
        Backups::besideMaster(masterPath()).keep(masterPath(), Backups::Reason::Exit, &notKept);

    if (AtomicFile::copy(workingPath(), masterPath(), &r.error, patch)) {
        r.saved = true;
        QFile::remove(workingPath());
        qCDebug(lcDb).noquote() << "saved back to" << masterPath();
        return r;
    }
    // The master could not be replaced: the working copy holds the only copy
    // of this run's edits. Keep it under a name the next start leaves alone.
    qCDebug(lcDb).noquote() << "the master" << masterPath()
                            << "could not be replaced:" << r.error.description;
    r.recoveryPath = keepUnsaved(
        [&](const QString& path, DbError* e) { return AtomicFile::copy(workingPath(), path, e, patch); });
    if (!r.recoveryPath.isEmpty()) QFile::remove(workingPath());
    return r;
}

bool ConfigDatabase::takeWorkingCopy(DbError* error)
{
    releaseWorkingCopy();
    const QByteArray path = QFile::encodeName(workingPath());
    m_identity.masterMark = LeftWorkingCopy::markOf(workingPath());
    // A file that is not an SQLite database gets no mark; opening it fails.
    if (!m_identity.masterMark.isEmpty()) {
        QByteArray mark(LeftWorkingCopy::kMarkSize, '\0');
        do {
            const quint32 v = QRandomGenerator::system()->generate();
            for (int i = 0; i < mark.size(); ++i) mark[i] = static_cast<char>((v >> (8 * (3 - i))) & 0xff);
        } while (mark == m_identity.masterMark || mark == QByteArray(LeftWorkingCopy::kMarkSize, '\0'));
        const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        const bool written = fd >= 0 && ::pwrite(fd, mark.constData(), static_cast<size_t>(mark.size()),
                                                 LeftWorkingCopy::kMarkOffset) == mark.size();
        const int saved = errno;
        if (fd >= 0) ::close(fd);
        if (!written) {
            *error = {saved,
                      workingPath() + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(saved))};
            return false;
        }
        m_identity.mark = mark;
    }
    m_identity.fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st = {};
    if (m_identity.fd < 0 || ::fstat(m_identity.fd, &st) != 0) {
        *error = {errno, workingPath() + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno))};
        releaseWorkingCopy();
        return false;
    }
    m_identity.device = static_cast<quint64>(st.st_dev);
    m_identity.inode = static_cast<quint64>(st.st_ino);
    return true;
}

void ConfigDatabase::releaseWorkingCopy()
{
    if (m_identity.fd >= 0) ::close(m_identity.fd);
    m_identity = Identity();
}

QString ConfigDatabase::workingCopyProblem() const
{
    if (m_identity.fd < 0) return {};
    const QString name = QDir::toNativeSeparators(workingPath());
    struct stat st = {};
    if (::stat(QFile::encodeName(workingPath()).constData(), &st) != 0)
        return QStringLiteral("the working copy %1 is gone").arg(name);
    if (static_cast<quint64>(st.st_dev) != m_identity.device ||
        static_cast<quint64>(st.st_ino) != m_identity.inode)
        return QStringLiteral("the file %1 is not the working copy this run made").arg(name);
    if (!m_identity.mark.isEmpty() && LeftWorkingCopy::markOf(workingPath()) != m_identity.mark)
        return QStringLiteral("the file %1 no longer holds the configuration this run opened").arg(name);
    return {};
}

QString ConfigDatabase::soundnessProblem() const
{
    QString problem;
    const QString name = QStringLiteral("orv-save-check-%1").arg(m_identity.fd);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(workingPath());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        const auto rows = [&](const char* table) {
            QSqlQuery q(db);
            return q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(QString::fromLatin1(table))) &&
                           q.next()
                       ? q.value(0).toInt()
                       : -1;
        };
        if (!db.open()) {
            problem = QStringLiteral("the working copy cannot be opened (%1)").arg(db.lastError().text());
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next())
                problem = QStringLiteral("the working copy is not a database (%1)").arg(q.lastError().text());
            else if (q.value(0).toString() != QLatin1String("ok"))
                problem = QStringLiteral("the working copy is damaged (%1)").arg(q.value(0).toString());
            q.finish();
            if (problem.isEmpty() && rows("Stations") != m_identity.stationRows)
                problem =
                    QStringLiteral("the working copy no longer holds the %1 station rows it was opened with")
                        .arg(m_identity.stationRows);
            if (problem.isEmpty() && rows("DbInfo") != m_identity.dbInfoRows)
                problem = QStringLiteral("the working copy no longer holds its DbInfo row");
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return problem;
}

QString ConfigDatabase::keepRunChanges(DbError* error) const
{
    // The open connection still reads the file the run made, even when its
    // name has gone or another file has taken it; without a connection the
    // descriptor held since the start reads it.
    const QString held = QStringLiteral("/proc/self/fd/%1").arg(m_identity.fd);
    const Backups::Writer write = [this, &held](const QString& path, DbError* e) {
        if (m_conn && m_conn->isOpen()) {
            QSqlQuery q(m_conn->database());
            q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(path);
            if (q.exec()) return true;
            *e = toDbError(q.lastError());
        }
        return m_identity.fd >= 0 && QFileInfo::exists(held) && AtomicFile::copy(held, path, e);
    };
    QString made;
    if (Backups::besideMaster(masterPath()).keepWritten(write, Backups::Reason::Unsaved, error, &made))
        return made;
    // The backups cannot take it: beside the master, or in the per-user
    // data folder.
    return keepUnsaved(write);
}

QString ConfigDatabase::keepUnsaved(const Backups::Writer& write) const
{
    // Under a name the next start leaves alone.
    const QString name = QStringLiteral("Tolk-unsaved-%1.mdb")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QStringList folders = {m_appPath};
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) folders << data + QStringLiteral("/Tolkctl/");
    for (const QString& folder : folders) {
        DbError ignored;
        const QString path = folder + name;
        if (QDir().mkpath(folder) && !QFile::exists(path) && write(path, &ignored)) return path;
        QFile::remove(path);
    }
    return {};
}

ConfigDatabase* ConfigDatabaseInUse(const SystemModel& m)
{
    // OpenConfigDatabase is the one place that sets the handle.
    return static_cast<ConfigDatabase*>(m.ConfigDb);
}

bool OpenConfigDatabase(System& sys, ConfigDatabase& db)
{
    DbError err;
    if (db.open(&err)) {
        sys.m.ConfigDb = &db;
        sys.m.StationsRs = &db.stations();
        sys.m.DbInfoRs = &db.dbInfo();
        return true;
    }
    sys.m.ConfigDb = nullptr;
    sys.m.StationsRs = nullptr;
    sys.m.DbInfoRs = nullptr;
    if (sys.ui) {
        sys.ui->showMessage(QStringLiteral("Database Error"), Ui::Icon::Critical,
                            ErrorText::errorLines(QStringLiteral("Error Opening Database File"), err.number,
                                                  err.description));
    }
    return false;
}

namespace {

void reportRefusedCopyBack(System& sys, const ConfigDatabase& db, const ConfigDatabase::SaveResult& r)
{
    QString text = QStringLiteral("The configuration was not saved to %1: %2.")
                       .arg(QDir::toNativeSeparators(db.masterPath()), r.refusal) +
                   ErrorText::CR + QStringLiteral("Tolk.mdb was left as it was.") + ErrorText::CR +
                   ErrorText::CR;
    if (!r.recoveryPath.isEmpty() && QFileInfo(r.recoveryPath).absolutePath() ==
                                         QDir::cleanPath(Backups::besideMaster(db.masterPath()).folder())) {
        text += QStringLiteral(
                    "The configuration of this run was kept as the backup %1; Restore Configuration can "
                    "bring it back.")
                    .arg(QDir::toNativeSeparators(r.recoveryPath));
    } else if (!r.recoveryPath.isEmpty()) {
        text += QStringLiteral("The configuration of this run was kept in %1; Open Configuration can use it.")
                    .arg(QDir::toNativeSeparators(r.recoveryPath));
    } else {
        text += ErrorText::errorLines(QStringLiteral("The changes of this run could not be kept"),
                                      r.error.number, r.error.description);
    }
    if (sys.ui != nullptr) sys.ui->showMessage(QStringLiteral("Database Error"), Ui::Icon::Critical, text);
}

}  // namespace

void SaveConfigDatabase(System& sys, ConfigDatabase& db)
{
    sys.m.StationsRs = nullptr;
    sys.m.DbInfoRs = nullptr;
    sys.m.ConfigDb = nullptr;
    const ConfigDatabase::SaveResult r = db.saveBack();
    if (!r.refusal.isEmpty()) {
        reportRefusedCopyBack(sys, db, r);
        return;
    }
    if (r.saved || !r.error.isSet() || sys.ui == nullptr) return;
    QString text =
        ErrorText::errorLines(QStringLiteral("The configuration could not be saved to ") + db.masterPath(),
                              r.error.number, r.error.description) +
        ErrorText::CR + ErrorText::CR;
    if (!r.recoveryPath.isEmpty())
        text += QStringLiteral("The changes of this run were kept in ") + r.recoveryPath;
    else
        text += QStringLiteral("The changes of this run remain in ") + db.workingPath();
    sys.ui->showMessage(QStringLiteral("Database Error"), Ui::Icon::Critical, text);
}
