#include <unistd.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "CliApp.h"
#include "LoggingFunctions.h"
#include "data_models.h"

namespace {
std::atomic_bool stop_requested{false};
CliSignalFlags flags;

// Ends the process as `signal` would have without a handler, so that its parent sees the usual
// "killed by" status.
void endBy(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

extern "C" void onStopSignal(int signal) {
    // Outside a scan, SIGTERM and SIGHUP end the program as they always have.
    if (signal != SIGINT && !flags.scanning.load()) {
        endBy(signal);
        return;
    }
    // A second stop, of any kind, ends the program the usual way.
    if (stop_requested.load()) {
        endBy(signal);
        return;
    }
    // The signal first, so that a scan that sees the stop also sees what asked for it.
    flags.stop_signal.store(signal);
    stop_requested.store(true);
    // A single move has no stop of its own: the tool waits for it so that the position it
    // prints is where the grating came to rest. write() is safe in a signal handler.
    if (signal == SIGINT && flags.single_move.load()) {
        static const char note[] =
            "\nhalvorin-cli: waiting for the move to end; a second Ctrl+C quits and leaves the "
            "grating moving.\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, note, sizeof note - 1);
    }
}

// Log records (with the places errors were raised at) belong in the log; without a log file
// they are dropped rather than shown among the tool's messages.
void dropRecord(QtMsgType, const QMessageLogContext&, const QString&) {}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvex"));
    QCoreApplication::setApplicationName(QStringLiteral("halvorin-cli"));
    registerDataModelTypes();
    const QString log = cliLogFilePath();
    if (!installLogFile(log, QStringLiteral("halvorin-cli"),
                        logComplaintMarkerPath(QFileInfo(log).fileName()))) {
        qInstallMessageHandler(&dropRecord);
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, &onStopSignal);
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    return runCli(QCoreApplication::arguments().mid(1), out, err, stop_requested,
                  ::isatty(STDERR_FILENO) == 1, &flags);
}
