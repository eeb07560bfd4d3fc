#include <TarvexSerial/SerialLine.h>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/serial_port.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/PortLock.h>

namespace {

speed_t baudConstant(int baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return B0;
    }
}

QString describe(const std::error_code& ec) {
    return QString::fromStdString(ec.message());
}

}  // namespace

// One I/O context per thread, reused by every exchange that thread makes: building and tearing
// down a context (epoll, event and timer descriptors) would cost about as much as the exchange.
asio::io_context& threadContext() {
    thread_local asio::io_context context;
    return context;
}

struct SerialLine::Private {
    asio::io_context& io = threadContext();
    asio::serial_port port{io};
    asio::steady_timer timer{io};
    std::string pending;  // bytes read past the last line feed
    SerialSettings settings;
    QString name;

    // Guards `open_` and `cancelled_` against cancel() from another thread.
    mutable std::mutex mutex;
    bool open_ = false;
    bool cancelled_ = false;

    // Runs the queued handlers until `done`; the timer cancels the port when it fires.
    void runUntil(const bool& done) {
        io.restart();
        while (!done) {
            if (io.run_one() == 0) {
                break;
            }
        }
    }

    // The handlers refer to the caller's locals: the cancelled timer's must run before the
    // caller returns.
    void finishHandlers() {
        io.restart();
        io.poll();
    }

    struct Outcome {
        std::error_code error;
        size_t bytes = 0;
        bool timed_out = false;
    };

    // Starts `operation` (an asio initiation taking a completion handler), cancels it when
    // `limit` passes first, and runs it to its end.
    template <typename Operation>
    Outcome runGuarded(Operation operation, std::optional<std::chrono::milliseconds> limit) {
        Outcome outcome;
        bool done = false;
        operation([&](const std::error_code& ec, size_t n) {
            outcome.error = ec;
            outcome.bytes = n;
            done = true;
            timer.cancel();
        });
        if (limit) {
            timer.expires_after(*limit);
            timer.async_wait([&](const std::error_code& ec) {
                if (!ec && !done) {
                    outcome.timed_out = true;
                    std::error_code ignored;
                    port.cancel(ignored);
                }
            });
        }
        runUntil(done);
        finishHandlers();
        return outcome;
    }
};

SerialLine::SerialLine() : d(std::make_unique<Private>()) {}

SerialLine::~SerialLine() {
    close();
}

void SerialLine::open(const QString& port, const SerialSettings& settings) {
    close();
    d->settings = settings;
    d->name = port;
    d->pending.clear();
    const bool ours = PortLock::heldHere(port);
    if (!ours) {
        if (const auto holder = PortLock::otherHolder(port)) {
            throw PortInUseError(port, *holder);
        }
    }
    // Opened here rather than by asio, which would set up a line discipline only to have it
    // replaced below.
    const int fd =
        ::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw SerialError(QStringLiteral("Could not open %1: %2")
                              .arg(port, QString::fromLocal8Bit(std::strerror(error))));
    }
    std::error_code ec;
    d->port.assign(fd, ec);
    if (ec) {
        ::close(fd);
        throw SerialError(QStringLiteral("Could not open %1: %2").arg(port, describe(ec)));
    }
    // Another program (or a second console) already talking to the instrument would interleave
    // its exchanges with ours. When this process holds the port for a session, that lock
    // stands for this exchange too: a second lock through this new descriptor would clash
    // with it. (Asked again of the open descriptor, as the path may have changed meanwhile.)
    if (!(ours && PortLock::heldFor(fd)) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        const QString holder = error == EWOULDBLOCK ? PortLock::holderOf(fd) : QString();
        d->port.close(ec);
        if (error == EWOULDBLOCK) {
            throw PortInUseError(port, holder);
        }
        throw SerialError(QStringLiteral("Could not exclusively lock port %1: %2")
                              .arg(port, QString::fromLocal8Bit(std::strerror(error))));
    }
    termios tio{};
    const speed_t speed = baudConstant(settings.baud_rate);
    if (::tcgetattr(fd, &tio) != 0 || speed == B0) {
        const int error = speed == B0 ? EINVAL : errno;
        d->port.close(ec);
        // ENOTTY reads "Inappropriate ioctl for device": the path is a file or another device.
        const QString reason = error == ENOTTY
                                   ? QStringLiteral("it is not a terminal, so not a serial port")
                                   : QString::fromLocal8Bit(std::strerror(error));
        throw SerialError(QStringLiteral("Could not configure port %1: %2").arg(port, reason));
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int error = errno;
        d->port.close(ec);
        throw SerialError(QStringLiteral("Could not configure port %1: %2")
                              .arg(port, QString::fromLocal8Bit(std::strerror(error))));
    }
    // A reply that arrived after an earlier exchange gave up waiting must not be taken as the
    // answer to this one.
    ::tcflush(fd, TCIOFLUSH);
    const std::lock_guard lock(d->mutex);
    d->open_ = true;
    d->cancelled_ = false;
}

