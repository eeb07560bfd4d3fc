/*
 * Serves the simulated firmware over a pseudo-terminal from a background thread, so that a client
 * can open the slave side like a real serial port. `run` polls the master side, the wake eventfd
 * and the client watch, and feeds bytes through the framer. `serve` then updates the shared state
 * and firmware under `mutex`, and sleeps for motion, delay and chunk gaps with the lock released
 * so that callers can keep steering the knobs. Unplugging is a flag plus a wake-up: the thread
 * stops, `pullPlug` removes the link and closes the terminal, and `plugIn` joins that thread
 * before building a fresh terminal and thread. The public setters only write knobs under the lock.
 */
#include "InstrumentSimulator.h"

#include "FirmwareState.h"
#include "PseudoTerminal.h"
#include "SimulatorKnobs.h"
#include "WireText.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Threads: `run` and what it calls execute on the simulator's thread and alone touch `pty` and
// `framer`, except while no such thread runs (after an unplug, before plugging back in).
// Everything under "guarded" is shared with the callers' threads and read or written only with
// `mutex` held. `wake` is written from any thread to interrupt the simulator thread.
struct InstrumentSimulator::Private {
    explicit Private(const Identity& identity);
    ~Private();

    void run();
    void serve(const std::string& framed);
    // Sleeps for `length` unless told to stop or unplug; false when interrupted.
    bool pause(Clock::duration length);
    bool writeAll(const QByteArray& bytes);
    bool writeReply(const QByteArray& bytes, int chunk_bytes, std::chrono::milliseconds gap);
    void waitForClientToRead();
    void pullPlug();
    [[nodiscard]] bool interrupted() const;
    void wakeUp() const;
    void removeLinkLocked();

    // Replaced whole by plugIn; the slave path and link follow it.
    std::unique_ptr<sim::PseudoTerminal> pty;
    // Non-blocking eventfd, so draining it never stalls the thread even when nothing was written.
    const int wake;
    // Holds bytes of an incomplete request between reads, which is why plugIn resets it.
    sim::RequestFramer framer;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // guarded
    sim::SimulatorKnobs knobs;
    sim::FirmwareState state;
    // The text of each framed request that reached the firmware, in order of arrival;
    // waitForReceived waits on it.
    QStringList received;
    std::string slave_path;
    QString link;
    int unplug_countdown = -1;  // requests still answered before the plug is pulled
    int unplug_on_request = -1;  // requests to come before the one that meets the unplugging
    int holder = -1;            // the other program's handle on the port, see holdPort
    bool stop = false;
    bool unplug_requested = false;
    bool unplugged = false;

    std::thread thread;  // last, so it starts after everything above exists
};

namespace {

sim::FirmwareIdentity firmwareIdentity(const InstrumentSimulator::Identity& identity) {
    return {identity.product_id.toStdString(), identity.serial_no, identity.firmware.toStdString()};
}

// Creation failure throws, so a Private never exists without a wake descriptor.
int makeWakeFd() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    return fd;
}

}  // namespace

InstrumentSimulator::Private::Private(const Identity& identity)
    : pty(std::make_unique<sim::PseudoTerminal>()),
      wake(makeWakeFd()),
      state(firmwareIdentity(identity)),
      slave_path(pty->slavePath()),
      thread([this] { run(); }) {}

// The thread is joined before the terminal and wake descriptor close, since it polls both until it
// returns. `wake` is closed last because wakeUp writes to it.
InstrumentSimulator::Private::~Private() {
    {
        const std::lock_guard lock(mutex);
        stop = true;
    }
    wakeUp();
    thread.join();
    pty->close();
    {
        const std::lock_guard lock(mutex);
        removeLinkLocked();
        if (holder >= 0) {
            ::close(holder);
        }
    }
    ::close(wake);
}

void InstrumentSimulator::Private::wakeUp() const {
    // Each write adds 1 to the eventfd counter, and any number of writes leave it readable until
    // drained. A failed write is ignored.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
}

bool InstrumentSimulator::Private::interrupted() const {
    const std::lock_guard lock(mutex);
    return stop || unplug_requested;
}

