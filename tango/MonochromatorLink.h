#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

#include "DeviceView.h"
#include "InstrumentChoice.h"
#include "InstrumentService.h"

class QThreadPool;

// Why a request was not carried out; the device turns each into a DevFailed reason.
enum class Refusal {
    None,        // accepted
    NotReady,    // still looking for or connecting to the instrument
    Moving,      // a write or a homing runs
    Fault,       // no usable instrument; the status says why
    OutOfRange,  // the value itself is refused (not a number, outside the range)
    Refused,     // the service refused it (its reason says why)
};

struct LinkOutcome {
    Refusal refusal = Refusal::None;
    QString reason;  // empty when accepted
    explicit operator bool() const { return refusal == Refusal::None; }
};

// The device server's side of the instrument service: finds the instrument the device's
// properties ask for, hands it to the service, tells the device what to show (DeviceView) and
// checks each write before the service gets it. Knows nothing of Tango.
//
// Threads: the link lives on the service's home thread, where its search results, its retry
// timer and the service's snapshots arrive and whence view_changed is emitted (in the order of
// the changes). view(), connectInstrument() and the requests may be called from any thread
// (Tango's request threads): they take the link's lock and the service's for a moment, never
// wait for the instrument, and return at once. The lock guards phase_, fault_ and generation_.
class MonochromatorLink : public QObject {
    Q_OBJECT

public:
    // `service` and `pool` outlive the link; the search runs on `pool`. A search that found no
    // instrument, or one held by another program, is repeated every `retry_interval`.
    MonochromatorLink(InstrumentService& service, QThreadPool& pool,
                      std::chrono::milliseconds retry_interval, QObject* parent = nullptr);
    ~MonochromatorLink() override;

    // Lets go of the instrument in use and looks for the one `criteria` asks for (Init until it
    // is found and connected).
    void connectInstrument(const ChoiceCriteria& criteria);

    [[nodiscard]] DeviceView view() const;

    // 0 (the zeroth order) or 260–1100 nm; NaN and everything else is refused.
    LinkOutcome setWavelength(double nanometres);
    LinkOutcome goToPosition(long long position);
    LinkOutcome setOutput(bool on);
    LinkOutcome useUserCalibration(bool use);
    LinkOutcome writeEquation(const CalibrationEquation& equation);
    LinkOutcome writeZeroOrderSteps(long long position);
    LinkOutcome home();
    // Ends a homing wait or a scan; a single move ends at its target. Always accepted.
    void stop();

Q_SIGNALS:
    void view_changed(const DeviceView& view);

private:
    enum class Phase { Searching, Chosen, NoChoice };

    using Request = std::function<Acceptance(InstrumentService&)>;
    LinkOutcome _request(const Request& request);
    void _search(quint64 generation, ChoiceCriteria criteria);
    void _applyChoice(quint64 generation, const ChoiceCriteria& criteria,
                      const InstrumentChoice& choice);
    void _snapshotChanged(const InstrumentSnapshot& snapshot);
    [[nodiscard]] DeviceView _viewOf(const InstrumentSnapshot& snapshot) const;  // lock held

    InstrumentService& service_;
    QThreadPool& pool_;
    const std::chrono::milliseconds retry_interval_;

    mutable QMutex mutex_;
    Phase phase_ = Phase::Searching;
    QString fault_;
    quint64 generation_ = 0;
};
