/*
 * Reads UTC on every call and attaches an offset that is looked up again only when none is held
 * yet or when `refresh` has passed on the steady clock.
 */
#include "LocalTimeStamps.h"

#include <utility>

LocalTimeStamps::LocalTimeStamps(std::chrono::milliseconds refresh, OffsetLookup offset)
    : refresh_(refresh), offset_lookup_(std::move(offset)) {}

QDateTime LocalTimeStamps::now() {
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    const Clock::time_point at = Clock::now();
    // With a one-second refresh, stamps 0.4 s apart reuse one offset, and a change to the wall
    // clock does not affect when the next lookup happens.
    if (!looked_up_ || at - looked_up_at_ >= refresh_) {
        offset_ = offset_lookup_(utc);
        looked_up_ = true;
        looked_up_at_ = at;
    }
    return utc.toOffsetFromUtc(offset_);
}

int LocalTimeStamps::localOffsetFromUtc(const QDateTime& utc) {
    return utc.toLocalTime().offsetFromUtc();
}
