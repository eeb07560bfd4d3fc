#include <unistd.h>
#include <QCoreApplication>
#include <QTextStream>
#include <csignal>
#include <cstdio>

#include "CliApp.h"
#include "data_models.h"

namespace {
std::atomic_bool stop_requested{false};
static_assert(std::atomic_bool::is_always_lock_free);

extern "C" void onInterrupt(int) {
    // A second Ctrl+C ends the program the usual way.
    if (stop_requested.exchange(true)) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}
}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvex"));
    QCoreApplication::setApplicationName(QStringLiteral("halvorin-cli"));
    registerDataModelTypes();
    std::signal(SIGINT, &onInterrupt);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return runCli(QCoreApplication::arguments().mid(1), out, err, stop_requested,
                  ::isatty(STDERR_FILENO) == 1);
}
