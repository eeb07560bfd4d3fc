#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A Tango client of one monochromator device, for the benchmark. Tango's headers (with their
// global `using namespace std`) stay in the .cpp file, so that the Qt side never sees them.
// Failures of Tango's come out as std::runtime_error with Tango's own description.
//
// Threads: the calls are made from one thread; change events arrive on Tango's event thread
// and are handed over under the client's own lock.
class TangoClient {
public:
    using Clock = std::chrono::steady_clock;

    // `address`: tango://HOST:PORT/domain/family/member#dbase=no
    explicit TangoClient(const std::string& address);
    ~TangoClient();
    TangoClient(const TangoClient&) = delete;
    TangoClient& operator=(const TangoClient&) = delete;

    [[nodiscard]] std::string state();
    [[nodiscard]] std::string status();
    [[nodiscard]] double readWavelength();
    void writeWavelength(double nm);

    // Subscribes to the change events of State and Wavelength; from then on their delivery
    // latencies are recorded. A client whose server's heartbeat does not reach it (a Tango 9.3
    // server without a database that does not send its own) declares the event channel dead
    // (API_EventTimeout) and gets no further events, 10 to 12 s after subscribing or, seen in
    // this benchmark, at the first move of a fresh client; libtango 9.3.4 then crashed in
    // unsubscribe_event.
    void subscribe();
    void unsubscribe();
    // The first event error (the channel declared dead among them), or nothing.
    [[nodiscard]] std::string eventError();
    // Waits for a State event MOVING and then one ON, both arriving at or after `since`; the
    // moment the ON arrived, or nothing when the time ran out or an event carried an error.
    [[nodiscard]] std::optional<Clock::time_point> waitForMoveEnd(
        Clock::time_point since, std::chrono::milliseconds timeout);
    // Seconds from each change event's own time stamp (set by the server as it pushed it) to its
    // arrival in the callback, since the last call; the two processes share the system clock.
    [[nodiscard]] std::vector<double> takeEventLatencies();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Ends Tango's client threads before the process exits, after the last client has gone.
void endTangoClients();
