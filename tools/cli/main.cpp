#include <unistd.h>
#include <QCoreApplication>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "CliApp.h"
#include "LoggingFunctions.h"
#include "data_models.h"

namespace {
std::atomic_bool stop_requested{false};
std::atomic_bool single_move{false};
static_assert(std::atomic_bool::is_always_lock_free);

extern "C" void onInterrupt(int) {
    // A second Ctrl+C ends the program the usual way.
    if (stop_requested.exchange(true)) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
        return;
    }
    // A single move has no stop of its own: the tool waits for it so that the position it
    // prints is where the grating came to rest. write() is safe in a signal handler.
    if (single_move.load()) {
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
    if (!installLogFile(cliLogFilePath())) {
        qInstallMessageHandler(&dropRecord);
    }
    std::signal(SIGINT, &onInterrupt);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return runCli(QCoreApplication::arguments().mid(1), out, err, stop_requested,
                  ::isatty(STDERR_FILENO) == 1, &single_move);
}
