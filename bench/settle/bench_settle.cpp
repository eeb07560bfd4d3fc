// Two figures of the monochromator presenter against one simulated instrument:
//
//  1. settle: the time from the simulated motor standing still (the end of its motion profile)
//     to `wavelength_signal` arriving on the user-interface thread, over wavelength requests of
//     different lengths, so the motor stops at every phase of the driver's polling cycle; in
//     units of one exchange that opens the port for itself (the median time of a `pos` query
//     through a driver of its own), goal at most 2.5. It is also printed in its two parts: up
//     to the report's emission on the command's pool thread, and the hand-over from there to
//     the user-interface thread;
//  2. scan rate: steps per second of a scan with delay 0 and instant moves, as a fraction of the
//     floor 1 / (3 × exchange on an open line): one wavelengthd, one motorstatus and one speed
//     query per step, all on the line the command keeps open.
//
// The machine may be shared, so exchange time and scan rate are measured in alternating blocks
// and each block's rate is set against the exchange time measured right before it.
//
// Usage: bench-settle [moves] [scan blocks]
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "InstrumentSimulator.h"
#include "Monochromator.h"
#include "MonochromatorPresenter.h"
#include "WavelengthScanRun.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using namespace std::chrono_literals;

constexpr int kScanSteps = 21;          // per block: 20 step intervals
constexpr int kExchangesPerBlock = 60;  // the same work in single queries: 20 × 3

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct ExchangeTime {
    double median = 0.0;  // seconds, of single exchanges
    double mean = 0.0;    // seconds, back to back: what a run of exchanges really costs
};

// One exchange through the driver: a `pos` query, on a line of its own or (`kept`) on one that
// stays open, as a command's exchanges are.
ExchangeTime exchangeTime(const QString& port, int rounds, bool kept = false) {
    TarvexMonochromator driver(port);
    if (kept) {
        driver.holdPort();
    }
    const auto line = driver.keepLineOpen();  // keeps nothing without a held port
    std::vector<double> samples;
    const auto begin = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        (void)driver.position();
        samples.push_back(Seconds(Clock::now() - start).count());
    }
    return {median(samples), Seconds(Clock::now() - begin).count() / rounds};
}

// Waits for the simulated motor to start and takes the moment it will stand still from the
// simulator's own motion profile. Asking once, instead of sampling the motor all along, keeps
// the watcher off the two cores the exchanges need.
void watchForStop(const InstrumentSimulator& sim, const std::atomic_bool& watching,
                  std::atomic<Clock::rep>& stopped) {
    while (watching) {
        if (const auto end = sim.motionEnd()) {
            stopped = end->time_since_epoch().count();
            return;
        }
        std::this_thread::sleep_for(200us);
    }
}

// Runs the user-interface event loop until the presenter reports idle.
void runUntilIdle(MonochromatorPresenter& presenter) {
    QEventLoop loop;
    QObject::connect(&presenter, &MonochromatorPresenter::running_signal, &loop,
                     [&loop](bool running) {
                         if (!running) {
                             loop.quit();
                         }
                     });
    QTimer::singleShot(10min, &loop, &QEventLoop::quit);
    if (presenter.isRunning()) {
        loop.exec();
    }
}

struct Settle {
    double total = 0.0;      // seconds from the motor standing still to the report's arrival
    double emitted = 0.0;    // of which up to the emission on the pool thread
    double hand_over = 0.0;  // and from there to the user-interface thread
};

// One entry per move that was seen.
std::vector<Settle> measureSettle(InstrumentSimulator& sim, MonochromatorPresenter& presenter,
                                  int moves) {
    std::vector<Settle> latencies;
    Clock::time_point arrived;
    std::atomic<Clock::rep> emitted{0};
    QObject context;
    // On the emitting thread, before the queued delivery below is even posted (connections
    // are called in the order they were made).
    QObject::connect(
        &presenter, &MonochromatorPresenter::wavelength_signal, &context,
        [&](const WavelengthInfo&) { emitted = Clock::now().time_since_epoch().count(); },
        Qt::DirectConnection);
    QObject::connect(&presenter, &MonochromatorPresenter::wavelength_signal, &context,
                     [&](const WavelengthInfo&) { arrived = Clock::now(); });
    const double targets[] = {500.0, 512.5, 503.0, 521.0, 508.5, 530.0, 501.5, 517.0};
    for (int i = 0; i < moves; ++i) {
        std::atomic_bool watching{true};
        std::atomic<Clock::rep> stopped{0};
        std::thread watcher([&] { watchForStop(sim, watching, stopped); });
        arrived = {};
        emitted = 0;
        presenter.wavelengthClicked(targets[i % std::size(targets)]);
        runUntilIdle(presenter);
        watching = false;
        watcher.join();
        if (stopped != 0 && emitted != 0 && arrived != Clock::time_point{}) {
            const Clock::time_point still{Clock::duration(stopped)};
            const Clock::time_point sent{Clock::duration(emitted)};
            latencies.push_back({Seconds(arrived - still).count(), Seconds(sent - still).count(),
                                 Seconds(arrived - sent).count()});
        }
    }
    return latencies;
}

