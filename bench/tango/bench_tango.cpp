// The device server halvorin-tango against its instrument service, in one run on two simulated
// instruments found the way real ones are: the service of this process drives one, the server
// (a process of its own, as it runs in a lab, with no database, on 127.0.0.1) the other. Figures:
//
//  1. a move through Tango (write Wavelength, wait for the State ON change event after MOVING)
//     against the same move through the service directly (request, wait for the idle snapshot on
//     the service's thread), as a ratio of the summed times (goal: at most 1.3), and the
//     difference, the server's own share of each move. With moves at the instrument's speed,
//     across several nm and in 0.5 nm scan steps, and with instant moves, where that share is
//     the largest part. Blocks of the two alternate, since the machine may be shared. Each
//     block through Tango is a client process of its own, and one whose event channel is
//     declared dead (see TangoClient::subscribe()) is run again; the report counts those, so a
//     server whose heartbeat stops reaching its clients shows there;
//  2. change-event delivery: from the time stamp the server gives each State and Wavelength
//     event to its arrival in the client's callback, median and 99th percentile;
//  3. 1, 4 and 16 clients (processes of their own) reading Wavelength as fast as they can over
//     the same interval: the 99th percentile of one read (goal: under 5 ms at 16, since reads
//     come from the snapshot), and the requests the simulated instrument got meanwhile (none
//     are expected: the idle check only lists the ports).
//
// Usage: bench-tango [blocks=10] [seconds of reading=2]
//        bench-tango --reader ADDRESS   (one reading client; started by the benchmark)
#include <sys/prctl.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "InstrumentService.h"
#include "InstrumentSimulator.h"
#include "TangoClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;
using namespace std::chrono_literals;

constexpr char kDevice[] = "bench/monochromator/1";
constexpr size_t kMovesPerBlock = 4;
const std::vector<double> kLongMoves = {500.0, 512.5, 503.0, 521.0, 508.5, 530.0, 501.5, 517.0};
const std::vector<double> kScanSteps = {500.0, 500.5, 501.0, 501.5, 502.0, 502.5, 503.0, 503.5};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

const char* verdict(bool met) {
    return met ? "met" : "NOT met";
}

[[noreturn]] void giveUp(const std::string& why) {
    std::fprintf(stderr, "bench-tango: %s\n", why.c_str());
    std::exit(1);
}

// One reading client: connects, reads once, says "ready", waits for "START END" (steady clock
// ticks, which every process of the machine shares), reads from START until END as fast as it
// can and prints each read's time in microseconds.
int readerMain(const std::string& address) {
    std::vector<double> times;
    {
        TangoClient client(address);
        (void)client.readWavelength();
        std::cout << "ready" << std::endl;
        Clock::rep start = 0;
        Clock::rep end = 0;
        if (!(std::cin >> start >> end)) {
            return 1;
        }
        std::this_thread::sleep_until(Clock::time_point(Clock::duration(start)));
        const auto until = Clock::time_point(Clock::duration(end));
        for (auto begin = Clock::now(); begin < until;) {
            (void)client.readWavelength();
            const auto done = Clock::now();
            times.push_back(std::chrono::duration<double, std::micro>(done - begin).count());
            begin = done;
        }
    }
    endTangoClients();
    for (const double t : times) {
        std::cout << t << '\n';
    }
    return 0;
}

// A port on 127.0.0.1 that nothing listens on at the moment.
quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        giveUp("no free port on 127.0.0.1");
    }
    return probe.serverPort();
}

// Runs the event loop until the service's snapshot satisfies `done`, at most `timeout`; the
// moment it did (on this, the service's thread), or nothing.
template <typename Predicate>
std::optional<Clock::time_point> waitForSnapshot(InstrumentService& service, Predicate done,
                                                 std::chrono::milliseconds timeout) {
    if (done(service.snapshot())) {
        return Clock::now();
    }
    std::optional<Clock::time_point> when;
    QEventLoop loop;
    QObject::connect(&service, &InstrumentService::snapshot_changed, &loop,
                     [&](const InstrumentSnapshot& snapshot) {
                         if (done(snapshot)) {
                             when = Clock::now();
                             loop.quit();
                         }
                     });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return when;
}

