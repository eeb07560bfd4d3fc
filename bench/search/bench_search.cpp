// Time of one monochromator search over 1, 4 and 16 simulated instruments and over a single
// silent one, so that the cost per device and the bound on a silent device can be read off.
// Each figure is the median of several searches; the silent case runs fewer rounds since each
// costs the full reply bound.
#include <QCoreApplication>
#include <QLoggingCategory>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "FindDevices.h"
#include "InstrumentSimulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace TarvexDeviceFinder;

struct Figures {
    double median_ms;
    double worst_ms;
    qsizetype found;
};

Figures measure(int rounds, const QList<SerialPortEntry>& ports) {
    const PortEnumerator enumerate = [&ports] { return ports; };
    (void)find_monochromators(enumerate);  // warm-up: first opens of fresh ptys are slower
    std::vector<double> samples;
    qsizetype found = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        found = find_monochromators(enumerate).size();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.back(), found};
}

QList<SerialPortEntry> portsOf(const std::vector<std::unique_ptr<InstrumentSimulator>>& sims) {
    QList<SerialPortEntry> ports;
    for (const auto& sim : sims) {
        ports.append({sim->portName(), TARVEX_VIDS.front(), MONOCHROMATOR_PIDS.front()});
    }
    return ports;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    // The finder's own error lines would drown the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("TarvexDeviceFinder.*.critical=false"));

    std::printf(
        "monochromator search, median (worst) of %d rounds; bounds: write %lld ms, "
        "reply %lld ms\n",
        rounds, static_cast<long long>(WRITE_TIMEOUT.count()),
        static_cast<long long>(REPLY_TIMEOUT.count()));
    std::vector<std::unique_ptr<InstrumentSimulator>> sims;
    double perDevice = 0.0;
    for (const int count : {1, 4, 16}) {
        while (static_cast<int>(sims.size()) < count) {
            sims.push_back(std::make_unique<InstrumentSimulator>(InstrumentSimulator::Identity{
                QStringLiteral("TMC300"), 10000 + static_cast<long long>(sims.size()),
                QStringLiteral("1.2.0")}));
        }
        const Figures figures = measure(rounds, portsOf(sims));
        perDevice = figures.median_ms / count;
        std::printf("  %2d instruments: %8.2f ms (%8.2f ms)  %5.2f ms per device, %lld found\n",
                    count, figures.median_ms, figures.worst_ms, perDevice,
                    static_cast<long long>(figures.found));
    }
    sims.clear();

    InstrumentSimulator silent;
    silent.setSilentOn(QStringLiteral("*"));
    const Figures quiet =
        measure(std::max(3, rounds / 7),
                {{silent.portName(), TARVEX_VIDS.front(), MONOCHROMATOR_PIDS.front()}});
    std::printf("  1 silent one:    %8.2f ms (%8.2f ms)  %lld found\n", quiet.median_ms,
                quiet.worst_ms, static_cast<long long>(quiet.found));
    return 0;
}
