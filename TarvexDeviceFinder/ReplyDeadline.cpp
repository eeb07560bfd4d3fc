/*
 * Runs one watcher thread per ReplyDeadline, which sleeps until an armed time point passes and
 * then cancels the line's read. arm and disarm share deadline_ and fired_ with the watcher under
 * mutex_, which is how disarm learns whether the cancel happened.
 */
#include "ReplyDeadline.h"

#include <TarvexSerial/SerialLine.h>

namespace TarvexDeviceFinder {

ReplyDeadline::ReplyDeadline(SerialLine& line) : line_(line), watcher_([this] { watch(); }) {}

// stopping_ is set under the lock before the notify, so the watcher cannot miss it between its
// check and its wait. join returns only after the thread has ended, and only then can the
// referenced line go away.
ReplyDeadline::~ReplyDeadline() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    watcher_.join();
}

void ReplyDeadline::arm(std::chrono::milliseconds bound) {
    {
        const std::lock_guard lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + bound;
        fired_ = false;
    }
    wake_.notify_one();
}

bool ReplyDeadline::disarm() {
    const std::lock_guard lock(mutex_);
    deadline_.reset();
    return fired_;
}

void ReplyDeadline::watch() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!deadline_) {
            wake_.wait(lock);
            continue;
        }
        const auto until = *deadline_;
        wake_.wait_until(lock, until);
        // Re-armed or disarmed meanwhile: look again.
        if (!stopping_ && deadline_ == until && std::chrono::steady_clock::now() >= until) {
            // Cancelled under our lock, so disarm() cannot miss that it happened.
            line_.cancel();
            fired_ = true;
            deadline_.reset();
        }
    }
}

}  // namespace TarvexDeviceFinder
