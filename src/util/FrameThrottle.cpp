/*
 * Draws at once when a whole frame has passed since the last drawing; otherwise it arms a
 * single-shot timer for the rest of the frame, and any request while that timer runs adds nothing.
 * Each drawing restarts the frame clock.
 */
#include "FrameThrottle.h"

#include <QTimer>

FrameThrottle::FrameThrottle(std::function<void()> draw, QObject* parent,
                             std::chrono::milliseconds frame)
    : QObject(parent), draw_(std::move(draw)), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(frame);
    connect(timer_, &QTimer::timeout, this, &FrameThrottle::drawNow);
}

void FrameThrottle::request() {
    if (timer_->isActive()) {
        return;  // drawn at the frame's end, with whatever is latest then
    }
    if (since_draw_.isValid() && since_draw_.elapsed() < timer_->interval()) {
        // With a 16 ms frame and 5 ms since the last drawing, the timer fires in 11 ms.
        timer_->start(timer_->interval() - static_cast<int>(since_draw_.elapsed()));
        return;
    }
    drawNow();
}

void FrameThrottle::flush() {
    if (timer_->isActive()) {
        drawNow();
    }
}

void FrameThrottle::cancel() {
    timer_->stop();
}

bool FrameThrottle::pending() const {
    return timer_->isActive();
}

void FrameThrottle::drawNow() {
    // Stopping the timer here keeps a flush from drawing the same value twice.
    timer_->stop();
    since_draw_.start();
    draw_();
}
