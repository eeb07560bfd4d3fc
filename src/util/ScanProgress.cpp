/*
 * Turns reached steps into a time left and a status line: reached() records the first and the
 * latest step of the current scan with their times, secondsLeft() derives a per-step pace from
 * those two points, and text() formats the result through scanProgressText().
 */
#include "ScanProgress.h"

#include <algorithm>
#include <cmath>

void ScanProgressEstimate::reached(long long step, long long count, Clock::time_point now) {
    // The first call, a step not past the last one, or a new count moves the measuring point, so a
    // pace never spans two scans.
    if (step_ == 0 || step <= step_ || count != count_) {
        first_step_ = step;
        first_ = now;
    }
    step_ = step;
    count_ = count;
    last_ = now;
}

std::optional<double> ScanProgressEstimate::secondsLeft(Clock::time_point now) const {
    if (step_ >= count_) {
        return 0.0;
    }
    if (step_ <= first_step_) {
        return std::nullopt;
    }
    const double measured = std::chrono::duration<double>(last_ - first_).count();
    // Example: steps 2 to 5 reached 30 s apart give 10 s a step; with a count of 21, 16 steps
    // remain, so 160 s are left as of the last step.
    const double pace = measured / static_cast<double>(step_ - first_step_);
    const double at_last_step = pace * static_cast<double>(count_ - step_);
    const double since = std::chrono::duration<double>(now - last_).count();
    return std::max(0.0, at_last_step - std::max(0.0, since));
}

QString ScanProgressEstimate::text(Clock::time_point now) const {
    return scanProgressText(step_, count_, secondsLeft(now));
}

QString scanProgressText(long long step, long long count, std::optional<double> seconds_left) {
    QString text = QStringLiteral("Scan %1 of %2").arg(step).arg(count);
    if (!seconds_left || !std::isfinite(*seconds_left)) {
        return text;
    }
    // Beyond any scan the step box allows; keeps the conversion below in range.
    constexpr double kLongest = 1e9;
    const auto total =
        static_cast<long long>(std::llround(std::clamp(*seconds_left, 0.0, kLongest)));
    // Example: 3725 s gives 1 hour, 2 minutes and 5 seconds, shown as 1:02:05; 42 s gives 0:42.
    const long long hours = total / 3600;
    const long long minutes = (total / 60) % 60;
    const long long seconds = total % 60;
    const QString left =
        hours > 0 ? QStringLiteral("%1:%2:%3")
                        .arg(hours)
                        .arg(minutes, 2, 10, QLatin1Char('0'))
                        .arg(seconds, 2, 10, QLatin1Char('0'))
                  : QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
    return text + QStringLiteral(" · %1 left").arg(left);
}
