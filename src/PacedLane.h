#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// One stream of reports handed from any thread to `owner`'s thread, delivered at most once a
// frame: the first report after a quiet frame is posted at once, what follows within the frame
// waits for its end. `fold` adds a report to those waiting (replacing the last one, say);
// `deliver` gets each waiting report in order.
//
// Threads: push() from any thread; flush(), the deliveries and the frame timer on `owner`'s
// thread. `mutex_` guards what waits. It must not outlive `owner`; `owner` removes its posted
// deliveries and its timer when it goes.
template <typename T>
class PacedLane {
public:
    using Fold = std::function<void(std::vector<T>& waiting, const T& report)>;
    using Deliver = std::function<void(const T& report)>;

    PacedLane(QObject* owner, Fold fold, Deliver deliver, std::chrono::milliseconds frame)
        : owner_(owner),
          fold_(std::move(fold)),
          deliver_(std::move(deliver)),
          frame_timer_(new QTimer(owner)) {
        frame_timer_->setSingleShot(true);
        frame_timer_->setInterval(frame);
        QObject::connect(frame_timer_, &QTimer::timeout, owner, [this] { deliverAndPace(); });
    }
    PacedLane(const PacedLane&) = delete;
    PacedLane& operator=(const PacedLane&) = delete;

    void push(const T& report) {
        const std::lock_guard lock(mutex_);
        fold_(waiting_, report);
        if (will_deliver_) {
            return;  // a delivery is posted, or the frame's end will look
        }
        will_deliver_ = true;
        QMetaObject::invokeMethod(
            owner_, [this] { deliverAndPace(); }, Qt::QueuedConnection);
    }

    // Delivers whatever waits now.
    void flush() { (void)deliver(); }

private:
    void deliverAndPace() {
        if (deliver()) {
            frame_timer_->start();
        }
    }

    // False when nothing waited.
    bool deliver() {
        std::vector<T> reports;
        {
            const std::lock_guard lock(mutex_);
            reports.swap(waiting_);
            if (reports.empty()) {
                // Quiet: the next report is posted at once, unless a frame still runs.
                will_deliver_ = frame_timer_->isActive();
                return false;
            }
        }
        for (const T& report : reports) {
            deliver_(report);
        }
        return true;
    }

    QObject* const owner_;
    const Fold fold_;
    const Deliver deliver_;
    QTimer* const frame_timer_;
    std::mutex mutex_;
    std::vector<T> waiting_;     // guarded by mutex_
    bool will_deliver_ = false;  // guarded by mutex_
};
