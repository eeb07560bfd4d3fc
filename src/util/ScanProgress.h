#pragma once

#include <QString>
#include <chrono>
#include <optional>

// How far a running scan has come and how long it has still to go, for the console's status bar
// and the command line's progress line alike.
//
// The time left comes from the pace measured between the steps reached so far, which takes in
// the move, the wait for stillness and the pause alike. Nothing is measured at the first step
// (homing and the move to the start say nothing about the pace), so the time left is unknown
// until the second.
//
// Threads: not shared; each user keeps its own.
class ScanProgressEstimate {
public:
    using Clock = std::chrono::steady_clock;

    // Step `step` of `count` (1-based) was reached at `now`. A step at or below the last one
    // noted, or a count that differs from it, starts a new scan.
    void reached(long long step, long long count, Clock::time_point now);

    [[nodiscard]] long long step() const { return step_; }
    [[nodiscard]] long long count() const { return count_; }
    // Seconds still to go at `now`, counted down from the last step and never below 0; unknown
    // before the pace has been measured.
    [[nodiscard]] std::optional<double> secondsLeft(Clock::time_point now) const;
    // "Scan 3 of 21 · 0:42 left", or "Scan 1 of 21" while the time left is unknown.
    [[nodiscard]] QString text(Clock::time_point now) const;

private:
    long long step_ = 0;
    long long count_ = 0;
    long long first_step_ = 0;  // the step the pace is measured from
    Clock::time_point first_;
    Clock::time_point last_;
};

// "Scan {step} of {count}", followed by " · {m:ss} left" when the time left is known; an hour or
// more reads h:mm:ss. Seconds are rounded to the nearest whole one.
[[nodiscard]] QString scanProgressText(long long step, long long count,
                                       std::optional<double> seconds_left);