bool isIdle(const InstrumentSnapshot& snapshot) {
    return snapshot.state == InstrumentState::Idle;
}

// Seconds of one move through the service: from the request to the idle snapshot.
double serviceMove(InstrumentService& service, double target) {
    const auto start = Clock::now();
    if (const Acceptance accepted = service.setWavelength(Number(target)); !accepted) {
        giveUp("the service refused a move: " + accepted.reason.toStdString());
    }
    const auto end = waitForSnapshot(service, isIdle, 60s);
    if (!end) {
        giveUp("a move through the service did not end within a minute");
    }
    return Seconds(*end - start).count();
}

// The mover's exit status when its event channel was declared dead: the block is run again.
constexpr int kEventChannelLost = 3;

// Seconds of one move through Tango: from the write to the State ON event after MOVING.
double tangoMove(TangoClient& client, double target) {
    const auto start = Clock::now();
    client.writeWavelength(target);
    const auto end = client.waitForMoveEnd(start, 60s);
    if (!end) {
        if (const std::string error = client.eventError(); !error.empty()) {
            std::fprintf(stderr, "bench-tango: a change event came with an error: %s\n",
                         error.c_str());
            // Unsubscribing from a channel declared dead crashed libtango: the process ends
            // here, and the server sees its connection go.
            std::_Exit(kEventChannelLost);
        }
        giveUp("no State ON event followed a write of Wavelength within a minute");
    }
    const double seconds = Seconds(*end - start).count();
    if (const double reached = client.readWavelength(); std::abs(reached - target) > 0.5) {
        giveUp("the server reports " + std::to_string(reached) + " nm after a move to " +
               std::to_string(target) + " nm");
    }
    return seconds;
}

// Polls the state until it is ON, for a move that is not measured.
void awaitOnByPolling(TangoClient& client) {
    const auto deadline = Clock::now() + 60s;
    while (client.state() != "ON") {
        if (Clock::now() > deadline) {
            giveUp("the device was not ON within a minute");
        }
        std::this_thread::sleep_for(10ms);
    }
}

// One block of moves through Tango, in a process of its own: a client whose event channel is
// declared dead (see TangoClient::subscribe()) cannot be ended cleanly, and Tango's event
// consumer lives as long as the process. The instrument goes to `from` first, unmeasured, so that
// a block run again makes the same moves. Prints "move SECONDS" per move, then "event SECONDS"
// per change event's delivery.
int moverMain(const std::string& address, double from, const std::vector<double>& targets) {
    std::vector<double> moves;
    std::vector<double> latencies;
    {
        TangoClient client(address);
        awaitOnByPolling(client);
        if (std::abs(client.readWavelength() - from) > 0.5) {
            client.writeWavelength(from);
            awaitOnByPolling(client);
        }
        client.subscribe();
        for (const double target : targets) {
            moves.push_back(tangoMove(client, target));
        }
        latencies = client.takeEventLatencies();
        client.unsubscribe();
    }
    endTangoClients();
    for (const double m : moves) {
        std::cout << "move " << m << '\n';
    }
    for (const double l : latencies) {
        std::cout << "event " << l << '\n';
    }
    return 0;
}

struct MoveRatio {
    double service_seconds = 0.0;
    double tango_seconds = 0.0;
    int moves = 0;
    int repeated_blocks = 0;              // blocks whose event channel was declared dead
    std::vector<double> event_latencies;  // seconds
    [[nodiscard]] double ratio() const { return tango_seconds / service_seconds; }
};

