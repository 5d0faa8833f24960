/*
 * Finds the serial devices of a Linux system, names them, and gathers what can be learned about
 * one of them: who may use it, whether it opens, which device an open descriptor leads to. The
 * functions share no state, and each asks the system anew when called. PresentSerialDevices
 * collects the raw list and passes it to WithStableNames for naming and order. Lookups that fail
 * leave their field empty or at its default instead of raising an error.
 */
#include "platform/SerialDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <algorithm>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

QList<SerialDeviceInfo> WithStableNames(QList<SerialDeviceInfo> devices, const QString& byIdFolder)
{
    // QDir::System is needed because the links lead to device nodes, which QDir does not count as
    // plain files. Sorting by name makes the choice repeatable: where two links lead to one
    // device, the first by name wins.
    const QDir byId(byIdFolder);
    const QFileInfoList links =
        byId.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (SerialDeviceInfo& d : devices) {
        if (d.kernelPath.isEmpty()) d.kernelPath = d.path;
        const QString target = QFileInfo(d.kernelPath).canonicalFilePath();
        for (const QFileInfo& link : links) {
            // canonicalFilePath() is empty for a path that does not exist, so without the check on
            // target a missing device would match any dangling link.
            if (link.isSymLink() && !target.isEmpty() && link.canonicalFilePath() == target) {
                d.path = link.absoluteFilePath();
                break;
            }
        }
    }
    // The trailing slash keeps a path in a sibling folder, whose name merely begins the same way,
    // from counting as a stable name.
    const QString prefix = byId.absolutePath() + QLatin1Char('/');
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const SerialDeviceInfo& a, const SerialDeviceInfo& b) {
                         const bool aStable = a.path.startsWith(prefix);
                         const bool bStable = b.path.startsWith(prefix);
                         if (aStable != bStable) return aStable;
                         return a.path < b.path;
                     });
    return devices;
}

QList<SerialDeviceInfo> PresentSerialDevices()
{
    QList<SerialDeviceInfo> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialDeviceInfo d;
        d.path = info.systemLocation();
        d.kernelPath = d.path;
        d.description = info.description();
        d.manufacturer = info.manufacturer();
        d.serialNumber = info.serialNumber();
        d.usb = info.hasVendorIdentifier();
        devices << d;
    }
    return WithStableNames(devices, QStringLiteral("/dev/serial/by-id"));
}

QString DeviceGroup(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    // stat follows symbolic links, so a by-id name gives the group of the device and not of the
    // link.
    const group* g = ::getgrgid(st.st_gid);
    return g != nullptr ? QString::fromLocal8Bit(g->gr_name) : QString();
}

DeviceAccess DeviceAccessOf(const QString& path)
{
    DeviceAccess a;
    a.device = path;
    const QString real = QFileInfo(path).canonicalFilePath();
    a.kernelName = QFileInfo(real.isEmpty() ? path : real).fileName();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        a.mode = st.st_mode & 07777;
        // getgrgid and getpwuid may hand back storage that the next call overwrites, so each name
        // is copied into a QString at once.
        if (const group* g = ::getgrgid(st.st_gid)) a.group = QString::fromLocal8Bit(g->gr_name);
        if (const passwd* p = ::getpwuid(st.st_uid)) a.owner = QString::fromLocal8Bit(p->pw_name);
    }
    if (const passwd* me = ::getpwuid(::getuid())) a.user = QString::fromLocal8Bit(me->pw_name);
    if (a.user.isEmpty()) a.user = qEnvironmentVariable("USER");
    a.pseudoTerminal = (real.isEmpty() ? path : real).startsWith(QLatin1String("/dev/pts/"));
    // The first getgroups call only asks for the count, the second fills the list. Either may
    // return -1, which std::max turns into an empty list.
    std::vector<gid_t> gids(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))));
    const int n = gids.empty() ? 0 : ::getgroups(static_cast<int>(gids.size()), gids.data());
    gids.resize(static_cast<size_t>(std::max(0, n)));
    // getgroups need not include the effective group, so it is added here; a group can therefore
    // appear twice in userGroups.
    gids.push_back(::getegid());
    for (const gid_t gid : gids)
        if (const group* g = ::getgrgid(gid)) a.userGroups << QString::fromLocal8Bit(g->gr_name);
    return a;
}

SerialOpenCheck TrySerialDevice(const QString& device)
{
    SerialOpenCheck c;
    QSerialPort port;
    port.setPortName(device);
    if (port.open(QIODevice::ReadWrite)) {
        port.close();
        c.opened = true;
        return c;
    }
    c.reason = port.errorString();
    const QByteArray name = QFile::encodeName(device);
    // The file is looked for as well, so a missing path counts as not found whatever error the
    // port gave.
    c.notFound = port.error() == QSerialPort::DeviceNotFoundError || !QFileInfo::exists(device);
    if (port.error() == QSerialPort::PermissionError && !c.notFound) {
        // QSerialPort reports a device held by another program as a
        // permission error too; only the file's own mode tells them apart.
        c.permissionDenied = ::access(name.constData(), R_OK | W_OK) != 0 && errno == EACCES;
        c.inUse = !c.permissionDenied;
    }
    return c;
}

SerialDeviceIdentity DeviceIdentityOf(int fd, const QString& path)
{
    SerialDeviceIdentity id;
    if (fd < 0) return id;
    struct stat st {};
    // st_rdev names a device only for a device node; for another kind of file the identity stays
    // unnumbered.
    if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
        id.number = static_cast<quint64>(st.st_rdev);
        id.numbered = true;
    }
    // What the descriptor itself leads to, not what the path names by now.
    char opened[4096];
    const QByteArray fdLink = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    const ssize_t n = ::readlink(fdLink.constData(), opened, sizeof opened - 1);
    // readlink adds no terminating zero, so the length n is passed on. A result without a leading
    // slash, such as that of a pipe or socket, is no path, and the given path is resolved instead.
    if (n > 0 && opened[0] == '/')
        id.target = QFile::decodeName(QByteArray(opened, static_cast<qsizetype>(n)));
    else
        id.target = QFileInfo(path).canonicalFilePath();
    return id;
}
