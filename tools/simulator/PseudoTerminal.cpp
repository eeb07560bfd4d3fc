/*
 * Opens a pseudo-terminal pair in raw mode at 115200 baud, keeps both the master and its own slave
 * handle, and watches the slave's device node with inotify to count client opens and closes. The
 * constructor works in a fixed order: open the master, grant and unlock it, read the slave's name,
 * open the slave, apply the line settings, make the master non-blocking, then add the watch. Each
 * failure along the way closes what was opened and rethrows with the saved errno. updateClients()
 * drains the watch into the held flag, and close() releases all three descriptors.
 */
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace sim {

namespace {

// Builds the exception from the current errno, so callers that run close() first must restore
// errno before calling this.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        fail("posix_openpt");
    }
    std::array<char, 128> name{};
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name.data(), name.size()) != 0) {
        // close() makes system calls that may overwrite errno, so it is saved and restored to keep
        // the reported cause that of the failed set-up call.
        const int error = errno;
        close();
        errno = error;
        fail("pseudo-terminal set-up");
    }
    slave_path_ = name.data();
    slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        const int error = errno;
        close();
        errno = error;
        fail("open pseudo-terminal slave");
    }
    termios settings{};
    ::tcgetattr(slave_, &settings);
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B115200);
    ::tcsetattr(slave_, TCSANOW, &settings);
    // With a non-blocking master, a read with nothing pending returns at once instead of stalling
    // the owner thread.
    const int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    // Added after our own open, so only clients are counted.
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // IN_CLOSE covers both writable and read-only closes, so any client handle that closes is
    // counted.
    if (watch_ < 0 || ::inotify_add_watch(watch_, slave_path_.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        const int error = errno;
        close();
        errno = error;
        fail("watch pseudo-terminal slave");
    }
}

PseudoTerminal::~PseudoTerminal() {
    close();
}

int PseudoTerminal::unreadReplyBytes() const {
    int count = 0;
    // FIONREAD on the slave gives the bytes queued for reading there, which are what the master
    // wrote; a closed slave or a failed ioctl reads as 0.
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &count) != 0) {
        return 0;
    }
    return count;
}

void PseudoTerminal::updateClients() {
    if (watch_ < 0) {
        return;
    }
    bool closed = false;
    alignas(inotify_event) std::array<char, 4096> events{};
    while (true) {
        // The watch is non-blocking, so the loop ends once read finds nothing queued; one read may
        // hold several variable-length events.
        const auto got = ::read(watch_, events.data(), events.size());
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
            if ((event->mask & IN_OPEN) != 0) {
                ++clients_;
            }
            if ((event->mask & IN_CLOSE) != 0) {
                // Clamped at 0 because merged opens can let closes outnumber counted opens: two
                // opens seen as one and then two closes would otherwise give -1.
                clients_ = std::max(0, clients_ - 1);
                closed = true;
            }
            // Each event is a fixed header followed by `len` bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    held_ = clients_ > 0;
    // Drops the replies the closing client left unread in the slave's input queue, so the next
    // client does not receive them.
    if (closed && slave_ >= 0) {
        ::tcflush(slave_, TCIFLUSH);
    }
}

// Each descriptor is reset to -1 after closing, so a second call, such as the destructor's after
// an explicit close, does nothing.
void PseudoTerminal::close() {
    if (watch_ >= 0) {
        ::close(watch_);
        watch_ = -1;
    }
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

}  // namespace sim