// The same moves made by the driver alone on a plain thread (set, wait, read the position), so
// the presenter's own share (the pool and the queued delivery) shows as the difference. The
// moment the wait returns is kept too: it is when stillness is seen, the earliest a report could
// go out if it did not carry the position read after it.
struct DriverSettle {
    std::vector<double> still_seen;
    std::vector<double> position_read;
};

DriverSettle measureDriverSettle(InstrumentSimulator& sim, const QString& port, int moves) {
    DriverSettle latencies;
    TarvexMonochromator driver(port);
    driver.holdPort();  // as the presenter's service does
    const double targets[] = {500.0, 512.5, 503.0, 521.0, 508.5, 530.0, 501.5, 517.0};
    for (int i = 0; i < moves; ++i) {
        std::atomic_bool watching{true};
        std::atomic<Clock::rep> stopped{0};
        std::thread watcher([&] { watchForStop(sim, watching, stopped); });
        Clock::time_point seen;
        {
            const auto line = driver.keepLineOpen();
            driver.wavelength(Number(targets[(i + 3) % std::size(targets)]));
            seen = Clock::now();
            (void)driver.position();
        }
        const auto returned = Clock::now();
        watching = false;
        watcher.join();
        if (stopped != 0) {
            const Clock::time_point still{Clock::duration(stopped)};
            latencies.still_seen.push_back(Seconds(seen - still).count());
            latencies.position_read.push_back(Seconds(returned - still).count());
        }
    }
    return latencies;
}

// Steps per second between the first and the last report of one scan.
double measureScanRate(MonochromatorPresenter& presenter, int steps) {
    std::vector<Clock::time_point> reports;
    reports.reserve(static_cast<size_t>(steps));
    QObject context;
    QObject::connect(&presenter, &MonochromatorPresenter::wavelength_signal, &context,
                     [&](const WavelengthInfo&) { reports.push_back(Clock::now()); });
    presenter.startWavelengthScan(widenScanEnd(400.0, 400.0 + 0.5 * (steps - 1), 0.5, 0.0));
    runUntilIdle(presenter);
    if (reports.size() < 2) {
        return 0.0;
    }
    return static_cast<double>(reports.size() - 1) /
           Seconds(reports.back() - reports.front()).count();
}

}  // namespace

// The same scan run by the scan body alone on this thread, without the pool and the queued
// reports, to show what the presenter adds.
double measureBareScanRate(const QString& port, int steps) {
    TarvexMonochromator driver(port);
    driver.holdPort();
    const auto line = driver.keepLineOpen();
    std::atomic_bool stop{false};
    std::vector<Clock::time_point> reports;
    reports.reserve(static_cast<size_t>(steps));
    (void)runWavelengthScan(driver, widenScanEnd(400.0, 400.0 + 0.5 * (steps - 1), 0.5, 0.0), stop,
                            {}, [&](const WavelengthInfo&) { reports.push_back(Clock::now()); });
    if (reports.size() < 2) {
        return 0.0;
    }
    return static_cast<double>(reports.size() - 1) /
           Seconds(reports.back() - reports.front()).count();
}

std::vector<double> part(const std::vector<Settle>& settles, double Settle::*which) {
    std::vector<double> values;
    for (const Settle& s : settles) {
        values.push_back(s.*which);
    }
    return values;
}

