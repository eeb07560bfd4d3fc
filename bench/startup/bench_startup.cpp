// Start-up time and idle memory of the console beside an empty QMainWindow program, both
// offscreen and measured the same way:
//
//  - start-up: from just before the process is spawned to the main window's first paint,
//    on one monotonic clock read by the parent before the spawn and by the child at the paint;
//  - idle memory: the child's resident set (VmRSS) one second after that paint.
//
// Each round runs both programs as fresh processes of this binary (`--child empty|console`),
// alternating, so a busy moment of the machine lands on both; medians over the rounds, and the
// ratios of the medians against their goals: a first paint within twice the empty window's and
// an idle resident set within twice its.
// The console child runs the real start-up (splash, thirteen stages, settings, device search)
// with an empty settings store, no instrument and a private temporary folder for its log.
//
// Usage: bench-startup [rounds=9]
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "MainWindow.h"
#include "Startup.h"
#include "UnhandledErrors.h"

namespace {

long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

long long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Prints the moment of the first paint of a main window, then the resident set a second later,
// and quits.
class FirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!painted_ && event->type() == QEvent::Paint && qobject_cast<QMainWindow*>(watched)) {
            painted_ = true;
            std::printf("paint %lld\n", monotonicNs());
            std::fflush(stdout);
            QTimer::singleShot(1000, this, [] {
                std::printf("rss %lld\n", residentKb());
                std::fflush(stdout);
                QApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool painted_ = false;
};

int runChild(int argc, char** argv, bool console) {
    if (console) {
        startup::prepareProcess();
        HalvorinApplication application(argc, argv);
        FirstPaint watcher;
        application.installEventFilter(&watcher);
        return startup::runApplication(application, [] { return std::make_unique<MainWindow>(); });
    }
    QApplication application(argc, argv);
    FirstPaint watcher;
    application.installEventFilter(&watcher);
    QMainWindow window;
    window.resize(800, 300);
    window.show();
    return QApplication::exec();
}

struct Sample {
    double startup_ms = 0.0;
    double rss_mb = 0.0;
};

bool runOnce(const QString& self, const QString& mode, Sample& out) {
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TMPDIR"), home.path());
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("HALVORIN_EXTRA_PORTS"), QString());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const long long spawned = monotonicNs();
    child.start(self, {QStringLiteral("--child"), mode});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return false;
    }
    long long painted = 0;
    long long rss = -1;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("paint "))
            painted = line.mid(6).toLongLong();
        if (line.startsWith("rss "))
            rss = line.mid(4).toLongLong();
    }
    if (painted == 0 || rss < 0)
        return false;
    out = {static_cast<double>(painted - spawned) / 1e6, static_cast<double>(rss) / 1024.0};
    return true;
}

constexpr double startupGoal = 2.0;
constexpr double memoryGoal = 2.0;

const char* verdict(double ratio, double goal) {
    return ratio <= goal ? "met" : "NOT met";
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && QByteArray(argv[1]) == "--child") {
        return runChild(argc, argv, QByteArray(argv[2]) == "console");
    }
    const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 9;
    const QString self = QString::fromLocal8Bit(argv[0]);
    std::vector<double> empty_ms, empty_mb, console_ms, console_mb;
    for (int round = 0; round < rounds; ++round) {
        Sample empty, console;
        if (!runOnce(self, QStringLiteral("empty"), empty) ||
            !runOnce(self, QStringLiteral("console"), console)) {
            std::fprintf(stderr, "bench-startup: round %d did not paint a window\n", round + 1);
            return 1;
        }
        empty_ms.push_back(empty.startup_ms);
        empty_mb.push_back(empty.rss_mb);
        console_ms.push_back(console.startup_ms);
        console_mb.push_back(console.rss_mb);
    }
    const double ms_ratio = median(console_ms) / median(empty_ms);
    const double mb_ratio = median(console_mb) / median(empty_mb);
    std::printf("medians over %d rounds, offscreen\n", rounds);
    std::printf("%-22s %12s %14s\n", "", "first paint", "idle resident");
    std::printf("%-22s %9.1f ms %11.1f MB\n", "empty QMainWindow", median(empty_ms),
                median(empty_mb));
    std::printf("%-22s %9.1f ms %11.1f MB\n", "console (halvorin)", median(console_ms),
                median(console_mb));
    std::printf("ratio                  %9.2f x %14.2f x\n", ms_ratio, mb_ratio);
    std::printf("first paint: %.2f x the empty window's, goal <= %.1f: %s\n", ms_ratio, startupGoal,
                verdict(ms_ratio, startupGoal));
    std::printf("idle memory: %.2f x the empty window's, goal <= %.1f: %s\n", mb_ratio, memoryGoal,
                verdict(mb_ratio, memoryGoal));
    return 0;
}
