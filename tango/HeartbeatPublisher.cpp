/*
 * Publishes the event heartbeat of a server run without a database, under the channel name its
 * subscription answers give. startIfWithoutDatabase builds that name, binds a publish socket on a
 * port the system chooses, and rewrites the event supplier's heartbeat addresses to that port. It
 * then starts a thread that runs run(). run() sends a three-frame message every three seconds
 * until the destructor sets stopping_ under the mutex and wakes it. The socket is bound before the
 * thread starts and afterwards used only by that thread.
 */
#include "HeartbeatPublisher.h"

#include <tango.h>
// After tango.h, which it needs: the event supplier, for its heartbeat addresses.
#include <eventsupplier.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <iostream>

namespace {

// Clients give up on a channel after 10 s without a heartbeat; several per period leave room for
// one lost to a subscriber that is still joining.
constexpr auto kHeartbeatInterval = std::chrono::seconds(3);

// "tcp://HOST:PORT" with PORT replaced.
std::string withPort(const std::string& endpoint, const std::string& port) {
    const std::string::size_type colon = endpoint.rfind(':');
    return colon == std::string::npos ? endpoint : endpoint.substr(0, colon + 1) + port;
}

// Counter 0 and no exception, marshalled once into CDR bytes that every heartbeat then reuses.
std::string encodedCallInfo() {
    Tango::ZmqCallInfo info;
    info.version = Tango::ZMQ_EVENT_PROT_VERSION;
    info.ctr = 0;
    info.call_is_except = false;
    cdrMemoryStream stream;
    info >>= stream;
    return std::string(static_cast<const char*>(stream.bufPtr()), stream.bufSize());
}

}  // namespace

std::unique_ptr<HeartbeatPublisher> HeartbeatPublisher::startIfWithoutDatabase() {
    // With a real database the published and answered names agree, so no publisher is needed.
    if (Tango::Util::_UseDb && !Tango::Util::_FileDb) {
        return nullptr;
    }
    Tango::Util* util = Tango::Util::instance();
    // The supplier may not exist yet at this point in start-up; it is created here so that its
    // addresses can be rewritten.
    if (util->get_zmq_event_supplier() == nullptr) {
        util->create_zmq_event_supplier();
    }
    Tango::ZmqEventSupplier* supplier = util->get_zmq_event_supplier();
    if (supplier == nullptr) {
        std::cerr << "halvorin-tango: no event supplier; event subscriptions will time out"
                  << std::endl;
        return nullptr;
    }
    // The channel exactly as the subscription answer spells it.
    std::string name = supplier->get_fqdn_prefix() + "dserver/" + util->get_ds_name();
    // Lower-cased to match the channel name in the subscription answer.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    name += '.';
    name += Tango::HEARTBEAT_EVENT_NAME;

    std::unique_ptr<HeartbeatPublisher> publisher(
        new HeartbeatPublisher(std::move(name), encodedCallInfo()));
    // On the address Tango's own heartbeat socket took: the one given with -ORBendPoint, or all.
    const std::string& address = util->get_specified_ip();
    // Port "*" lets ZeroMQ pick a free port; last_endpoint then reports which one it took.
    const std::string bind_to = "tcp://" + (address.empty() ? std::string("*") : address) + ":*";
    std::string port;
    try {
        // Linger 0 lets close() drop unsent heartbeats instead of waiting on them.
        publisher->socket_.set(zmq::sockopt::linger, 0);
        publisher->socket_.bind(bind_to);
        const std::string bound = publisher->socket_.get(zmq::sockopt::last_endpoint);
        port = bound.substr(bound.rfind(':') + 1);
    } catch (const zmq::error_t& failure) {
        std::cerr << "halvorin-tango: cannot bind the heartbeat socket to " << bind_to << ": "
                  << failure.what() << "; event subscriptions will time out" << std::endl;
        return nullptr;
    }
    // The supplier's strings are edited in place, keeping each host and changing only the port, so
    // later subscription answers point at this socket.
    std::string& endpoint = supplier->get_heartbeat_endpoint();
    endpoint = withPort(endpoint, port);
    for (std::string& alternate : supplier->get_alternate_heartbeat_endpoint()) {
        alternate = withPort(alternate, port);
    }
    // The thread holds a raw pointer; the destructor joins it before any member is destroyed.
    publisher->thread_ = std::thread([raw = publisher.get()] { raw->run(); });
    return publisher;
}

// One ZeroMQ I/O thread is enough for a single publish socket.
HeartbeatPublisher::HeartbeatPublisher(std::string name, std::string call_info)
    : name_(std::move(name)),
      call_info_(std::move(call_info)),
      context_(1),
      socket_(context_, zmq::socket_type::pub) {}

// The flag is set under the mutex and then notified, so a thread in wait_for wakes at once instead
// of at the end of its interval.
HeartbeatPublisher::~HeartbeatPublisher() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    // Closed only after the join, since until then the thread may still be sending.
    socket_.close();
}

void HeartbeatPublisher::run() {
    // The second frame: 1 for a little-endian host, 0 otherwise.
    const char endian = std::endian::native == std::endian::little ? 1 : 0;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The mutex is released during the sends, so the destructor never waits on a send to set
        // the flag.
        lock.unlock();
        try {
            socket_.send(zmq::buffer(name_), zmq::send_flags::sndmore);
            socket_.send(zmq::const_buffer(&endian, 1), zmq::send_flags::sndmore);
            socket_.send(zmq::buffer(call_info_), zmq::send_flags::none);
        } catch (const zmq::error_t& failure) {
            std::cerr << "halvorin-tango: heartbeat not sent: " << failure.what() << std::endl;
        }
        lock.lock();
        // The predicate catches a stop set before the wait began, and also spurious wakeups.
        wake_.wait_for(lock, kHeartbeatInterval, [this] { return stopping_; });
    }
}
