// The whole console under a scan: the main window, offscreen, against one simulated instrument
// found the way a real one is (HALVORIN_EXTRA_PORTS), with the scan started from the scan tool
// bar's action. Two figures:
//
//  1. scan rate: steps per second with delay 0 and instant moves, between the first and the last
//     wavelength reported to the main window, as a fraction of the floor 1 / (3 × exchange)
//     (one wavelengthd, one motorstatus and one speed query per step; goal: at least 0.9). A
//     command's exchanges share one open line, so the exchange of the floor is a query on a
//     line kept open (a held port and a keepLineOpen() session), not one that opens the port;
//  2. responsiveness: while the scan runs, a helper thread posts an event to the user-interface
//     thread every 2 ms; the time until it is handled, 99th percentile (goal: under 50 ms).
//
// How the floor's exchange is measured, so that the fraction sets like against like:
//  - as a run: as many exchanges back to back as the scan block makes (3 per step), their mean
//    (the run's time over their number). A block's step time is such a mean too, stalls of the
//    machine included; set against the median of single exchanges, which leaves those stalls
//    out, every stall that the other work on a shared machine causes counted against the scan
//    alone (on the 2-core build machine, where the pseudo-terminal's kernel worker now and then
//    waits 1–2 ms behind another program, block figures went from 0.26 to 1.10 in one run);
//  - in the scan's conditions: on the window's thread pool, whose idle thread the scans ran on,
//    while the user-interface thread runs its event loop and the probe posts every 2 ms, rather
//    than on the user-interface thread with its loop and the probe stopped (single exchanges
//    there took 29–58 µs in a handful of distinct levels from one block to the next, as the
//    threads fell on the two cores, so the thread matters);
//  - interleaved: a run before each scan block and one after the last, and the figure set from
//    the medians over all blocks, 3 × (median run mean) / (median block step): a stall (or a
//    quiet spell) of the shared machine that falls into one run or one block shifts neither
//    median, whichever side it falls on. A block set against the runs right before and after it
//    swings both ways with them (0.8–1.9 within one run, where a fraction above 1, a step faster
//    than its own three exchanges, shows only a stall of the runs), so those per-block fractions
//    are printed only to show the spread.
// The window's own work during a scan (its reports, layouts and paints, and the first frames
// after the scan starts) falls into every scan block and no run, and so still counts against
// the scan. Each block against the median single exchange of the runs beside it, the statistic
// this bench used before (then measured on the user-interface thread), is printed for comparison.
//
// With --detector, each step also reads a detector command that answers at once (`printf 1`,
// through the console's own command detector and the service's scan), started on the service
// the presenter drives rather than by the tool bar's action; run it with and without to see
// what a reading costs.
//
// Usage: bench-console [--detector] [blocks=30] [steps=41]
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "InstrumentService.h"
#include "InstrumentSimulator.h"
#include "MainWindow.h"
#include "Monochromator.h"
#include "MonochromatorPresenter.h"
#include "ReportPacer.h"
#include "ScanDetector.h"
#include "StatusBarView.h"
#include "TarvexWidgets/BoundedSpinBox.h"
#include "ToolBarView.h"
#include "WavelengthScanRun.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using namespace std::chrono_literals;