// The flags are checked on every pass. Stop returns without pulling the plug, which the destructor
// does itself; an unplug request breaks out to pullPlug.
void InstrumentSimulator::Private::run() {
    std::array<char, 4096> buffer{};
    while (true) {
        {
            const std::lock_guard lock(mutex);
            if (stop) {
                return;
            }
            if (unplug_requested) {
                break;
            }
        }
        std::array<pollfd, 3> fds{
            {{pty->masterFd(), POLLIN, 0}, {wake, POLLIN, 0}, {pty->clientWatchFd(), POLLIN, 0}}};
        // The infinite timeout relies on wakeUp to end the wait when stop or unplug is set.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;  // EINTR
        }
        if ((fds[2].revents & POLLIN) != 0) {
            pty->updateClients();
        }
        // Draining the counter keeps the next poll from returning at once.
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = ::read(wake, &count, sizeof count);
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        const auto got = ::read(pty->masterFd(), buffer.data(), buffer.size());
        if (got <= 0) {
            continue;
        }
        // Once an unplug or stop is pending, any further requests framed from this same read are
        // not served.
        for (const auto& framed : framer.feed({buffer.data(), static_cast<std::size_t>(got)})) {
            serve(framed);
            if (interrupted()) {
                break;
            }
        }
    }
    pullPlug();
}

// The firmware runs under the lock, but the reply is paced and written after the lock is released,
// using the knobs as copied at this moment.
void InstrumentSimulator::Private::serve(const std::string& framed) {
    const sim::Request request = sim::parseRequest(framed);
    const QString word = QString::fromStdString(request.word);
    sim::SimulatorKnobs now_knobs;
    sim::Fault fault;
    sim::FirmwareReply reply;
    Clock::duration motion_left{};
    {
        const std::lock_guard lock(mutex);
        // The count includes the request that triggers the unplug: with 2, the first request is
        // answered, and the second is neither recorded nor answered.
        if (unplug_on_request > 0 && --unplug_on_request == 0) {
            unplug_on_request = -1;
            unplug_requested = true;  // run() pulls the plug as soon as this returns
            return;
        }
        received.append(QString::fromUtf8(framed.data(), static_cast<qsizetype>(framed.size())));
        changed.notify_all();
        now_knobs = knobs;
        // The last argument marks a write, meaning a request that is not a query and has
        // arguments.
        fault = sim::faultFor(knobs, word, !request.query && !request.args.empty());
        // Faults that keep the firmware from running leave `reply` empty, so the state does not
        // change and wireReply gets an empty line.
        if (sim::firmwareRuns(fault.kind)) {
            const sim::FirmwareBehaviour behaviour{knobs.time_scale, knobs.undef_forever,
                                                   knobs.never_stops};
            reply = state.handle(request, Clock::now(), behaviour);
            if (reply.wait_for_motion) {
                motion_left = state.remainingMotion(Clock::now());
            }
        }
    }
    const QByteArray bytes = sim::wireReply(fault, word, QByteArray::fromStdString(reply.line));
    const sim::Pacing pacing = sim::pacingFor(now_knobs, word);
    // The reply to a homing request waits out the remaining motion first, then the pacing delay;
    // an interrupt drops it unsent.
    if (!pause(motion_left) || !pause(pacing.delay)) {
        return;
    }
    // A reply into a port that nobody holds open is lost, as on a real line.
    pty->updateClients();
    if (!bytes.isEmpty() && pty->isHeld() &&
        !writeReply(bytes, pacing.chunk_bytes, pacing.chunk_pause)) {
        return;
    }
    bool pull = false;
    {
        const std::lock_guard lock(mutex);
        // Only replies that get this far count down, including ones that were empty or had no
        // holder to receive them. With 1, the next such reply is written and then the port goes.
        if (unplug_countdown > 0 && --unplug_countdown == 0) {
            unplug_countdown = -1;
            pull = true;
        }
    }
    if (pull) {
        waitForClientToRead();
        const std::lock_guard lock(mutex);
        unplug_requested = true;
    }
}

