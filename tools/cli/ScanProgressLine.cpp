/*
 * Keeps the progress line on the error stream current: reached() records a step and draws it at
 * once, a thread of its own redraws each second, and above() erases the line around other writes.
 * One mutex covers the estimate, drawn_ and every write, so the two threads never mix characters.
 * end(), also run by the destructor, erases the line, sets ending_, wakes the thread and joins it;
 * a second call returns early.
 */
#include "ScanProgressLine.h"

#include <chrono>

using namespace std::chrono_literals;

ScanProgressLine::ScanProgressLine(QTextStream& err, bool enabled) : err_(err), enabled_(enabled) {
    if (enabled_) {
        redraw_ = std::thread([this] { redrawLoop(); });
    }
}

ScanProgressLine::~ScanProgressLine() {
    end();
}

void ScanProgressLine::end() {
    if (!enabled_) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        if (ending_) {
            return;
        }
        ending_ = true;
        eraseLocked();
        err_.flush();
    }
    wake_.notify_all();
    redraw_.join();
}

void ScanProgressLine::reached(long long step, long long count) {
    if (!enabled_) {
        return;
    }
    const std::lock_guard lock(mutex_);
    if (ending_) {
        return;
    }
    estimate_.reached(step, count, ScanProgressEstimate::Clock::now());
    drawLocked();
}

void ScanProgressLine::above(const std::function<void()>& write) {
    if (!enabled_) {
        write();
        return;
    }
    const std::lock_guard lock(mutex_);
    const bool shown = drawn_ > 0;
    eraseLocked();
    err_.flush();
    write();
    if (shown && !ending_) {
        drawLocked();
    }
}

void ScanProgressLine::redrawLoop() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        wake_.wait_for(lock, 1s);
        // Nothing is drawn until reached() has drawn once, so before the first step this thread
        // stays silent.
        if (!ending_ && drawn_ > 0) {
            drawLocked();
        }
    }
}

void ScanProgressLine::drawLocked() {
    const QString text = estimate_.text(ScanProgressEstimate::Clock::now());
    // Spaces over what a longer line before left behind; no terminal escapes, so that a plain
    // terminal shows the same.
    const qsizetype padding = std::max<qsizetype>(0, drawn_ - text.size());
    err_ << '\r' << text << QString(padding, u' ');
    // With 20 characters drawn before and 18 now, two spaces blank the rest but leave the cursor
    // past the text, so the text is written again to end just after it.
    if (padding > 0) {
        err_ << '\r' << text;
    }
    err_.flush();
    drawn_ = text.size();
}

void ScanProgressLine::eraseLocked() {
    if (drawn_ == 0) {
        return;
    }
    err_ << '\r' << QString(drawn_, u' ') << '\r';
    drawn_ = 0;
}
