#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <functional>

class QTimer;

// Paces a display that follows a fast stream of reports: the first report after a quiet frame
// is drawn at once, the ones that follow within the same frame are folded into one drawing at
// the frame's end. The owner keeps the latest value; `draw` shows whatever that is, so the last
// value reported is always the one left on screen.
//
// Threads: the thread it lives on only (the user-interface thread).
class FrameThrottle : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DEFAULT_FRAME{16};

    FrameThrottle(std::function<void()> draw, QObject* parent,
                  std::chrono::milliseconds frame = DEFAULT_FRAME);

    // A new value is there to be shown.
    void request();
    // Draws a value still waiting now; nothing when none waits.
    void flush();
    // Forgets a value still waiting: something newer has been drawn over it.
    void cancel();
    [[nodiscard]] bool pending() const;

private:
    void drawNow();

    std::function<void()> draw_;
    QTimer* const timer_;
    QElapsedTimer since_draw_;
};
