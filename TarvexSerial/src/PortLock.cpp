/*
 * Keeps a process-wide registry of descriptors that hold an exclusive flock for PortLock sessions,
 * keyed by the device's file-system identity, with a count of the sessions sharing each. The
 * constructor first joins an existing entry, then refuses a port that another process shows as
 * locked in /proc/locks, and only then opens and locks the port. The destructor drops one session
 * and closes the descriptor with the last. heldFor and heldHere consult the registry; otherHolder
 * and holderOf read /proc/locks to name a holding process.
 */
#include <TarvexSerial/PortLock.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include <TarvexSerial/Errors.h>

namespace {

// What flock locks: the device node's inode on its file system.
using Identity = std::pair<unsigned long long, unsigned long long>;

// Keying by device and inode makes two paths to one device, a link and its target, the same entry.
Identity identityOf(const struct stat& info) {
    return {static_cast<unsigned long long>(info.st_dev),
            static_cast<unsigned long long>(info.st_ino)};
}

// fd carries the lock and is owned by the entry; sessions counts the live PortLocks sharing it,
// and the entry exists only while that count is above zero.
struct Held {
    int fd = -1;
    int sessions = 0;
};

std::mutex registryMutex;
std::map<Identity, Held> registry;  // guarded by registryMutex

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Reads in chunks until end of file, retrying a read a signal interrupted. A file that cannot be
// opened yields empty bytes, which callers take as no information.
QByteArray readWhole(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    QByteArray bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        bytes.append(chunk, got);
    }
    ::close(fd);
    return bytes;
}

// The processes with a FLOCK lock on `identity`, as /proc/locks lists them ("1: FLOCK ADVISORY
// WRITE 4242 00:18:5 0 EOF", the file system's major and minor in hexadecimal). Waiters ("->")
// hold nothing and are left out.
QList<qint64> flockHolders(const Identity& identity) {
    const auto dev = static_cast<dev_t>(identity.first);
    char text[64];
    // %02x pads major and minor to the two hex digits /proc/locks shows: major 0, minor 0x18,
    // inode 5 gives "00:18:5".
    std::snprintf(text, sizeof text, "%02x:%02x:%llu", major(dev), minor(dev), identity.second);
    const QByteArray wanted(text);
    QList<qint64> pids;
    for (const QByteArray& line : readWhole("/proc/locks").split('\n')) {
        // simplified collapses runs of spaces so field indexes hold. A waiter line has "->" as its
        // second field and so fails the FLOCK test.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != wanted) {
            continue;
        }
        bool ok = false;
        const qint64 pid = fields[4].toLongLong(&ok);
        // One process may show on several lines; it is listed once.
        if (ok && pid > 0 && !pids.contains(pid)) {
            pids.append(pid);
        }
    }
    return pids;
}

QString describeProcess(qint64 pid) {
    const QByteArray comm =
        readWhole(QByteArray("/proc/") + QByteArray::number(pid) + "/comm").trimmed();
    const QString name =
        comm.isEmpty() ? QStringLiteral("another program") : QString::fromLocal8Bit(comm);
    return QStringLiteral("%1 (process %2)").arg(name).arg(pid);
}

std::optional<QString> holderOtherThanUs(const Identity& identity) {
    for (const qint64 pid : flockHolders(identity)) {
        // Locks of this process, from its session or its own exchange, do not count as another
        // holder.
        if (pid != ::getpid()) {
            return describeProcess(pid);
        }
    }
    return std::nullopt;
}

std::optional<Identity> identityOfPath(const QString& port) {
    struct stat info {};
    // stat follows links, so a link yields the identity of the device it names.
    if (::stat(QFile::encodeName(port).constData(), &info) != 0) {
        return std::nullopt;
    }
    return identityOf(info);
}

}  // namespace

PortLock::PortLock(const QString& port) : port_(port) {
    // The whole constructor runs under the mutex, so two threads locking one port cannot both
    // create an entry.
    const std::lock_guard lock(registryMutex);
    if (const auto known = identityOfPath(port)) {
        // Joining an existing entry opens nothing.
        if (const auto held = registry.find(*known); held != registry.end()) {
            ++held->second.sessions;
            dev_ = known->first;
            ino_ = known->second;
            return;
        }
        // Not even opened when another program is known to hold it: opening a serial port
        // raises its modem lines, which some devices take as a reset.
        if (const auto holder = holderOtherThanUs(*known)) {
            throw PortInUseError(port, *holder);
        }
    }
    // Read-only: this descriptor only carries the lock; the exchanges open the port themselves.
    const int fd =
        ::open(QFile::encodeName(port).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw SerialError(QStringLiteral("Could not open %1: %2").arg(port, systemText(error)));
    }
    struct stat info {};
    // The identity comes from the open descriptor, not from the path, as the path may have changed
    // between stat and open.
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw SerialError(QStringLiteral("Could not open %1: %2").arg(port, systemText(error)));
    }
    const Identity identity = identityOf(info);
    if (const auto held = registry.find(identity); held != registry.end()) {
        // The path led elsewhere a moment ago; the device is ours all the same.
        ::close(fd);
        ++held->second.sessions;
    } else {
        // LOCK_NB makes a held lock fail at once with EWOULDBLOCK rather than wait. The holder is
        // looked up before the close, since holderOf needs the descriptor.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const QString holder = error == EWOULDBLOCK ? holderOf(fd) : QString();
            ::close(fd);
            if (error == EWOULDBLOCK) {
                throw PortInUseError(port, holder);
            }
            throw SerialError(
                QStringLiteral("Could not lock port %1: %2").arg(port, systemText(error)));
        }
        registry.emplace(identity, Held{fd, 1});
    }
    dev_ = identity.first;
    ino_ = identity.second;
}

PortLock::~PortLock() {
    const std::lock_guard lock(registryMutex);
    const auto held = registry.find({dev_, ino_});
    if (held == registry.end()) {
        return;
    }
    // The flock belongs to the open file description, so closing its last descriptor releases it.
    if (--held->second.sessions == 0) {
        ::close(held->second.fd);  // lets go of the lock
        registry.erase(held);
    }
}

bool PortLock::heldFor(int fd) {
    struct stat info {};
    // A descriptor that cannot be examined counts as not held.
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    const std::lock_guard lock(registryMutex);
    return registry.contains(identityOf(info));
}

bool PortLock::heldHere(const QString& port) {
    const auto identity = identityOfPath(port);
    if (!identity) {
        return false;
    }
    const std::lock_guard lock(registryMutex);
    return registry.contains(*identity);
}

std::optional<QString> PortLock::otherHolder(const QString& port) {
    const auto identity = identityOfPath(port);
    if (!identity) {
        return std::nullopt;
    }
    return holderOtherThanUs(*identity);
}

QString PortLock::holderOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return QStringLiteral("another program");
    }
    // After a refused lock, another process is named first. If only this process is listed, it is
    // named; an empty or unreadable table gives "another program".
    const QList<qint64> pids = flockHolders(identityOf(info));
    for (const qint64 pid : pids) {
        if (pid != ::getpid()) {
            return describeProcess(pid);
        }
    }
    return pids.isEmpty() ? QStringLiteral("another program") : describeProcess(pids.front());
}
