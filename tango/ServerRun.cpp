#include "ServerRun.h"

#include <tango.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <vector>

#include "HeartbeatPublisher.h"
#include "MonochromatorClass.h"

namespace {

// Tango calls DServer::class_factory() with no arguments; this is its one way to the link,
// set by runTangoServer before the server is built and never changed afterwards.
std::atomic<MonochromatorLink*> factory_link{nullptr};

}  // namespace

void Tango::DServer::class_factory() {
    add_class(createMonochromatorClass(*factory_link.load()));
}

int runTangoServer(const QStringList& arguments, MonochromatorLink& link) {
    factory_link.store(&link);
    // Tango's calls from this thread (its clean-up among them) expect an omni_thread here.
    const omni_thread::ensure_self omni_self;
    // Tango keeps pointers into argv for the life of the server.
    std::vector<std::string> storage;
    for (const QString& argument : arguments) {
        storage.push_back(argument.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    try {
        Tango::Util* util = Tango::Util::init(argc, argv.data());
        // Before server_init, so that no subscription is answered with Tango's own heartbeat.
        const std::unique_ptr<HeartbeatPublisher> heartbeat =
            HeartbeatPublisher::startIfWithoutDatabase();
        util->server_init(false);
        // The line Tango's own servers print, for scripts that wait for it.
        std::cout << "Ready to accept request" << std::endl;
        util->server_run();
    } catch (const std::bad_alloc&) {
        std::cerr << "halvorin-tango: out of memory" << std::endl;
        return 1;
    } catch (const CORBA::Exception& failure) {
        Tango::Except::print_exception(failure);
        return 1;
    }
    Tango::Util::instance()->server_cleanup();
    return 0;
}
