#include "db/ConfigDatabase.h"

#include "core/ErrorText.h"
#include "core/System.h"
#include "core/Ui.h"
#include "db/AtomicFile.h"
#include "db/Backups.h"
#include "db/Schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStandardPaths>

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

ConfigDatabase::~ConfigDatabase() { close(); }

QString ConfigDatabase::masterPath() const { return m_appPath + QString::fromLatin1(Schema::kMasterName); }

QString ConfigDatabase::workingPath() const { return m_appPath + QString::fromLatin1(Schema::kWorkingName); }

bool ConfigDatabase::open(DbError* error)
{
    close();
    DbError err;
    const bool firstRun = !isOrdinaryFile(masterPath());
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
    m_conn = std::make_unique<SqlConnection>(workingPath());
    if (!m_conn->open(error)) {
        m_conn.reset();
        return false;
    }
    setUpWorkingConnection(*m_conn);
    m_stations = std::make_unique<TableCursor>(m_conn->database(), QStringLiteral("Stations"),
                                               QStringLiteral("StationNum"));
    m_dbInfo = std::make_unique<TableCursor>(m_conn->database(), QStringLiteral("DbInfo"));
    if (!m_stations->open(error) || !m_dbInfo->open(error)) {
        close();
        return false;
    }
    m_stations->moveLast();
    m_stations->moveFirst();
    m_dbInfo->moveLast();
    m_dbInfo->moveFirst();
    return true;
}

void ConfigDatabase::close()
{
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
    auto conn = std::make_unique<SqlConnection>(workingPath());
    if (!conn->open(error)) return nullptr;
    setUpWorkingConnection(*conn);
    return conn;
}

ConfigDatabase::SaveResult ConfigDatabase::saveBack()
{
    SaveResult r;
    close();
    QFile working(workingPath());
    if (!working.exists()) return r;  // never opened: nothing to save
    if (!working.open(QIODevice::ReadOnly)) {
        r.error = fileError(working, workingPath());
        return r;
    }
    const QByteArray bytes = working.readAll();
    working.close();

    // The master about to be replaced is kept among the backups. A backup
    // that cannot be written does not hold up the exit: the run's work is
    // the newer configuration and is saved all the same.
    QByteArray master;
    DbError notKept;
    if (AtomicFile::read(masterPath(), &master, &notKept) && master != bytes)
        Backups::besideMaster(masterPath()).keep(masterPath(), Backups::Reason::Exit, &notKept);

    if (writeAtomically(masterPath(), bytes, &r.error)) {
        r.saved = true;
        QFile::remove(workingPath());
        return r;
    }
    // The master could not be replaced: the working copy holds the only copy
    // of this run's edits. Keep it under a name the next start leaves alone.
    const QString name = QStringLiteral("Tolk-unsaved-%1.mdb")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QStringList folders = {m_appPath};
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) folders << data + QStringLiteral("/Tolkctl/");
    for (const QString& folder : folders) {
        QDir().mkpath(folder);
        DbError ignored;
        if (writeAtomically(folder + name, bytes, &ignored)) {
            r.recoveryPath = folder + name;
            QFile::remove(workingPath());
            break;
        }
    }
    return r;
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

void SaveConfigDatabase(System& sys, ConfigDatabase& db)
{
    sys.m.StationsRs = nullptr;
    sys.m.DbInfoRs = nullptr;
    sys.m.ConfigDb = nullptr;
    const ConfigDatabase::SaveResult r = db.saveBack();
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
