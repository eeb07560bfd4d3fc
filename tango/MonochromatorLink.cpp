/*
 * Connects the Tango device to the instrument service. connectInstrument raises a generation
 * counter and queues a release of the current instrument; _search then scans the ports on the
 * thread pool. The result comes back queued to _applyChoice, which either selects the device in
 * the service or, unless the choice was ambiguous, searches again after retry_interval_. Each step
 * checks that its generation is still the current one, so a later connectInstrument or the
 * destructor silences older searches. view() combines the phase with the service's snapshot, and
 * every request is checked against that view before the service gets it.
 */
#include "MonochromatorLink.h"

#include <QThreadPool>
#include <QTimer>
#include <cmath>

#include "Defaults.h"
#include "ExtraPorts.h"
#include "FindDevices.h"

MonochromatorLink::MonochromatorLink(InstrumentService& service, QThreadPool& pool,
                                     std::chrono::milliseconds retry_interval, QObject* parent)
    : QObject(parent), service_(service), pool_(pool), retry_interval_(retry_interval) {
    // Registered so DeviceView and InstrumentSnapshot can be carried by queued connections and by
    // signals across threads.
    qRegisterMetaType<DeviceView>();
    qRegisterMetaType<InstrumentSnapshot>();
    // Queued even on the same thread: the service may still hold its own lock when it emits,
    // and the view asks it for its snapshot.
    connect(&service_, &InstrumentService::snapshot_changed, this,
            &MonochromatorLink::_snapshotChanged, Qt::QueuedConnection);
}

MonochromatorLink::~MonochromatorLink() {
    // A search still running on the pool finds a newer generation and posts nothing here.
    QMutexLocker lock(&mutex_);
    ++generation_;
}

void MonochromatorLink::connectInstrument(const ChoiceCriteria& criteria) {
    quint64 generation = 0;
    {
        QMutexLocker lock(&mutex_);
        // Set under the lock before any queued work, so a view() taken right after this call
        // already shows Init.
        phase_ = Phase::Searching;
        fault_.clear();
        generation = ++generation_;
    }
    // Queued to the link's thread, where the service's calls are made; the calling Tango thread
    // returns at once.
    QMetaObject::invokeMethod(
        this,
        [this, generation, criteria] {
            // The port must be free before the search: the finder passes over the ports this
            // process holds.
            service_.select(std::nullopt);
            Q_EMIT view_changed(view());
            _search(generation, criteria);
        },
        Qt::QueuedConnection);
}

void MonochromatorLink::_search(quint64 generation, ChoiceCriteria criteria) {
    // Runs on a pool thread and touches only the finder, not the service, then posts its result
    // back to the link's thread.
    pool_.start([this, generation, criteria] {
        InstrumentChoice choice;
        try {
            choice =
                chooseInstrument(TarvexDeviceFinder::find_monochromators(
                                     TarvexDeviceFinder::system_port_enumerator(extraPortPaths())),
                                 criteria);
        } catch (const std::exception& error) {
            // A failed listing becomes the fault text, which _applyChoice shows as FAULT and
            // retries.
            choice.fault = QStringLiteral("The serial ports could not be listed: %1")
                               .arg(QString::fromUtf8(error.what()));
        }
        // The check and the post share the lock with the destructor's increment, so a link being
        // destroyed is never posted to after it has raised the generation.
        QMutexLocker lock(&mutex_);
        if (generation != generation_) {
            return;  // a newer search replaced this one, or the link is going away
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, criteria, choice] { _applyChoice(generation, criteria, choice); },
            Qt::QueuedConnection);
    });
}

// Checked again because a newer connectInstrument may have come between the post and its delivery.
void MonochromatorLink::_applyChoice(quint64 generation, const ChoiceCriteria& criteria,
                                     const InstrumentChoice& choice) {
    {
        QMutexLocker lock(&mutex_);
        if (generation != generation_) {
            return;
        }
        if (choice.device) {
            phase_ = Phase::Chosen;
            fault_.clear();
        } else {
            phase_ = Phase::NoChoice;
            fault_ = choice.fault;
        }
    }
    if (choice.device) {
        // Called after the link's lock is released; the service's snapshots come back queued
        // through _snapshotChanged.
        service_.select(choice.device);
    } else if (!choice.ambiguous) {
        // Nothing to watch by serial number yet: look again, as a replugging would be seen.
        QTimer::singleShot(retry_interval_, this, [this, generation, criteria] {
            {
                QMutexLocker lock(&mutex_);
                if (generation != generation_) {
                    return;
                }
            }
            _search(generation, criteria);
        });
    }
    Q_EMIT view_changed(view());
}

// Snapshots outside Chosen are ignored, because while Searching or NoChoice the condition comes
// from the phase, not from the snapshot.
void MonochromatorLink::_snapshotChanged(const InstrumentSnapshot& snapshot) {
    DeviceView changed;
    {
        QMutexLocker lock(&mutex_);
        if (phase_ != Phase::Chosen) {
            return;
        }
        changed = _viewOf(snapshot);
    }
    Q_EMIT view_changed(changed);
}