void SerialLine::write(QByteArrayView bytes) {
    // A request fits in the terminal's buffer: written at once, it needs neither the time-out
    // nor a turn of the I/O context. What does not go at once goes through them.
    if (d->port.is_open()) {
        const ssize_t written =
            ::write(d->port.native_handle(), bytes.data(), static_cast<size_t>(bytes.size()));
        if (written == bytes.size()) {
            return;
        }
        if (written > 0) {
            bytes = bytes.sliced(written);
        } else if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            const int error = errno;
            throw SerialError(QStringLiteral("Write to %1 failed: %2")
                                  .arg(d->name, QString::fromLocal8Bit(std::strerror(error))));
        }
    }
    const auto outcome = d->runGuarded(
        [&](auto handler) {
            asio::async_write(d->port,
                              asio::buffer(bytes.data(), static_cast<size_t>(bytes.size())),
                              std::move(handler));
        },
        d->settings.write_timeout);
    if (outcome.timed_out) {
        throw SerialError(QStringLiteral("Write to %1 timed out").arg(d->name));
    }
    if (outcome.error) {
        throw SerialError(
            QStringLiteral("Write to %1 failed: %2").arg(d->name, describe(outcome.error)));
    }
}

QByteArray SerialLine::readLine() {
    auto takeLine = [this](size_t end) {
        QByteArray line(d->pending.data(), static_cast<qsizetype>(end));
        d->pending.erase(0, end);
        return line;
    };
    if (const auto lf = d->pending.find('\n'); lf != std::string::npos) {
        return takeLine(lf + 1);
    }
    if (d->pending.size() >= static_cast<size_t>(kLongestLine)) {
        return takeLine(static_cast<size_t>(kLongestLine));
    }
    {
        const std::lock_guard lock(d->mutex);
        if (d->cancelled_) {
            return takeLine(d->pending.size());
        }
    }
    // The time-out runs from the last byte received, as a serial read time-out does.
    char chunk[256];
    for (;;) {
        const auto outcome = d->runGuarded(
            [&](auto handler) { d->port.async_read_some(asio::buffer(chunk), std::move(handler)); },
            d->settings.read_timeout);
        const std::error_code& result = outcome.error;
        const bool timedOut = outcome.timed_out;
        const size_t received = outcome.bytes;
        d->pending.append(chunk, received);
        if (const auto lf = d->pending.find('\n'); lf != std::string::npos) {
            return takeLine(lf + 1);
        }
        if (d->pending.size() >= static_cast<size_t>(kLongestLine)) {
            return takeLine(static_cast<size_t>(kLongestLine));
        }
        bool cancelled = false;
        {
            const std::lock_guard lock(d->mutex);
            cancelled = d->cancelled_;
        }
        if (timedOut || cancelled || result == asio::error::operation_aborted) {
            return takeLine(d->pending.size());
        }
        if (result) {
            throw SerialError(
                QStringLiteral("Read from %1 failed: %2").arg(d->name, describe(result)));
        }
    }
}

void SerialLine::discardInput() {
    d->pending.clear();
    if (d->port.is_open()) {
        ::tcflush(d->port.native_handle(), TCIFLUSH);
    }
}

void SerialLine::cancel() {
    const std::lock_guard lock(d->mutex);
    if (!d->open_) {
        return;
    }
    d->cancelled_ = true;
    asio::post(d->io, [this] {
        std::error_code ignored;
        d->port.cancel(ignored);
    });
}

void SerialLine::close() noexcept {
    {
        const std::lock_guard lock(d->mutex);
        if (!d->open_ && !d->port.is_open()) {
            return;
        }
        d->open_ = false;
    }
    std::error_code ignored;
    d->port.close(ignored);  // also releases the flock, when this exchange took one
    d->io.restart();
    d->io.poll();  // drop a cancel that was posted but never ran
}

bool SerialLine::isOpen() const {
    const std::lock_guard lock(d->mutex);
    return d->open_;
}

QByteArray serialExchange(const QString& port, QByteArrayView request,
                          const SerialSettings& settings) {
    SerialLine line;
    line.open(port, settings);
    line.write(request);
    QByteArray reply = line.readLine();
    line.close();
    return reply;
}
