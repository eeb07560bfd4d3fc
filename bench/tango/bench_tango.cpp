// The device server halvorin-tango against its instrument service, in one run on two simulated
// instruments found the way real ones are: the service of this process drives one, the server
// (a process of its own, as it runs in a lab, with no database, on 127.0.0.1) the other. Figures:
//
//  1. a move through Tango (write Wavelength, wait for the State ON change event after MOVING)
//     against the same move through the service directly (request, wait for the idle snapshot on
//     the service's thread), as a ratio of the summed times (goal: at most 1.3), and the
//     difference, the server's own share of each move. With moves at the instrument's speed,
//     across several nm and in 0.5 nm scan steps, and with instant moves, where that share is
//     the largest part. Blocks of the two alternate, since the machine may be shared;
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

// Seconds of one move through Tango: from the write to the State ON event after MOVING.
double tangoMove(TangoClient& client, double target) {
    const auto start = Clock::now();
    client.writeWavelength(target);
    const auto end = client.waitForMoveEnd(start, 60s);
    if (!end) {
        giveUp(client.eventFailed()
                   ? "a change event came with an error (the event channel was declared dead)"
                   : "no State ON event followed a write of Wavelength within a minute");
    }
    const double seconds = Seconds(*end - start).count();
    if (const double reached = client.readWavelength(); std::abs(reached - target) > 0.5) {
        giveUp("the server reports " + std::to_string(reached) + " nm after a move to " +
               std::to_string(target) + " nm");
    }
    return seconds;
}

struct MoveRatio {
    double service_seconds = 0.0;
    double tango_seconds = 0.0;
    int moves = 0;
    [[nodiscard]] double ratio() const { return tango_seconds / service_seconds; }
};

// Blocks of moves through the service and through Tango, alternating, the same targets in the
// same order on both instruments.
MoveRatio compareMoves(InstrumentService& service, TangoClient& client, int blocks,
                       const std::vector<double>& targets) {
    MoveRatio result;
    size_t next = 0;
    for (int b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < kMovesPerBlock; ++i) {
            result.service_seconds += serviceMove(service, targets[(next + i) % targets.size()]);
        }
        // A subscription for each block: see TangoClient::subscribe().
        client.subscribe();
        for (size_t i = 0; i < kMovesPerBlock; ++i) {
            result.tango_seconds += tangoMove(client, targets[(next + i) % targets.size()]);
        }
        client.unsubscribe();
        next += kMovesPerBlock;
        result.moves += static_cast<int>(kMovesPerBlock);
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

// A client of the server once it answers and its device is ON.
std::unique_ptr<TangoClient> connectWhenOn(const std::string& address, ServerProcess& server) {
    const auto deadline = Clock::now() + 30s;
    std::string last;
    while (Clock::now() < deadline) {
        try {
            auto client = std::make_unique<TangoClient>(address);
            last = client->state();
            if (last == "ON") {
                return client;
            }
            last += ": " + client->status();
        } catch (const std::exception& failure) {
            last = failure.what();
        }
        std::this_thread::sleep_for(100ms);
    }
    std::fprintf(stderr, "%s", server.output().constData());
    giveUp("the device was not ON within 30 s (last: " + last + ")");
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

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::string(argv[1]) == "--reader") {
        return readerMain(argv[2]);
    }
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const double read_seconds = argc > 2 ? std::max(0.1, std::atof(argv[2])) : 2.0;

    QTemporaryDir links;
    if (!links.isValid()) {
        giveUp("no temporary folder");
    }
    const QString service_link = links.filePath(QStringLiteral("service-instrument"));
    const QString server_link = links.filePath(QStringLiteral("server-instrument"));
    const auto service_sim = simulator(10231, service_link);
    const auto server_sim = simulator(10232, server_link);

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
    auto client = connectWhenOn(address, server);

    // Warm-up, then the measured blocks: instant moves, then moves at the instrument's speed.
    (void)compareMoves(service, *client, 1, kLongMoves);
    (void)client->takeEventLatencies();
    const MoveRatio instant = compareMoves(service, *client, blocks, kLongMoves);
    service_sim->setMotionTimeScale(1.0);
    server_sim->setMotionTimeScale(1.0);
    const MoveRatio steps = compareMoves(service, *client, std::max(1, blocks / 2), kScanSteps);
    const MoveRatio long_moves =
        compareMoves(service, *client, std::max(1, blocks / 5), kLongMoves);
    const std::vector<double> latencies = client->takeEventLatencies();

    struct Reads {
        int clients;
        std::vector<double> times;
        qsizetype requests;  // what the instrument received meanwhile
    };
    std::vector<Reads> reads;
    for (const int clients : {1, 4, 16}) {
        server_sim->clearReceived();
        std::vector<double> times =
            concurrentReads(QCoreApplication::applicationFilePath(),
                            QString::fromStdString(address), clients, read_seconds);
        reads.push_back({clients, std::move(times), server_sim->received().size()});
    }

    // The client goes, and Tango's client threads with it, before the server and before the
    // process's static objects, which those threads would otherwise still use at exit.
    client.reset();
    endTangoClients();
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
    return 0;
}