// Takes the link's lock, then asks the service for its snapshot while still holding it.
DeviceView MonochromatorLink::view() const {
    QMutexLocker lock(&mutex_);
    return _viewOf(service_.snapshot());
}

DeviceView MonochromatorLink::_viewOf(const InstrumentSnapshot& snapshot) const {
    DeviceView view;
    view.snapshot = snapshot;
    switch (phase_) {
        case Phase::Searching:
            view.condition = DeviceCondition::Init;
            view.status = QStringLiteral("Looking for the monochromator.");
            break;
        case Phase::NoChoice:
            view.condition = DeviceCondition::Fault;
            view.status = fault_;
            break;
        case Phase::Chosen:
            view.condition = conditionOf(snapshot.state);
            view.status = statusOf(view.condition, snapshot);
            break;
    }
    return view;
}

// Only On lets the request through; Init, Moving and Fault are refused from one view taken here. A
// refusal by the service comes back as Refused with its own reason.
LinkOutcome MonochromatorLink::_request(const Request& request) {
    const DeviceView now = view();
    switch (now.condition) {
        case DeviceCondition::Init:
            return {Refusal::NotReady, QStringLiteral("The monochromator is not connected yet "
                                                      "(state INIT); nothing was sent.")};
        case DeviceCondition::Moving:
            return {Refusal::Moving,
                    QStringLiteral("The monochromator is moving (state MOVING); nothing was "
                                   "sent. Wait for ON; Stop ends a homing wait.")};
        case DeviceCondition::Fault:
            return {Refusal::Fault,
                    QStringLiteral("The monochromator is not usable (state FAULT): %1 Nothing "
                                   "was sent.")
                        .arg(now.status)};
        case DeviceCondition::On:
            break;
    }
    const Acceptance answer = request(service_);
    if (!answer) {
        return {Refusal::Refused, answer.reason};
    }
    return {};
}

LinkOutcome MonochromatorLink::setWavelength(double nanometres) {
    // Checked first because NaN compares false both ways and would pass the range test below.
    if (!std::isfinite(nanometres)) {
        return {Refusal::OutOfRange,
                QStringLiteral("The wavelength must be a number: 0 (the zeroth order) or %1 to "
                               "%2 nm. Nothing was sent.")
                    .arg(Defaults::MIN_WAVELENGTH)
                    .arg(Defaults::MAX_WAVELENGTH)};
    }
    // Examples: 0 goes out; 500 goes out as 500.0; 100 and 1200 are refused with OutOfRange.
    if (nanometres != 0.0 &&
        (nanometres < Defaults::MIN_WAVELENGTH || nanometres > Defaults::MAX_WAVELENGTH)) {
        return {Refusal::OutOfRange,
                QStringLiteral("%1 nm is out of range: the wavelength is 0 (the zeroth order) or "
                               "%2 to %3 nm. Nothing was sent.")
                    .arg(nanometres)
                    .arg(Defaults::MIN_WAVELENGTH)
                    .arg(Defaults::MAX_WAVELENGTH)};
    }
    // The zeroth order goes out as the whole number 0, which the instrument reads as such.
    const Number target = nanometres == 0.0 ? Number(0) : Number(nanometres);
    return _request([target](InstrumentService& s) { return s.setWavelength(target); });
}

LinkOutcome MonochromatorLink::goToPosition(long long position) {
    return _request([position](InstrumentService& s) { return s.goToPosition(position); });
}

LinkOutcome MonochromatorLink::setOutput(bool on) {
    return _request([on](InstrumentService& s) { return s.setOutput(on); });
}

LinkOutcome MonochromatorLink::useUserCalibration(bool use) {
    return _request([use](InstrumentService& s) { return s.useUserCalibration(use); });
}

LinkOutcome MonochromatorLink::writeEquation(const CalibrationEquation& equation) {
    const auto terms = equation.asTuple();
    // A single NaN or infinite coefficient refuses the whole equation, so the service never sees
    // part of it.
    for (const Number& term : terms) {
        if (!std::isfinite(term.toDouble())) {
            return {Refusal::OutOfRange,
                    QStringLiteral("Every coefficient of the equation must be a number. Nothing "
                                   "was sent.")};
        }
    }
    return _request([equation](InstrumentService& s) { return s.writeEquation(equation); });
}

LinkOutcome MonochromatorLink::writeZeroOrderSteps(long long position) {
    return _request([position](InstrumentService& s) { return s.writeZeroOrderSteps(position); });
}

LinkOutcome MonochromatorLink::home() {
    return _request([](InstrumentService& s) { return s.home(); });
}

// Bypasses _request, so Stop is never refused by the device's condition, even while MOVING.
void MonochromatorLink::stop() {
    service_.stop();
}
