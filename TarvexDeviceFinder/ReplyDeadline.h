#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class SerialLine;

namespace TarvexDeviceFinder {

// Puts an overall bound on a read. SerialLine's read time-out runs from the last byte
// received, so a device that sends one byte now and then would hold the search forever; this
// cancels the line's read once the whole reply has taken too long.
class ReplyDeadline {
public:
    explicit ReplyDeadline(SerialLine& line);
    ~ReplyDeadline();
    ReplyDeadline(const ReplyDeadline&) = delete;
    ReplyDeadline& operator=(const ReplyDeadline&) = delete;

    void arm(std::chrono::milliseconds bound);
    // True when the bound passed (and the read was cancelled) before this call. Once it has
    // fired, the line stays cancelled until it is opened again.
    [[nodiscard]] bool disarm();

private:
    void watch();

    SerialLine& line_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool fired_ = false;
    bool stopping_ = false;
    std::thread watcher_;  // last: starts once the state above exists
};

}  // namespace TarvexDeviceFinder
