/*
 * Opens a port by path, puts it in raw mode, and carries byte requests and newline-terminated
 * replies over it with blocking POSIX calls. readLine keeps any bytes read past a line feed in
 * pending_ and hands them out first on the next call, so one client can read several replies in
 * order. exchange does one open, write and read in a fresh client, and its destructor closes the
 * descriptor. The two counters list /proc entries of this process, so they need /proc.
 */
#include "PtyClient.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <utility>

PtyClient::PtyClient(const QString& port) {
    // O_NOCTTY keeps the port from becoming the controlling terminal, and O_CLOEXEC keeps child
    // processes from inheriting it. On failure fd_ stays negative and errno is kept for openError.
    fd_ = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        open_error_ = errno;
        return;
    }
    termios settings{};
    // Raw mode turns off echo, line editing and CR/LF translation so bytes pass unchanged. If the
    // attributes cannot be read, the port is left as it is.
    if (::tcgetattr(fd_, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::cfsetspeed(&settings, B115200);
        ::tcsetattr(fd_, TCSANOW, &settings);
    }
}

PtyClient::~PtyClient() {
    close();
}

bool PtyClient::write(QByteArrayView bytes) {
    if (fd_ < 0) {
        return false;
    }
    qsizetype done = 0;
    // Loops because write may take only part of the buffer. An empty view returns true without a
    // call, and a zero return or an error other than EINTR fails.
    while (done < bytes.size()) {
        const auto put =
            ::write(fd_, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += put;
    }
    return true;
}

PtyClient::Line PtyClient::readLine(std::chrono::milliseconds quiet) {
    Line line;
    if (fd_ < 0) {
        line.end = End::HungUp;
        return line;
    }
    // A whole line left over from the last read is returned without touching the port, and reads
    // stays 0.
    if (const auto feed = pending_.indexOf('\n'); feed >= 0) {
        line.bytes = pending_.left(feed + 1);
        pending_.remove(0, feed + 1);
        line.end = End::LineFeed;
        return line;
    }
    line.bytes = std::exchange(pending_, {});
    while (true) {
        pollfd fd{fd_, POLLIN, 0};
        // The quiet window restarts after every chunk, so a slowly trickling reply can take longer
        // than quiet in total.
        const int ready = ::poll(&fd, 1, static_cast<int>(quiet.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            line.end = End::Quiet;
            return line;
        }
        char buffer[256];
        const auto got = ::read(fd_, buffer, sizeof buffer);
        if (got <= 0) {
            line.end = End::HungUp;
            return line;
        }
        ++line.reads;
        const QByteArrayView piece(buffer, got);
        if (const auto feed = piece.indexOf('\n'); feed >= 0) {
            line.bytes.append(piece.first(feed + 1));
            pending_.append(piece.sliced(feed + 1));
            line.end = End::LineFeed;
            return line;
        }
        line.bytes.append(piece);
    }
}

void PtyClient::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Bytes after the first line are dropped with the client. A reply cut short by silence or hang-up
// is returned as far as it came.
QByteArray exchange(const QString& port, QByteArrayView request, std::chrono::milliseconds quiet) {
    PtyClient client(port);
    if (!client.isOpen() || !client.write(request)) {
        return {};
    }
    return client.readLine(quiet).bytes;
}

int openDescriptorCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                                .size());
}

int threadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::NoDotAndDotDot | QDir::Dirs)
                                .size());
}
