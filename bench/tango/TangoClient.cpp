/*
 * Wraps one Tango device proxy: synchronous reads and writes of State, Status and Wavelength, each
 * turning Tango::DevFailed into std::runtime_error, plus change-event subscriptions whose callback
 * runs on Tango's event thread. That callback stores State events with their arrival time,
 * per-event latencies and the first event error under one mutex, and wakes waitForMoveEnd through
 * a condition variable. subscribe must come before waitForMoveEnd and takeEventLatencies have
 * anything to see; unsubscribe, also run by the destructor, drops the subscriptions and any
 * buffered states.
 */
#include "TangoClient.h"

#include <tango.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace {

// Uses only the first error's description; an empty error stack gives a generic message.
std::runtime_error tangoFailure(const Tango::DevFailed& failure) {
    const auto& errors = failure.errors;
    return std::runtime_error(errors.length() > 0 ? std::string(errors[0].desc.in())
                                                  : std::string("Tango failure"));
}

}  // namespace

struct TangoClient::Private : Tango::CallBack {
    // DeviceProxy takes its name by non-const reference, hence the copy.
    explicit Private(std::string address) : proxy(address) {}

    // Tango's event consumer looks up the calling thread's omni_thread (unsubscribing from a
    // plain thread crashed); made and ended on the one thread the client is used from.
    omni_thread::ensure_self omni_self;
    Tango::DeviceProxy proxy;
    std::vector<int> subscriptions;

    std::mutex lock;  // guards what the event thread writes below
    std::condition_variable changed;
    struct StateEvent {
        Clock::time_point arrived;
        Tango::DevState state;
    };
    std::vector<StateEvent> states;
    std::vector<double> latencies;
    std::string event_error;  // the first event error's reason and description

    // An error or value-less event is stored only if none was before, and waiters are woken so
    // waitForMoveEnd ends early. Otherwise latency is the local wall clock minus the server's
    // stamp, e.g. stamp 10.000200 s and arrival 10.001000 s give 0.0008 s.
    void push_event(Tango::EventData* event) override {
        const auto arrived = Clock::now();
        const auto wall = std::chrono::system_clock::now();
        std::lock_guard guard(lock);
        if (event->err || event->attr_value == nullptr) {
            if (event_error.empty()) {
                event_error = event->err && event->errors.length() > 0
                                  ? std::string(event->errors[0].reason.in()) + ": " +
                                        event->errors[0].desc.in()
                                  : std::string("an event without a value");
            }
            changed.notify_all();
            return;
        }
        const Tango::TimeVal stamp = event->attr_value->get_date();
        const auto pushed = std::chrono::system_clock::time_point(
            std::chrono::seconds(stamp.tv_sec) + std::chrono::microseconds(stamp.tv_usec));
        // The first event of a subscription is the value at that moment, not a change.
        if (!subscribing) {
            latencies.push_back(std::chrono::duration<double>(wall - pushed).count());
        }
        // Only State events are buffered, matched by "/state" or "/State" in the full attribute
        // name; Wavelength events only add latencies.
        if (event->attr_name.find("/state") != std::string::npos ||
            event->attr_name.find("/State") != std::string::npos) {
            Tango::DevState state;
            *event->attr_value >> state;
            states.push_back({arrived, state});
            changed.notify_all();
        }
    }
    // Set by subscribe around each subscribe_event call, so the synchronous first event is kept
    // out of the latencies.
    bool subscribing = false;  // under `lock`
};

// Building the proxy can throw DevFailed, so it is made inside the try; the 5000 ms timeout bounds
// each later synchronous call.
TangoClient::TangoClient(const std::string& address) {
    try {
        d = std::make_unique<Private>(address);
        d->proxy.set_timeout_millis(5000);
    } catch (const Tango::DevFailed& failure) {
        throw tangoFailure(failure);
    }
}

TangoClient::~TangoClient() {
    unsubscribe();
}

std::string TangoClient::state() {
    try {
        // Indexing DevStateName by the enum gives names such as "ON", which callers compare as
        // strings.
        return Tango::DevStateName[d->proxy.state()];
    } catch (const Tango::DevFailed& failure) {
        throw tangoFailure(failure);
    }
}

std::string TangoClient::status() {
    try {
        return d->proxy.status();
    } catch (const Tango::DevFailed& failure) {
        throw tangoFailure(failure);
    }
}

double TangoClient::readWavelength() {
    try {
        Tango::DeviceAttribute attribute = d->proxy.read_attribute("Wavelength");
        double nm = 0.0;
        attribute >> nm;
        return nm;
    } catch (const Tango::DevFailed& failure) {
        throw tangoFailure(failure);
    }
}

void TangoClient::writeWavelength(double nm) {
    try {
        Tango::DeviceAttribute attribute("Wavelength", nm);
        d->proxy.write_attribute(attribute);
    } catch (const Tango::DevFailed& failure) {
        throw tangoFailure(failure);
    }
}

void TangoClient::subscribe() {
    try {
        for (const char* name : {"State", "Wavelength"}) {
            {
                std::lock_guard guard(d->lock);
                d->subscribing = true;
            }
            // The subscription delivers the present value synchronously, before it returns.
            d->subscriptions.push_back(
                d->proxy.subscribe_event(name, Tango::CHANGE_EVENT, d.get()));
            std::lock_guard guard(d->lock);
            d->subscribing = false;
        }
    } catch (const Tango::DevFailed& failure) {
        throw tangoFailure(failure);
    }
}

void TangoClient::unsubscribe() {
    // Exchanging empties the list first, so a second call, such as the destructor after an
    // explicit unsubscribe, unsubscribes nothing again.
    for (const int id : std::exchange(d->subscriptions, {})) {
        try {
            d->proxy.unsubscribe_event(id);
        } catch (const Tango::DevFailed&) {
            // The server may have gone first; nothing is left to undo then.
        }
    }
    std::lock_guard guard(d->lock);
    // Cleared so a later wait after subscribing again sees no stale MOVING or ON.
    d->states.clear();
}

std::string TangoClient::eventError() {
    std::lock_guard guard(d->lock);
    return d->event_error;
}

std::optional<TangoClient::Clock::time_point> TangoClient::waitForMoveEnd(
    Clock::time_point since, std::chrono::milliseconds timeout) {
    std::unique_lock guard(d->lock);
    std::optional<Clock::time_point> end;
    // An ON counts only after a MOVING, both at or after `since`: a buffer of ON, MOVING, ON
    // yields the second ON's arrival. Any stored event error ends the wait at once.
    const bool done = d->changed.wait_for(guard, timeout, [&] {
        if (!d->event_error.empty()) {
            return true;
        }
        bool moving = false;
        for (const auto& event : d->states) {
            if (event.arrived < since) {
                continue;
            }
            if (event.state == Tango::MOVING) {
                moving = true;
            } else if (moving && event.state == Tango::ON) {
                end = event.arrived;
                return true;
            }
        }
        return false;
    });
    // Every buffered State event is consumed, whatever the outcome, including any after the ON.
    d->states.clear();
    // A timeout or an event error both give nothing; callers tell them apart through eventError.
    if (!done || !d->event_error.empty()) {
        return std::nullopt;
    }
    return end;
}

std::vector<double> TangoClient::takeEventLatencies() {
    std::lock_guard guard(d->lock);
    // Hands over and empties the list, so each latency is reported once.
    return std::exchange(d->latencies, {});
}

void endTangoClients() {
    // The cleanup thread gets its own omni_thread, as each client does through its member.
    const omni_thread::ensure_self omni_self;
    Tango::ApiUtil::cleanup();
}