double quantile(std::vector<double> v, double q) {
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

struct ExchangeRun {
    double mean = 0.0;    // seconds: the run's time over its exchanges
    double median = 0.0;  // seconds, of the single exchanges
};

// `rounds` exchanges back to back as a scan step's are made, on a line that stays open, on a
// thread of `pool` (the window's, whose idle thread the scans ran on) while this, the
// user-interface thread, goes on running its event loop.
ExchangeRun exchangeRun(QThreadPool* pool, const QString& port, int rounds) {
    ExchangeRun run;
    QEventLoop loop;
    pool->start([&] {
        {
            TarvexMonochromator driver(port);
            driver.holdPort();
            const auto line = driver.keepLineOpen();
            // The first exchange opens the line; the scan's blocks start timing after theirs too.
            (void)driver.position();
            std::vector<double> samples;
            const auto begin = Clock::now();
            for (int i = 0; i < rounds; ++i) {
                const auto start = Clock::now();
                (void)driver.position();
                samples.push_back(Seconds(Clock::now() - start).count());
            }
            run.mean = Seconds(Clock::now() - begin).count() / rounds;
            run.median = quantile(samples, 0.5);
        }
        // The driver has let the port go before the scan may take it; nothing here is touched
        // after this.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    return run;
}

// An event stamped when it was posted; its receiver on the user-interface thread records how
// long it waited.
const QEvent::Type kProbe = static_cast<QEvent::Type>(QEvent::registerEventType());

struct ProbeEvent : QEvent {
    explicit ProbeEvent(Clock::time_point posted) : QEvent(kProbe), posted(posted) {}
    Clock::time_point posted;
};

class ProbeReceiver : public QObject {
public:
    std::vector<double> waits;  // user-interface thread only
    bool recording = false;     // user-interface thread only: a scan runs

protected:
    bool event(QEvent* event) override {
        if (event->type() != kProbe)
            return QObject::event(event);
        if (recording) {
            waits.push_back(
                Seconds(Clock::now() - static_cast<ProbeEvent*>(event)->posted).count());
        }
        return true;
    }
};

bool waitFor(const std::function<bool()>& done, int ms) {
    return QTest::qWaitFor(done, ms);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> numbers;
    bool measure = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--detector") == 0) {
            measure = true;
        } else {
            numbers.push_back(argv[i]);
        }
    }
    const int blocks = numbers.size() >= 1 ? std::max(1, std::atoi(numbers[0])) : 30;
    const int steps = numbers.size() >= 2 ? std::max(3, std::atoi(numbers[1])) : 41;
    std::shared_ptr<ScanDetector> detector;
    if (measure) {
        DetectorSetting setting;
        setting.kind = DetectorKind::Command;
        setting.command = QStringLiteral("printf '1\\n'");
        QString error;
        detector = makeScanDetector(setting, &error);
        if (!detector) {
            std::fprintf(stderr, "bench-console: %s\n", qPrintable(error));
            return 1;
        }
    }

    QTemporaryDir home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("TMPDIR", home.path().toLocal8Bit());
    InstrumentSimulator sim;
    sim.setMotionTimeScale(0.0);
    sim.setPosition(5000, true);
    const QString link = home.filePath(QStringLiteral("mono"));
    if (!sim.setLink(link)) {
        std::fprintf(stderr, "bench-console: cannot link the simulator at %s\n", qPrintable(link));
        return 1;
    }
    qputenv("HALVORIN_EXTRA_PORTS", link.toLocal8Bit());

    QApplication application(argc, argv);
    MainWindow window;
    StatusBar* status = window.statusBarView();
    if (!waitFor([status] { return status->status_value->text() == QLatin1String("Idle"); },
                 30000)) {
        std::fprintf(stderr, "bench-console: the console did not connect to the simulator\n");
        return 1;
    }

    MonochromatorPresenter* presenter = window.instrumentPresenter();
    ScanToolBar* bar = window.scanToolBar();
    // Stamped where the scan emits them, on the pool thread: the queued deliveries to the
    // window may bunch up, and their spacing would flatter the rate.
    std::mutex reports_mutex;
    std::vector<Clock::time_point> reports;  // guarded by reports_mutex
    QObject::connect(
        presenter, &MonochromatorPresenter::wavelength_signal, &window,
        [&](const WavelengthInfo&) {
            const std::lock_guard lock(reports_mutex);
            reports.push_back(Clock::now());
        },
        Qt::DirectConnection);

    ProbeReceiver receiver;
    // From before the first exchange run to after the last, so that the runs see it too.
    std::atomic_bool probing{true};
    std::thread prober([&] {
        while (probing) {
            QCoreApplication::postEvent(&receiver, new ProbeEvent(Clock::now()));
            std::this_thread::sleep_for(2ms);
        }
    });
    const auto stopProbing = [&] {
        probing = false;
        prober.join();
    };
    const int rounds = 3 * (steps - 1);
    std::vector<double> fractions;
    std::vector<double> median_fractions;
    std::vector<double> run_means;   // seconds, each run's mean exchange
    std::vector<double> step_times;  // seconds, each block's mean step
    ExchangeRun before = exchangeRun(window.threadPool(), link, rounds);
    for (int block = 0; block < blocks; ++block) {
        bar->start_spinbox->setValue(500.0);
        bar->end_spinbox->setValue(500.0 + 0.5 * (steps - 1));
        bar->step_spinbox->setValue(0.5);
        bar->delay_spinbox->setValue(0.0);
        {
            const std::lock_guard lock(reports_mutex);
            reports.clear();
        }

        // A plain event loop, not QTest::qWaitFor, which sleeps between its rounds and would
        // hold the probes back itself.
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(presenter, &MonochromatorPresenter::running_signal, &loop,
                         [&loop](bool running) {
                             if (!running)
                                 loop.quit();
                         });
        limit.start(120000);
        receiver.recording = true;
        if (detector) {
            presenter->service()->startScan(
                widenScanEnd(500.0, 500.0 + 0.5 * (steps - 1), 0.5, 0.0), detector);
        } else {
            bar->scan_action->trigger();
        }
        if (presenter->isRunning())
            loop.exec();
        const bool ended = !presenter->isRunning();
        QCoreApplication::sendPostedEvents(&receiver, kProbe);
        receiver.recording = false;
        std::vector<Clock::time_point> stamps;
        {
            const std::lock_guard lock(reports_mutex);
            stamps = reports;
        }
        if (!ended || static_cast<int>(stamps.size()) != steps) {
            std::fprintf(stderr, "bench-console: block %d saw %zu of %d wavelengths\n", block + 1,
                         stamps.size(), steps);
            stopProbing();
            return 1;
        }
        // The window's answer to the scan's end (its controls enabled again, a last frame and
        // paint) belongs to neither the scan's steps nor the next run.
        QTest::qWait(2 * ReportPacer::DEFAULT_FRAME.count());
        const ExchangeRun after = exchangeRun(window.threadPool(), link, rounds);
        run_means.push_back(before.mean);
        const double exchange = (before.mean + after.mean) / 2.0;
        const double exchange_median = (before.median + after.median) / 2.0;
        before = after;
        const double per_step = Seconds(stamps.back() - stamps.front()).count() / (steps - 1);
        step_times.push_back(per_step);
        fractions.push_back(3.0 * exchange / per_step);
        median_fractions.push_back(3.0 * exchange_median / per_step);
        std::printf(
            "block %2d: exchange %6.1f us (single median %6.1f us), step %7.1f us, fraction of "
            "floor %.2f (%.2f against the median)\n",
            block + 1, exchange * 1e6, exchange_median * 1e6, per_step * 1e6, fractions.back(),
            median_fractions.back());
    }
    stopProbing();
    const double run_median = quantile(run_means, 0.5);
    const double step_median = quantile(step_times, 0.5);
    std::printf(
        "scan rate through the main window%s: %.2f of 1/(3 x exchange): median step %.1f us "
        "against a median exchange run of %.1f us a query, over %d blocks of %d steps "
        "(goal >= 0.9)\n",
        measure ? " reading `printf 1` at each step" : "", 3.0 * run_median / step_median,
        step_median * 1e6, run_median * 1e6, blocks, steps);
    std::printf("  each block against the runs beside it: median %.2f (min %.2f, max %.2f)\n",
                quantile(fractions, 0.5), quantile(fractions, 0.0), quantile(fractions, 1.0));
    std::printf(
        "  each block against the median single exchange instead: median %.2f (min %.2f, "
        "max %.2f)\n",
        quantile(median_fractions, 0.5), quantile(median_fractions, 0.0),
        quantile(median_fractions, 1.0));
    std::printf(
        "user-interface answer to a posted event during scans: median %.2f ms, "
        "p99 %.2f ms, max %.2f ms over %zu events (goal p99 < 50 ms)\n",
        quantile(receiver.waits, 0.5) * 1e3, quantile(receiver.waits, 0.99) * 1e3,
        quantile(receiver.waits, 1.0) * 1e3, receiver.waits.size());
    // The figures whole before the window's closing lines reach the log on the other stream.
    std::fflush(stdout);
    window.close();
    return 0;
}
