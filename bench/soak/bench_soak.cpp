// Whether the driver and the presenter hold on to anything over a long run: file descriptors,
// threads and resident memory before and after 100 000 position queries through the driver and a
// 5 000-step scan through the instrument presenter, against one simulated instrument whose moves
// end at once. The goal is no growth beyond the noise of the first hundred exchanges; the last
// line says whether it was met, and when the scan's growth is the allocator's (repeated scans
// stop growing it and leave no more allocated), it says that. Arguments: the number of
// exchanges and of scan steps.
#include <malloc.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "InstrumentSimulator.h"
#include "Monochromator.h"
#include "MonochromatorPresenter.h"
#include "ScanRecord.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    qsizetype descriptors = 0;
    qsizetype threads = 0;
    long long resident_kib = 0;
    // What the program holds from the allocator (every arena, large blocks included), as
    // against what the allocator keeps resident for it: a leak grows this, fragmentation and an
    // arena's high-water mark grow only the resident figure.
    long long allocated_kib = 0;
};

long long allocatedKib() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long long>((info.uordblks + info.hblkhd) / 1024);
}

long long residentKib() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() < 2 ? -1 : fields[1].toLongLong() * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Freed memory the allocator keeps for later (a scan's record of 5 000 points, say) counts as
// resident until it is handed back; handing it back first leaves what is still in use.
//
// The presenter's idle look at the ports runs once a second on a thread of its own for a few
// milliseconds, with descriptors of its own; the fewest over a few samples are those that stay.
Figures figures() {
    ::malloc_trim(0);
    qsizetype descriptors = std::numeric_limits<qsizetype>::max();
    qsizetype threads = std::numeric_limits<qsizetype>::max();
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        descriptors = std::min(
            descriptors,
            QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
        threads = std::min(threads, QDir(QStringLiteral("/proc/self/task"))
                                        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                        .size());
    }
    return {descriptors, threads, residentKib(), allocatedKib()};
}

void print(const char* when, const Figures& f) {
    std::printf("%-34s descriptors %3lld  threads %3lld  resident %7lld KiB  allocated %7lld KiB\n",
                when, static_cast<long long>(f.descriptors), static_cast<long long>(f.threads),
                f.resident_kib, f.allocated_kib);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("src.*.info=false"));
    const int exchanges = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100'000;
    const int scan_steps = argc > 2 ? std::max(100, std::atoi(argv[2])) : 5'000;
    constexpr int kWarmUp = 100;

    InstrumentSimulator sim;
    sim.setMotionTimeScale(0.0);
    sim.setPosition(5000, true);
    // Found the way a plugged-in instrument is: the presenter's idle look must see the port
    // listed, or it takes the instrument for gone and searches for it every second, which
    // would count here as the scan's.
    QTemporaryDir home;
    const QString port = home.filePath(QStringLiteral("mono"));
    if (!sim.setLink(port)) {
        std::fprintf(stderr, "bench-soak: cannot link the simulator at %s\n", qPrintable(port));
        return 1;
    }
    qputenv("HALVORIN_EXTRA_PORTS", port.toLocal8Bit());
    const Figures start = figures();
    print("start", start);

    // The first hundred exchanges set up what a thread keeps for good (its I/O context, the
    // logging categories); their spread of resident memory is the noise to measure against.
    TarvexMonochromator driver(port);
    long long least_kib = -1;
    long long most_kib = 0;
    for (int i = 0; i < kWarmUp; ++i) {
        (void)driver.position();
        const long long kib = residentKib();
        least_kib = least_kib < 0 ? kib : std::min(least_kib, kib);
        most_kib = std::max(most_kib, kib);
    }
    sim.clearReceived();  // the simulator's own record of requests is not ours to count
    const Figures warm = figures();
    print("after the first 100 exchanges", warm);

    const auto exchanges_began = Clock::now();
    for (int i = kWarmUp; i < exchanges; ++i) {
        if (driver.position() != 5000) {
            std::fprintf(stderr, "exchange %d: wrong position\n", i);
            return 1;
        }
        if (i % 100 == 0) {
            sim.clearReceived();
        }
    }
    const double exchange_seconds =
        std::chrono::duration<double>(Clock::now() - exchanges_began).count();
    sim.clearReceived();
    const Figures after_exchanges = figures();
    print(qPrintable(QStringLiteral("after %1 exchanges").arg(exchanges)), after_exchanges);

    // The scans run as the console runs them: on a pool thread, their reports queued to this
    // one. A first short scan brings what the pool thread keeps for good (the thread, its I/O
    // context, its allocator arena); the long scan is measured against what stands after it.
    QThreadPool pool;
    MonochromatorPresenter presenter(&pool);
    presenter.setMonochromator(
        TarvexDeviceFinder::TarvexDeviceDetails(port, QStringLiteral("TMC300"), 10231));
    long long scanned = -1;
    QObject::connect(&presenter, &MonochromatorPresenter::scan_record_signal, &app,
                     [&scanned](const ScanRecord& record) {
                         scanned =
                             record.ending == ScanEnding::Completed ? record.points.size() : -1;
                     });
    const auto runScan = [&](int steps) {
        const double start_nm = 400.0;
        const double step = 0.1;
        scanned = -1;
        const auto began = Clock::now();
        presenter.startWavelengthScan(
            WavelengthScan{start_nm, start_nm + step * (steps - 0.5), step, 0.0});
        while (presenter.isRunning()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            sim.clearReceived();
        }
        QCoreApplication::processEvents();
        sim.clearReceived();
        if (scanned != steps) {
            std::fprintf(stderr, "the scan did not complete its %d steps (%lld)\n", steps, scanned);
            std::exit(1);
        }
        return std::chrono::duration<double>(Clock::now() - began).count();
    };
    (void)runScan(kWarmUp);
    const Figures warm_scan = figures();
    print("after a first 100-step scan", warm_scan);
    const double scan_seconds = runScan(scan_steps);
    const Figures end = figures();
    print(qPrintable(QStringLiteral("after a %1-step scan").arg(scan_steps)), end);

    const long long noise_kib = std::max(most_kib - least_kib, 4LL);
    const long long exchange_growth = after_exchanges.resident_kib - most_kib;
    const long long scan_growth = end.resident_kib - warm_scan.resident_kib;
    std::printf("\n%d exchanges in %.1f s (%.0f us each); %d-step scan in %.1f s\n", exchanges,
                exchange_seconds, exchange_seconds * 1e6 / (exchanges - kWarmUp), scan_steps,
                scan_seconds);
    std::printf("noise of the first 100 exchanges: %lld KiB of resident memory\n", noise_kib);
    std::printf("exchanges: descriptors %+lld, threads %+lld, resident %+lld KiB\n",
                static_cast<long long>(after_exchanges.descriptors - warm.descriptors),
                static_cast<long long>(after_exchanges.threads - warm.threads), exchange_growth);
    std::printf(
        "first scan (once per pool thread): descriptors %+lld, threads %+lld, resident "
        "%+lld KiB\n",
        static_cast<long long>(warm_scan.descriptors - after_exchanges.descriptors),
        static_cast<long long>(warm_scan.threads - after_exchanges.threads),
        warm_scan.resident_kib - after_exchanges.resident_kib);
    std::printf("%d-step scan: descriptors %+lld, threads %+lld, resident %+lld KiB\n", scan_steps,
                static_cast<long long>(end.descriptors - warm_scan.descriptors),
                static_cast<long long>(end.threads - warm_scan.threads), scan_growth);

    // A leak grows every scan by about as much; the allocator's settling (its high-water mark,
    // the pool thread's arena) grows the first ones only. So the resident growth is the
    // allocator's when some repeat grows neither resident memory beyond the noise nor what stays
    // allocated beyond a page (the threads' allocation caches count as allocated and move by a
    // few KiB from scan to scan): a leak would then be under a page a scan.
    constexpr int kRepeats = 4;
    Figures before_repeat = end;
    QStringList repeats;
    long long least_resident_kib = std::numeric_limits<long long>::max();
    long long least_allocated_kib = std::numeric_limits<long long>::max();
    for (int i = 0; i < kRepeats; ++i) {
        (void)runScan(scan_steps);
        const Figures after_repeat = figures();
        const long long resident_kib = after_repeat.resident_kib - before_repeat.resident_kib;
        const long long allocated_kib = after_repeat.allocated_kib - before_repeat.allocated_kib;
        least_resident_kib = std::min(least_resident_kib, resident_kib);
        least_allocated_kib = std::min(least_allocated_kib, allocated_kib);
        repeats.append(
            QStringLiteral("descriptors %1, threads %2, resident %3 KiB, allocated %4 KiB")
                .arg(after_repeat.descriptors - before_repeat.descriptors)
                .arg(after_repeat.threads - before_repeat.threads)
                .arg(resident_kib)
                .arg(allocated_kib));
        before_repeat = after_repeat;
    }
    std::printf("the same scan again, %d times: %s\n", kRepeats,
                qPrintable(repeats.join(QStringLiteral("; "))));
    std::printf("memory allocated over the %d repeats: %+lld KiB\n", kRepeats,
                before_repeat.allocated_kib - end.allocated_kib);

    const bool exchanges_met = after_exchanges.descriptors == warm.descriptors &&
                               after_exchanges.threads == warm.threads &&
                               exchange_growth <= noise_kib;
    const bool scan_kept = end.descriptors == warm_scan.descriptors &&
                           end.threads == warm_scan.threads &&
                           before_repeat.descriptors == warm_scan.descriptors &&
                           before_repeat.threads == warm_scan.threads;
    const bool scan_met = scan_kept && scan_growth <= noise_kib;
    const bool allocator_only =
        scan_kept && !scan_met && least_resident_kib <= noise_kib && least_allocated_kib <= 4;
    const char* scan_verdict = scan_met ? "met"
                               : allocator_only
                                   ? "met: its resident growth is the allocator's (a repeated scan "
                                     "grows neither resident memory beyond the noise nor what "
                                     "stays allocated beyond a page)"
                                   : "NOT met";
    std::printf(
        "goal (no growth beyond the first hundred exchanges' noise): exchanges %s, scan %s\n",
        exchanges_met ? "met" : "NOT met", scan_verdict);
    return 0;
}