// Waits in slices of at most one second, rounded up to whole milliseconds, and checks the flags
// between slices. A zero length returns true at once unless an interrupt is pending.
bool InstrumentSimulator::Private::pause(Clock::duration length) {
    const auto until = Clock::now() + length;
    while (true) {
        if (interrupted()) {
            return false;
        }
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) {
            return true;
        }
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        pollfd fd{wake, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(std::min<long long>(ms, 1000))) > 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = ::read(wake, &count, sizeof count);
        }
    }
}

bool InstrumentSimulator::Private::writeAll(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // Partial writes are resumed from `done`; a non-blocking master may accept only part of
        // the buffer.
        const auto put = ::write(pty->masterFd(), bytes.constData() + done,
                                 static_cast<std::size_t>(bytes.size() - done));
        if (put > 0) {
            done += put;
            continue;
        }
        // EAGAIN, EINTR or a zero-byte write mean "try again"; any other error gives up on the
        // reply.
        if (put < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // The client is not reading and the line is full: wait for room or for the end.
        std::array<pollfd, 2> fds{{{pty->masterFd(), POLLOUT, 0}, {wake, POLLIN, 0}}};
        ::poll(fds.data(), fds.size(), 1000);
        if (interrupted()) {
            return false;
        }
    }
    return true;
}

bool InstrumentSimulator::Private::writeReply(const QByteArray& bytes, int chunk_bytes,
                                              std::chrono::milliseconds gap) {
    if (chunk_bytes <= 0) {
        return writeAll(bytes);
    }
    // Every chunk after the first is preceded by `gap`: 10 bytes in chunks of 4 go out as 4, 4 and
    // 2 bytes with two gaps between them.
    for (qsizetype at = 0; at < bytes.size(); at += chunk_bytes) {
        if (at > 0 && !pause(gap)) {
            return false;
        }
        if (!writeAll(bytes.mid(at, chunk_bytes))) {
            return false;
        }
    }
    return true;
}

void InstrumentSimulator::Private::waitForClientToRead() {
    // Give the client its last reply before the port goes, as a device that is pulled out just
    // after answering would; a client that never reads does not hold the unplug up for long.
    const auto until = Clock::now() + 2s;
    while (Clock::now() < until) {
        pty->updateClients();
        // The wait ends when the client has drained the line or no longer holds it.
        if (pty->unreadReplyBytes() == 0 || !pty->isHeld()) {
            break;
        }
        if (!pause(5ms)) {
            return;
        }
    }
    pause(5ms);  // let the client's read return before its handle dies
}

void InstrumentSimulator::Private::pullPlug() {
    // The link goes first, so that whoever sees the port fail finds the path gone as well.
    const std::lock_guard lock(mutex);
    removeLinkLocked();
    pty->close();
    unplugged = true;
    // Wakes `unplug` callers waiting for `unplugged`.
    changed.notify_all();
}

// The caller holds `mutex`. `link` is cleared even when the path was left in place.
void InstrumentSimulator::Private::removeLinkLocked() {
    if (link.isEmpty()) {
        return;
    }
    // Only our own link goes: someone may have pointed the path elsewhere since.
    if (QFile::symLinkTarget(link) == QString::fromStdString(slave_path)) {
        ::unlink(QFile::encodeName(link).constData());
    }
    link.clear();
}

// ---- public face ----

InstrumentSimulator::InstrumentSimulator() : InstrumentSimulator(Identity{}) {}

InstrumentSimulator::InstrumentSimulator(Identity identity)
    : d(std::make_unique<Private>(identity)) {}

InstrumentSimulator::~InstrumentSimulator() = default;

QString InstrumentSimulator::portName() const {
    const std::lock_guard lock(d->mutex);
    // The link, when set, is what clients are told to open; otherwise the raw slave path.
    return d->link.isEmpty() ? QString::fromStdString(d->slave_path) : d->link;
}

