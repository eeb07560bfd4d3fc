#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <zmq.hpp>

// The event heartbeat of a server without a database (`-nodb` or `-file=`), under the name that
// its clients listen for.
//
// libtango 9.3 publishes that heartbeat as "<prefix>dserver/<exec>/<instance>#dbase=no.heartbeat"
// but answers every subscription with the channel "<prefix>dserver/<exec>/<instance>", so its
// clients subscribe to "<channel>.heartbeat", never receive one, and drop their subscriptions
// after 10 s ("Event channel is not responding anymore"). This publisher sends the heartbeat
// under the answered name from a socket of its own, whose address replaces Tango's heartbeat
// address in the subscription answers. With a database the names agree and nothing is started.
//
// Threads: made on the server's thread between Tango's Util::init and server_init (before any
// request can read the replaced addresses) and destroyed there when Tango's loop returns; after
// the constructor only the publisher's own thread touches the socket. The destructor stops that
// thread and waits for it.
class HeartbeatPublisher {
public:
    // nullptr with a database, or (reported on stderr) when the socket cannot be bound.
    static std::unique_ptr<HeartbeatPublisher> startIfWithoutDatabase();
    ~HeartbeatPublisher();
    HeartbeatPublisher(const HeartbeatPublisher&) = delete;
    HeartbeatPublisher& operator=(const HeartbeatPublisher&) = delete;

private:
    HeartbeatPublisher(std::string name, std::string call_info);
    void run();

    const std::string name_;       // "<channel>.heartbeat"
    const std::string call_info_;  // the CDR-encoded call information every heartbeat carries
    zmq::context_t context_;
    zmq::socket_t socket_;  // bound by the caller of the constructor, then run()'s alone
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // under mutex_
    std::thread thread_;
};
