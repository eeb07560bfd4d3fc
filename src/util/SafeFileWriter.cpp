#include "SafeFileWriter.h"
#include "SystemReason.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// What a thing that is not a regular file is, in the words a user knows.
QString kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return QStringLiteral("it is a folder");
    }
    if (S_ISCHR(mode)) {
        return QStringLiteral("it is a character device, not a regular file");
    }
    if (S_ISBLK(mode)) {
        return QStringLiteral("it is a block device, not a regular file");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("it is a named pipe (FIFO), not a regular file");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("it is a socket, not a regular file");
    }
    return QStringLiteral("it is not a regular file");
}

// The file a write to `path` lands in, once links are followed, and its state now.
struct Target {
    QByteArray path;                 // where the new file goes; empty when refused
    std::optional<struct stat> old;  // the regular file there now, if any
    QString refusal;                 // why it cannot be written
};

Target resolve(const QString& path) {
    Target target;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) {
        target.refusal = QStringLiteral("no file name was given");
        return target;
    }
    struct stat link_state {};
    if (::lstat(name.constData(), &link_state) != 0) {
        if (errno == ENOENT) {
            target.path = name;  // a new file; its folder is tried when it is made
            return target;
        }
        target.refusal = systemReason(errno);
        return target;
    }
    struct stat state = link_state;
    if (S_ISLNK(link_state.st_mode)) {
        if (::stat(name.constData(), &state) != 0) {
            const int error = errno;
            if (error == ENOENT) {
                target.refusal =
                    QStringLiteral("it is a symbolic link to something that does not exist");
            } else if (error == ELOOP) {
                target.refusal = QStringLiteral("it is a symbolic link that leads round in a loop");
            } else {
                target.refusal = systemReason(error);
            }
            return target;
        }
    }
    if (!S_ISREG(state.st_mode)) {
        target.refusal = kindOf(state.st_mode);
        return target;
    }
    if (S_ISLNK(link_state.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(name.constData(), resolved) == nullptr) {
            target.refusal = systemReason(errno);
            return target;
        }
        target.path = resolved;
    } else {
        target.path = name;
    }
    target.old = state;
    return target;
}

// The permissions a new file gets: what the process's mask leaves of rw-rw-rw-. The mask is
// read from /proc rather than set and put back, which would race with other threads.
mode_t newFileMode() {
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) {
                    mask = static_cast<mode_t>(value);
                }
                break;
            }
        }
    }
    return 0666 & ~mask;
}

// A temporary file beside `target`, open for writing; -1 with errno set when it cannot be made.
int makeTemporary(const QByteArray& target, QByteArray& temporary) {
    const QFileInfo info(QFile::decodeName(target));
    temporary =
        QFile::encodeName(info.path()) + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    return ::mkostemp(temporary.data(), O_CLOEXEC);
}

bool writeAll(int fd, const QByteArray& contents) {
    const char* data = contents.constData();
    qsizetype left = contents.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// Flushes the folder's entry of a rename, so that it survives a power cut. Best effort: the
// file is already in place.
void syncFolder(const QByteArray& target) {
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target)).path());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

QString SafeFileWriter::check(const QString& path) {
    const Target target = resolve(path);
    if (!target.refusal.isEmpty()) {
        return target.refusal;
    }
    QByteArray temporary;
    const int fd = makeTemporary(target.path, temporary);
    if (fd < 0) {
        return systemReason(errno);
    }
    ::close(fd);
    ::unlink(temporary.constData());
    return {};
}

QString SafeFileWriter::write(const QString& path, const QByteArray& contents) {
    const Target target = resolve(path);
    if (!target.refusal.isEmpty()) {
        return target.refusal;
    }
    QByteArray temporary;
    const int fd = makeTemporary(target.path, temporary);
    if (fd < 0) {
        return systemReason(errno);
    }
    const auto fail = [&](int error, bool open) {
        if (open) {
            ::close(fd);
        }
        ::unlink(temporary.constData());
        return systemReason(error);
    };
    if (target.old) {
        // The owner can only be given back by root; anyone else keeps the file as their own.
        if (::geteuid() == 0) {
            [[maybe_unused]] const int owned = ::fchown(fd, target.old->st_uid, target.old->st_gid);
        }
        if (::fchmod(fd, target.old->st_mode & 07777) != 0) {
            return fail(errno, true);
        }
    } else if (::fchmod(fd, newFileMode()) != 0) {
        return fail(errno, true);
    }
    if (!writeAll(fd, contents) || ::fsync(fd) != 0) {
        return fail(errno, true);
    }
    if (::close(fd) != 0) {
        return fail(errno, false);
    }
    // The target may have been swapped for something else since it was looked at; a rename
    // replaces whatever is at the name, so it is looked at once more as late as possible.
    struct stat now {};
    if (::lstat(target.path.constData(), &now) == 0 && !S_ISREG(now.st_mode)) {
        ::unlink(temporary.constData());
        return kindOf(now.st_mode);
    }
    if (::rename(temporary.constData(), target.path.constData()) != 0) {
        return fail(errno, false);
    }
    syncFolder(target.path);
    return {};
}
