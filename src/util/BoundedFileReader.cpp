#include "BoundedFileReader.h"
#include "SystemReason.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The file system type of pipes that have no name (PIPEFS_MAGIC).
constexpr decltype(statfs::f_type) kAnonymousPipes = 0x50495045;

QString sizeText(qint64 bytes) {
    return bytes % (1024 * 1024) == 0 ? QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024))
                                      : QStringLiteral("%1 bytes").arg(bytes);
}

// Closes the descriptor however the read ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

BoundedFileReader::Result BoundedFileReader::read(const QString& path, qint64 max_bytes,
                                                  int pipe_wait_ms) {
    Result result;
    // O_NONBLOCK: opening a named pipe must not wait for a writer; the wait below is bounded.
    const Descriptor file{
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        result.error = systemReason(errno);
        return result;
    }
    struct stat state {};
    if (::fstat(file.fd, &state) != 0) {
        result.error = systemReason(errno);
        return result;
    }
    const bool pipe = S_ISFIFO(state.st_mode);
    if (S_ISDIR(state.st_mode)) {
        result.error = QStringLiteral("it is a folder");
        return result;
    }
    if (!pipe && !S_ISREG(state.st_mode)) {
        result.error = QStringLiteral("it is neither a regular file nor a pipe");
        return result;
    }
    if (!pipe && state.st_size > max_bytes) {
        result.error =
            QStringLiteral("it is larger than the %1 this program reads").arg(sizeText(max_bytes));
        return result;
    }

    const QDeadlineTimer deadline(pipe_wait_ms);
    // A named pipe whose writer has not come yet reads as ended; it is given until the deadline
    // to come. A pipe made by a shell (`<(...)`, a `|` on stdin) had its writer from the start,
    // so for it, as for a named pipe once a writer has been seen, an end is the writer's end.
    struct statfs where {};
    bool heard_from_writer =
        !pipe || (::fstatfs(file.fd, &where) == 0 && where.f_type == kAnonymousPipes);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n > 0) {
            heard_from_writer = true;
            if (result.data.size() + n > max_bytes) {
                result.data.clear();
                result.error = QStringLiteral("it holds more than the %1 this program reads")
                                   .arg(sizeText(max_bytes));
                return result;
            }
            result.data.append(buffer, n);
            continue;
        }
        if (n == 0 && heard_from_writer) {
            return result;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            heard_from_writer = true;  // a writer holds the pipe open, with nothing to say yet
        } else if (n < 0) {
            result.data.clear();
            result.error = systemReason(errno);
            return result;
        }
        // A pipe with nothing to read yet (EAGAIN), or none of its writers come (0).
        if (deadline.hasExpired()) {
            result.data.clear();
            result.error =
                heard_from_writer
                    ? QStringLiteral("the pipe did not end within %1 s").arg(pipe_wait_ms / 1000.0)
                    : QStringLiteral("nothing came through the pipe within %1 s")
                          .arg(pipe_wait_ms / 1000.0);
            return result;
        }
        if (n == 0) {
            // Without a writer poll() reports the pipe as hung up at once; look again shortly.
            ::usleep(10'000);
            continue;
        }
        pollfd wait{file.fd, POLLIN, 0};
        ::poll(&wait, 1, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
    }
}
