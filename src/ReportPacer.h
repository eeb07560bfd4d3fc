#pragma once

#include <QObject>

#include <chrono>

#include "PacedLane.h"
#include "data_models.h"

// Carries the instrument's stream of reports (where the output stands, a scan's step) from the
// thread that makes them to the user-interface thread, waking that thread at most once a frame
// for each: a scan with no pause reports far faster than anyone can read, and waking the
// user-interface thread at every step takes the processor from the scan itself.
//
// What is folded: a wavelength without a position is replaced by the next one without a
// position, a step by the next step; a wavelength that carries a position is always delivered,
// in its place in the order. The last report always arrives. Whoever acts on another of the
// instrument's signals calls flush() first, so that what was reported before it is seen first.
//
// Threads: report*() from any thread; the signals and flush() on the thread the pacer lives on.
class ReportPacer : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DEFAULT_FRAME{16};

    explicit ReportPacer(QObject* parent = nullptr,
                         std::chrono::milliseconds frame = DEFAULT_FRAME);

    void reportWavelength(const WavelengthInfo& info);
    void reportProgress(long long step, long long count);

public Q_SLOTS:
    // Delivers whatever waits now.
    void flush();

Q_SIGNALS:
    void wavelength_signal(const WavelengthInfo& info);
    void progress_signal(long long step, long long count);

private:
    struct Progress {
        long long step = 0;
        long long count = 0;
    };

    PacedLane<WavelengthInfo> wavelengths_;
    PacedLane<Progress> progress_;
};
