// Time of one full exchange (open, write "<pos?>", read the reply line, close) with the
// console's serial line, against the same exchange written directly on termios, both talking to
// one simulated instrument. Prints median and 99th percentile of each and their ratio.
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <TarvexSerial/SerialLine.h>

#include "InstrumentSimulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Opens and closes the port on every call, so each timed sample includes both; if the open fails
// it returns an empty reply, which measure() then reports as a bad reply.
QByteArray rawExchange(const QByteArray& port, const QByteArray& request) {
    const int fd = ::open(port.constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        return {};
    }
    // Raw mode stops the terminal layer from translating or holding back bytes, so the reply's
    // newline arrives as the instrument sent it.
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B115200);
    // With VMIN 1 and VTIME 0, each read blocks until one byte arrives, so the loop below waits
    // for the reply with no timeout of its own.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
    (void)!::write(fd, request.constData(), static_cast<size_t>(request.size()));
    // Reads one byte at a time up to and including the newline; end of file or a failed read stops
    // early and leaves the reply without it.
    QByteArray reply;
    char c = 0;
    while (::read(fd, &c, 1) == 1) {
        reply.append(c);
        if (c == '\n') {
            break;
        }
    }
    ::close(fd);
    return reply;
}

struct Figures {
    double median_us;
    double p99_us;
};

// Times each call in microseconds, still keeping the samples of replies flagged as bad, then sorts
// them and picks the median and 99th percentile.
Figures measure(int rounds, const std::function<QByteArray()>& exchange) {
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const QByteArray reply = exchange();
        const auto end = Clock::now();
        if (!reply.endsWith('\n')) {
            std::fprintf(stderr, "bad reply: %s\n", reply.constData());
        }
        samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(samples.begin(), samples.end());
    // Indices truncate: with 200 samples these are indices 100 and 198; with 10 samples the p99
    // index is 9, the slowest one.
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // At least 100 rounds, so each of the ten blocks below times at least 10 exchanges; the
    // default 2000 gives 200 per block.
    const int rounds = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
    InstrumentSimulator sim;
    sim.setMotionTimeScale(0.0);
    const QString port = sim.portName();
    const QByteArray portBytes = port.toLocal8Bit();
    const QByteArray request("<pos?>");

    // Warm both paths up before measuring.
    measure(100, [&] { return serialExchange(port, request); });
    measure(100, [&] { return rawExchange(portBytes, request); });

    // Interleave the two in blocks so drift of the machine affects both alike.
    Figures o{};
    Figures r{};
    const int blocks = 10;
    std::vector<Figures> oursBlocks;
    std::vector<Figures> rawBlocks;
    for (int b = 0; b < blocks; ++b) {
        oursBlocks.push_back(
            measure(rounds / blocks, [&] { return serialExchange(port, request); }));
        rawBlocks.push_back(
            measure(rounds / blocks, [&] { return rawExchange(portBytes, request); }));
    }
    // Takes the middle block of one field at a time, so the median and p99 reported can come from
    // different blocks.
    auto medianOf = [](std::vector<Figures> v, double Figures::*field) {
        std::sort(v.begin(), v.end(), [field](auto& a, auto& b) { return a.*field < b.*field; });
        return v[v.size() / 2].*field;
    };
    o = {medianOf(oursBlocks, &Figures::median_us), medianOf(oursBlocks, &Figures::p99_us)};
    r = {medianOf(rawBlocks, &Figures::median_us), medianOf(rawBlocks, &Figures::p99_us)};
    std::printf("exchange against the simulator, %d rounds each\n", rounds);
    std::printf("  serial line (asio): median %8.1f us   p99 %8.1f us\n", o.median_us, o.p99_us);
    std::printf("  raw termios:        median %8.1f us   p99 %8.1f us\n", r.median_us, r.p99_us);
    std::printf("  ratio (median):     %.2f   (goal: 1.5 or less)\n", o.median_us / r.median_us);
    std::printf("  ratio (p99):        %.2f\n", o.p99_us / r.p99_us);
    return 0;
}