bool InstrumentSimulator::setLink(const QString& path) {
    const std::lock_guard lock(d->mutex);
    if (d->unplugged || d->unplug_requested || path.isEmpty()) {
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // An existing symlink at `path` is replaced; any other kind of file makes the call fail.
    if (::lstat(native.constData(), &info) == 0) {
        if (!S_ISLNK(info.st_mode) || ::unlink(native.constData()) != 0) {
            return false;  // never replace a real file
        }
    }
    if (::symlink(d->slave_path.c_str(), native.constData()) != 0) {
        return false;
    }
    // When the path is the same, the old link was already unlinked above, and removing it now
    // would delete the new link.
    if (d->link != path) {
        d->removeLinkLocked();
    }
    d->link = path;
    return true;
}

void InstrumentSimulator::setMotionTimeScale(double scale) {
    const std::lock_guard lock(d->mutex);
    // Negative scales become 0, which makes every later motion end instantly.
    d->knobs.time_scale = std::max(0.0, scale);
}

void InstrumentSimulator::setReplyDelay(std::chrono::milliseconds delay) {
    const std::lock_guard lock(d->mutex);
    d->knobs.reply_delay = std::max(delay, 0ms);
}

void InstrumentSimulator::setSilentOn(const QString& word) {
    const std::lock_guard lock(d->mutex);
    d->knobs.silent_on = word;
}

void InstrumentSimulator::setGarbageOn(const QString& word) {
    const std::lock_guard lock(d->mutex);
    d->knobs.garbage_on = word;
}

void InstrumentSimulator::setNonUtf8On(const QString& word) {
    const std::lock_guard lock(d->mutex);
    d->knobs.non_utf8_on = word;
}

void InstrumentSimulator::setErrorOn(const QString& word) {
    const std::lock_guard lock(d->mutex);
    d->knobs.error_on = word;
}

void InstrumentSimulator::setErrorOnWrite(const QString& word) {
    const std::lock_guard lock(d->mutex);
    d->knobs.error_on_write = word;
}

void InstrumentSimulator::setInvalidOn(const QString& word) {
    const std::lock_guard lock(d->mutex);
    d->knobs.invalid_on = word;
}

void InstrumentSimulator::setReplyOverride(const QString& word, const QByteArray& raw) {
    const std::lock_guard lock(d->mutex);
    // An empty word clears every override instead of setting one.
    if (word.isEmpty()) {
        d->knobs.overrides.clear();
    } else {
        d->knobs.overrides.insert(word, raw);
    }
}

void InstrumentSimulator::setUndefForever(bool on) {
    const std::lock_guard lock(d->mutex);
    d->knobs.undef_forever = on;
}

void InstrumentSimulator::setDisconnectAfter(int count) {
    // Zero unplugs at once, a negative count disables the countdown, and a positive count is the
    // number of answered requests left, as counted in serve.
    if (count == 0) {
        unplug();
        return;
    }
    const std::lock_guard lock(d->mutex);
    d->unplug_countdown = count < 0 ? -1 : count;
}

void InstrumentSimulator::setUnplugOnRequest(int count) {
    const std::lock_guard lock(d->mutex);
    // Values below 1 disable it.
    d->unplug_on_request = count < 1 ? -1 : count;
}

void InstrumentSimulator::setMotorNeverStops(bool on) {
    const std::lock_guard lock(d->mutex);
    d->knobs.never_stops = on;
}

void InstrumentSimulator::setChunkedReplies(int bytes, std::chrono::milliseconds pause) {
    const std::lock_guard lock(d->mutex);
    d->knobs.chunk_bytes = std::max(bytes, 0);
    d->knobs.chunk_pause = std::max(pause, 0ms);
}

void InstrumentSimulator::setSlowOn(const QString& word, std::chrono::milliseconds delay) {
    const std::lock_guard lock(d->mutex);
    d->knobs.slow_on = word;
    d->knobs.slow_delay = std::max(delay, 0ms);
}

void InstrumentSimulator::setTrickleOn(const QString& word, std::chrono::milliseconds pause) {
    const std::lock_guard lock(d->mutex);
    d->knobs.trickle_on = word;
    d->knobs.trickle_pause = std::max(pause, 0ms);
}

void InstrumentSimulator::setLongLineOn(const QString& word, qsizetype bytes) {
    const std::lock_guard lock(d->mutex);
    d->knobs.long_line_on = word;
    d->knobs.long_line_bytes = std::max<qsizetype>(bytes, 0);
}

bool InstrumentSimulator::holdPort(bool on) {
    const std::lock_guard lock(d->mutex);
    if (!on) {
        if (d->holder >= 0) {
            ::close(d->holder);  // also lets go of the lock
            d->holder = -1;
        }
        return true;
    }
    if (d->holder >= 0) {
        return true;
    }
    // Opens the slave like a second program would, and holds an exclusive non-blocking flock so
    // that a client trying to lock the port fails. A second `true` keeps the handle already held.
    const int fd = ::open(d->slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    d->holder = fd;
    return true;
}

void InstrumentSimulator::unplug() {
    std::unique_lock lock(d->mutex);
    if (d->unplugged) {
        return;
    }
    // The lock is dropped while the thread is woken and then re-taken. The wait returns once
    // pullPlug sets `unplugged`, so the port is gone by the time this returns.
    d->unplug_requested = true;
    lock.unlock();
    d->wakeUp();
    lock.lock();
    d->changed.wait(lock, [this] { return d->unplugged; });
}

bool InstrumentSimulator::plugIn(const QString& link) {
    {
        const std::lock_guard lock(d->mutex);
        // Plugging back in is possible only after a completed unplug and never once stopping has
        // begun.
        if (!d->unplugged || d->stop) {
            return false;
        }
    }
    // The thread ended after pulling the plug, so nothing else touches the line until the new
    // thread starts.
    d->thread.join();
    auto pty = std::make_unique<sim::PseudoTerminal>();
    {
        const std::lock_guard lock(d->mutex);
        d->pty = std::move(pty);
        d->slave_path = d->pty->slavePath();
        // The flags are cleared before the new thread starts, so its first check does not break
        // straight back out to pullPlug.
        d->framer = {};
        d->unplug_requested = false;
        d->unplugged = false;
        // Another program's handle died with the old port; nobody holds the new one.
        if (d->holder >= 0) {
            ::close(d->holder);
            d->holder = -1;
        }
    }
    d->thread = std::thread([this] { d->run(); });
    // The thread already serves the raw slave path; a failed setLink returns false but leaves the
    // simulator plugged in.
    return link.isEmpty() || setLink(link);
}

QStringList InstrumentSimulator::received() const {
    const std::lock_guard lock(d->mutex);
    return d->received;
}

void InstrumentSimulator::clearReceived() {
    const std::lock_guard lock(d->mutex);
    d->received.clear();
}

bool InstrumentSimulator::waitForReceived(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(d->mutex);
    // Every append in serve notifies `changed`, and the predicate is re-checked after each
    // wake-up.
    return d->changed.wait_for(lock, timeout, [&] { return d->received.size() >= count; });
}

long long InstrumentSimulator::position() const {
    const std::lock_guard lock(d->mutex);
    return d->state.position(Clock::now());
}

bool InstrumentSimulator::isHomed() const {
    const std::lock_guard lock(d->mutex);
    return d->state.isHomed(Clock::now());
}

bool InstrumentSimulator::isMoving() const {
    const std::lock_guard lock(d->mutex);
    // With never_stops the motor always reads as moving, matching what the firmware reports over
    // the line.
    return d->knobs.never_stops || d->state.isMoving(Clock::now());
}

std::optional<std::chrono::steady_clock::time_point> InstrumentSimulator::motionEnd() const {
    const std::lock_guard lock(d->mutex);
    const auto now = Clock::now();
    // No end exists while the motor never stops, or when nothing is moving.
    if (d->knobs.never_stops || !d->state.isMoving(now)) {
        return std::nullopt;
    }
    return now + d->state.remainingMotion(now);
}

bool InstrumentSimulator::usesUserCalibration() const {
    const std::lock_guard lock(d->mutex);
    return d->state.usesUserCalibration();
}

void InstrumentSimulator::setPosition(long long steps, bool homed) {
    const std::lock_guard lock(d->mutex);
    d->state.place(steps, homed);
}
