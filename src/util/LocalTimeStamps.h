#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>

// Stamps the local time as QDateTime::currentDateTime() would, but cheaply enough for every step
// of a scan: finding the local offset from UTC reads the time zone anew (a file status call and a
// zone conversion, about 5 µs, a noticeable part of a step of three 30 µs exchanges), so it is
// looked up at most once per `refresh` and the stamps in between carry that offset. A change of
// offset (daylight saving) shows in the stamps within `refresh`; each stamp is the right instant
// either way, since it carries its offset.
//
// Threads: one object per thread; the offset lookup runs on that thread.
class LocalTimeStamps {
public:
    using OffsetLookup = std::function<int(const QDateTime& utc)>;  // seconds east of UTC

    explicit LocalTimeStamps(std::chrono::milliseconds refresh = std::chrono::seconds(1),
                             OffsetLookup offset = localOffsetFromUtc);

    // Now, in the local offset, to the millisecond.
    [[nodiscard]] QDateTime now();

    // The offset the time zone gives `utc`.
    [[nodiscard]] static int localOffsetFromUtc(const QDateTime& utc);

private:
    using Clock = std::chrono::steady_clock;

    const std::chrono::milliseconds refresh_;
    const OffsetLookup offset_lookup_;
    int offset_ = 0;
    bool looked_up_ = false;
    Clock::time_point looked_up_at_;
};