void printSettle(const char* what, const std::vector<double>& latencies, double exchange) {
    if (latencies.empty()) {
        std::printf("%s: no move was seen\n", what);
        return;
    }
    std::vector<double> x;
    for (double l : latencies) {
        x.push_back(l / exchange);
    }
    std::sort(x.begin(), x.end());
    std::printf("  %-34s median %5.2f  p10 %5.2f  p90 %5.2f  max %6.2f exchanges (%zu moves)\n",
                what, x[x.size() / 2], x[x.size() / 10], x[x.size() * 9 / 10], x.back(), x.size());
}

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("src.presenters.*.info=false"));
    const int moves = argc > 1 ? std::max(8, std::atoi(argv[1])) : 48;
    const int blocks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;

    InstrumentSimulator sim;
    sim.setMotionTimeScale(0.0);
    sim.setPosition(5000, true);
    // Found the way a plugged-in instrument is: the service's idle look must see the port
    // listed, or it takes the instrument for gone and questions the port in the middle of the
    // moves measured here.
    QTemporaryDir home;
    const QString port = home.filePath(QStringLiteral("mono"));
    if (!sim.setLink(port)) {
        std::fprintf(stderr, "bench-settle: cannot link the simulator at %s\n", qPrintable(port));
        return 1;
    }
    qputenv("HALVORIN_EXTRA_PORTS", port.toLocal8Bit());
    (void)exchangeTime(port, 200);  // warm up

    QThreadPool pool;
    MonochromatorPresenter presenter(&pool);
    presenter.setMonochromator(
        TarvexDeviceFinder::TarvexDeviceDetails(port, QStringLiteral("TMC300"), 10231));

    // Settle: real motor timing, so every move spans several polling cycles.
    const ExchangeTime before = exchangeTime(port, 500);
    sim.setMotionTimeScale(1.0);
    const std::vector<Settle> through_presenter = measureSettle(sim, presenter, moves);
    const DriverSettle driver_alone = measureDriverSettle(sim, port, moves);
    sim.setMotionTimeScale(0.0);
    const ExchangeTime after = exchangeTime(port, 500);
    const double e_settle = (before.median + after.median) / 2.0;
    const double e_kept = exchangeTime(port, 500, true).median;

    // Scan rate: short scans alternate with runs of single queries of the same length, so a
    // busy machine slows both alike; the figures are ratios of the summed times.
    double scan_seconds = 0.0;
    double bare_seconds = 0.0;
    double query_seconds = 0.0;
    std::vector<double> medians;
    for (int b = 0; b < blocks; ++b) {
        const ExchangeTime e = exchangeTime(port, kExchangesPerBlock, true);
        query_seconds += e.mean * kExchangesPerBlock;
        medians.push_back(e.median);
        scan_seconds += (kScanSteps - 1) / measureScanRate(presenter, kScanSteps);
        bare_seconds += (kScanSteps - 1) / measureBareScanRate(port, kScanSteps);
    }
    const double steps_done = static_cast<double>(blocks) * (kScanSteps - 1);
    const double exchange_mean = query_seconds / (static_cast<double>(blocks) * kExchangesPerBlock);
    const double floor = 1.0 / (3.0 * exchange_mean);
    pool.waitForDone();

    std::printf(
        "one exchange through the driver (median pos query): %.1f us on a line of its own, "
        "%.1f us on a line kept open (%.1f us in the scan runs)\n",
        e_settle * 1e6, e_kept * 1e6, median(medians) * 1e6);
    std::printf(
        "motor still -> report, in exchanges on a line of their own (goal: at most 2.5 for the "
        "user-interface thread):\n");
    printSettle("wavelength_signal on the UI thread", part(through_presenter, &Settle::total),
                e_settle);
    printSettle("  of which up to the emission", part(through_presenter, &Settle::emitted),
                e_settle);
    printSettle("  of which the hand-over", part(through_presenter, &Settle::hand_over), e_settle);
    printSettle("driver alone, set + wait + pos", driver_alone.position_read, e_settle);
    printSettle("  of which set + wait (still seen)", driver_alone.still_seen, e_settle);
    std::printf(
        "scan, delay 0, instant moves, %d blocks of %d steps:\n"
        "  through the presenter: %.0f steps/s = %.2f of the floor 1/(3 x %.1f us on an open "
        "line) = %.0f steps/s  (goal: at least 0.9)\n"
        "  scan body alone on one thread: %.0f steps/s = %.2f of the floor\n",
        blocks, kScanSteps - 1, steps_done / scan_seconds, steps_done / scan_seconds / floor,
        exchange_mean * 1e6, floor, steps_done / bare_seconds, steps_done / bare_seconds / floor);
    return 0;
}
