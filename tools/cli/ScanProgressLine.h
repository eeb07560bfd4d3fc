#pragma once

#include <QTextStream>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "ScanProgress.h"

// The scan's progress as one line at the bottom of a terminal, "Scan 3 of 21 · 0:42 left",
// drawn over itself with a carriage return and redrawn every second so the time left counts
// down through long pauses. Whatever else goes to the terminal during the scan is written
// through above(), which takes the line away first and draws it again below.
//
// Off (`enabled` false, when the stream is no terminal), it draws nothing and above() only
// writes: piped output holds no progress at all.
//
// Threads: one thread calls the operations; a thread of its own redraws while the line is
// shown. Every write to `err` made while the scan runs must go through above().
class ScanProgressLine {
public:
    ScanProgressLine(QTextStream& err, bool enabled);
    // Takes the line away for good and ends the redrawing; later calls draw nothing.
    void end();
    ~ScanProgressLine();
    ScanProgressLine(const ScanProgressLine&) = delete;
    ScanProgressLine& operator=(const ScanProgressLine&) = delete;

    // Step `step` of `count` (1-based) has been reached.
    void reached(long long step, long long count);
    // Runs `write`, which writes to the terminal, with the line taken away meanwhile.
    void above(const std::function<void()>& write);

private:
    void redrawLoop();
    void drawLocked();
    void eraseLocked();

    QTextStream& err_;
    const bool enabled_;
    std::mutex mutex_;  // guards everything below and every write to err_
    std::condition_variable wake_;
    bool ending_ = false;  // end() has been called
    ScanProgressEstimate estimate_;
    qsizetype drawn_ = 0;  // characters of the line on the terminal now; 0 when none
    std::thread redraw_;
};
