#include <pthread.h>
#include <QCoreApplication>
#include <QThreadPool>
#include <csignal>
#include <memory>
#include <thread>

#include "InstrumentService.h"
#include "MonochromatorLink.h"
#include "ServerRun.h"

// halvorin-tango: the monochromator as a Tango device. The instrument service and its event
// loop run on this (the main) thread; Tango's server runs on a thread of its own and its
// requests on omniORB's threads.
int main(int argc, char** argv) {
    // Tango ends the server in order (devices deleted, port given back) from a thread that waits
    // for these signals; blocked here, before any thread starts, no other thread takes them.
    sigset_t termination;
    sigemptyset(&termination);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&termination, signal);
    }
    pthread_sigmask(SIG_BLOCK, &termination, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("halvorin-tango"));
    const QStringList arguments = QCoreApplication::arguments();

    QThreadPool pool;
    InstrumentServiceOptions options;
    options.read_calibration_details = true;
    auto service = std::make_unique<InstrumentService>(&pool, options);
    auto link = std::make_unique<MonochromatorLink>(*service, pool, options.check_interval);

    int status = 0;
    std::thread server([&] {
        status = runTangoServer(arguments, *link);
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    server.join();
    // The service ends a running command and gives the port back; then a search still running
    // on the pool ends before the link it reports to goes.
    service.reset();
    pool.waitForDone();
    link.reset();
    return status;
}