// Runs one block of moves through Tango (moverMain), from `from`, and adds its figures to
// `result`; a block whose event channel was declared dead is run again, up to five times.
void tangoMoves(const QString& address, double from, const std::vector<double>& targets,
                MoveRatio& result) {
    QStringList arguments = {QStringLiteral("--mover"), address, QString::number(from, 'g', 10)};
    for (const double target : targets) {
        arguments << QString::number(target, 'g', 10);
    }
    QProcess mover;
    mover.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    for (int attempt = 0;; ++attempt) {
        mover.start(QCoreApplication::applicationFilePath(), arguments);
        if (!mover.waitForFinished(300'000) || mover.exitStatus() != QProcess::NormalExit) {
            giveUp("a block of moves through Tango failed");
        }
        if (mover.exitCode() == 0) {
            break;
        }
        if (mover.exitCode() != kEventChannelLost || attempt == 4) {
            giveUp("a block of moves through Tango failed");
        }
        ++result.repeated_blocks;
    }
    int moves = 0;
    for (const QByteArray& line : mover.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 2) {
            continue;
        }
        const double seconds = fields[1].toDouble();
        if (fields[0] == "move") {
            result.tango_seconds += seconds;
            ++moves;
        } else if (fields[0] == "event") {
            result.event_latencies.push_back(seconds);
        }
    }
    if (moves != static_cast<int>(targets.size())) {
        giveUp("a block of moves through Tango reported fewer moves than it was given");
    }
    result.moves += moves;
}

// Blocks of moves through the service and through Tango, alternating, the same targets in the
// same order on both instruments.
MoveRatio compareMoves(InstrumentService& service, const QString& address, int blocks,
                       const std::vector<double>& targets) {
    MoveRatio result;
    size_t next = 0;
    for (int b = 0; b < blocks; ++b) {
        // Where the blocks before left both instruments; the server's goes there again when a
        // block of it had to be repeated.
        const double from = service.snapshot().wavelength.value_or(0.0);
        std::vector<double> block;
        for (size_t i = 0; i < kMovesPerBlock; ++i) {
            block.push_back(targets[(next + i) % targets.size()]);
        }
        for (const double target : block) {
            result.service_seconds += serviceMove(service, target);
        }
        tangoMoves(address, from, block, result);
        // The server's work for the client that left would otherwise fall on the service's
        // next moves.
        std::this_thread::sleep_for(300ms);
        next += kMovesPerBlock;
    }
    return result;
}

// `clients` reading processes, reading over the same `seconds`; every read's time in
// milliseconds.
std::vector<double> concurrentReads(const QString& program, const QString& address, int clients,
                                    double seconds) {
    std::vector<std::unique_ptr<QProcess>> readers;
    for (int i = 0; i < clients; ++i) {
        auto reader = std::make_unique<QProcess>();
        reader->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        reader->start(program, {QStringLiteral("--reader"), address});
        readers.push_back(std::move(reader));
    }
    for (auto& reader : readers) {
        bool ready = false;
        while (!ready) {
            while (!reader->canReadLine()) {
                if (!reader->waitForReadyRead(30'000)) {
                    giveUp("a reading client did not connect within 30 s");
                }
            }
            ready = reader->readLine().trimmed() == "ready";
        }
    }
    const auto start = Clock::now() + 100ms;
    const auto end = start + std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
    const QByteArray interval = QByteArray::number(start.time_since_epoch().count()) + ' ' +
                                QByteArray::number(end.time_since_epoch().count()) + '\n';
    for (auto& reader : readers) {
        reader->write(interval);
        reader->closeWriteChannel();
    }
    std::vector<double> times;
    for (auto& reader : readers) {
        if (!reader->waitForFinished(static_cast<int>(seconds * 1000) + 60'000) ||
            reader->exitCode() != 0) {
            giveUp("a reading client failed");
        }
        const QList<QByteArray> lines = reader->readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines) {
            bool ok = false;
            const double us = line.toDouble(&ok);
            if (ok) {
                times.push_back(us / 1000.0);
            }
        }
    }
    return times;
}

// The device server on `port`, finding its instrument at `link` only; stops it with SIGTERM.
class ServerProcess {
public:
    ServerProcess(const QString& link, quint16 port) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HALVORIN_EXTRA_PORTS"), link);
        environment.remove(QStringLiteral("TANGO_HOST"));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // A benchmark that ends early (a failure, Ctrl+C) takes its server with it, which would
        // otherwise hold its instrument's port past the end.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(QStringLiteral(HALVORIN_TANGO_PROGRAM),
                       {QStringLiteral("bench"), QStringLiteral("-nodb"), QStringLiteral("-dlist"),
                        QString::fromLatin1(kDevice), QStringLiteral("-ORBendPoint"),
                        QStringLiteral("giop:tcp:127.0.0.1:%1").arg(port)});
        if (!process_.waitForStarted(10'000)) {
            giveUp("halvorin-tango did not start: " + process_.errorString().toStdString());
        }
    }
    ~ServerProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5'000);
        }
    }
    // Seconds from SIGTERM to the end, or nothing when it took longer than 30 s.
    std::optional<double> terminate() {
        const auto start = Clock::now();
        process_.terminate();
        if (!process_.waitForFinished(30'000)) {
            return std::nullopt;
        }
        return Seconds(Clock::now() - start).count();
    }
    [[nodiscard]] int exitCode() const { return process_.exitCode(); }
    [[nodiscard]] bool crashed() const { return process_.exitStatus() == QProcess::CrashExit; }
    [[nodiscard]] QByteArray output() { return process_.readAll(); }

private:
    QProcess process_;
};

// Waits until the server answers and its device is ON. This process's Tango client ends
// afterwards: the moves and the reads are made by processes of their own.
void awaitOn(const std::string& address, ServerProcess& server) {
    const auto deadline = Clock::now() + 30s;
    std::string last;
    bool on = false;
    while (!on && Clock::now() < deadline) {
        try {
            TangoClient client(address);
            last = client.state();
            on = last == "ON";
            if (!on) {
                last += ": " + client.status();
            }
        } catch (const std::exception& failure) {
            last = failure.what();
        }
        if (!on) {
            std::this_thread::sleep_for(100ms);
        }
    }
    endTangoClients();
    if (!on) {
        std::fprintf(stderr, "%s", server.output().constData());
        giveUp("the device was not ON within 30 s (last: " + last + ")");
    }
}

std::unique_ptr<InstrumentSimulator> simulator(long long serial, const QString& link) {
    InstrumentSimulator::Identity identity;
    identity.serial_no = serial;
    auto sim = std::make_unique<InstrumentSimulator>(identity);
    sim->setMotionTimeScale(0.0);
    sim->setPosition(5000, true);
    if (!sim->setLink(link)) {
        giveUp("the simulated instrument's link could not be made");
    }
    return sim;
}

// The whole measurement and its report; Tango failures come out as exceptions.
void benchmark(int blocks, double read_seconds) {
    QTemporaryDir links;
    if (!links.isValid()) {
        giveUp("no temporary folder");
    }
    const QString service_link = links.filePath(QStringLiteral("service-instrument"));
    const QString server_link = links.filePath(QStringLiteral("server-instrument"));
    const auto service_sim = simulator(10231, service_link);
    const auto server_sim = simulator(10232, server_link);

    // The service's watch lists the ports as a search would: its instrument must be among them,
    // or it counts as unplugged. (The server is given its own instrument's port.)
    qputenv("HALVORIN_EXTRA_PORTS", service_link.toLocal8Bit());
    QThreadPool pool;
    InstrumentServiceOptions options;
    options.read_calibration_details = true;  // as the device server has it
    InstrumentService service(&pool, options);
    service.select(
        TarvexDeviceFinder::TarvexDeviceDetails(service_link, QStringLiteral("TMC300"), 10231));
    if (!waitForSnapshot(service, isIdle, 30s)) {
        giveUp("the service did not connect to its instrument: " +
               service.snapshot().reason.toStdString());
    }

    const quint16 port = freePort();
    ServerProcess server(server_link, port);
    const std::string address =
        "tango://127.0.0.1:" + std::to_string(port) + "/" + kDevice + "#dbase=no";
    awaitOn(address, server);
    const QString tango_address = QString::fromStdString(address);

    // Warm-up, then the measured blocks: instant moves, then moves at the instrument's speed.
    (void)compareMoves(service, tango_address, 1, kLongMoves);
    const MoveRatio instant = compareMoves(service, tango_address, blocks, kLongMoves);
    service_sim->setMotionTimeScale(1.0);
    server_sim->setMotionTimeScale(1.0);
    const MoveRatio steps =
        compareMoves(service, tango_address, std::max(1, blocks / 2), kScanSteps);
    const MoveRatio long_moves =
        compareMoves(service, tango_address, std::max(1, blocks / 5), kLongMoves);
    std::vector<double> latencies;
    int repeated_blocks = 0;
    for (const MoveRatio* m : {&instant, &steps, &long_moves}) {
        latencies.insert(latencies.end(), m->event_latencies.begin(), m->event_latencies.end());
        repeated_blocks += m->repeated_blocks;
    }

    struct Reads {
        int clients;
        std::vector<double> times;
        qsizetype requests;  // what the instrument received meanwhile
    };
    std::vector<Reads> reads;
    for (const int clients : {1, 4, 16}) {
        server_sim->clearReceived();
        std::vector<double> times = concurrentReads(QCoreApplication::applicationFilePath(),
                                                    tango_address, clients, read_seconds);
        reads.push_back({clients, std::move(times), server_sim->received().size()});
    }

    const std::optional<double> stopped = server.terminate();

    std::printf("moves, through Tango / through the service (goal: at most 1.3):\n");
    for (const auto& [what, m] :
         {std::pair{"at speed, 2.5 to 29 nm", long_moves},
          std::pair{"at speed, 0.5 nm steps", steps}, std::pair{"instant moves", instant}}) {
        const double tango_ms = m.tango_seconds / m.moves * 1e3;
        const double service_ms = m.service_seconds / m.moves * 1e3;
        std::printf("  %-24s %7.2f ms / %7.2f ms = %.2f  %-7s  Tango's share %.2f ms  (%d moves)\n",
                    what, tango_ms, service_ms, m.ratio(), verdict(m.ratio() <= 1.3),
                    tango_ms - service_ms, m.moves);
    }
    if (repeated_blocks > 0) {
        std::printf(
            "  (%d blocks of moves through Tango were run again: their client's event "
            "channel was declared dead)\n",
            repeated_blocks);
    }
    std::printf(
        "change events (State, Wavelength), time stamp -> client callback:\n"
        "  median %.2f ms  p99 %.2f ms  max %.2f ms  (%zu events)\n",
        quantile(latencies, 0.5) * 1e3, quantile(latencies, 0.99) * 1e3,
        quantile(latencies, 1.0) * 1e3, latencies.size());
    std::printf("reads of Wavelength, clients at once (goal: p99 under 5 ms at 16):\n");
    for (const auto& [clients, times, requests] : reads) {
        const double p99 = quantile(times, 0.99);
        std::printf(
            "  %2d client%s  median %.3f ms  p99 %.3f ms  max %5.2f ms  (%zu reads in %.1f s, %lld "
            "serial requests meanwhile)%s%s\n",
            clients, clients == 1 ? " " : "s", quantile(times, 0.5), p99, quantile(times, 1.0),
            times.size(), read_seconds, static_cast<long long>(requests), clients == 16 ? "  " : "",
            clients == 16 ? verdict(p99 < 5.0) : "");
    }
    if (stopped) {
        std::printf("SIGTERM -> server ended: %.2f s, %s %d\n", *stopped,
                    server.crashed() ? "crashed, signal" : "exit status", server.exitCode());
    } else {
        std::printf("SIGTERM -> server ended: not within 30 s\n");
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // The benchmark's own clients, started by it.
    try {
        if (argc == 3 && std::string(argv[1]) == "--reader") {
            return readerMain(argv[2]);
        }
        if (argc >= 4 && std::string(argv[1]) == "--mover") {
            std::vector<double> targets;
            for (int i = 4; i < argc; ++i) {
                targets.push_back(std::atof(argv[i]));
            }
            return moverMain(argv[2], std::atof(argv[3]), targets);
        }
    } catch (const std::exception& failure) {
        giveUp(failure.what());
    }
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const double read_seconds = argc > 2 ? std::max(0.1, std::atof(argv[2])) : 2.0;

    try {
        benchmark(blocks, read_seconds);
    } catch (const std::exception& failure) {
        giveUp(failure.what());
    }
    return 0;
}
