#pragma once

#include <QLoggingCategory>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include <TarvexSerial/NumberText.h>

#include "ScanRecord.h"
#include "TarvexDeviceDetails.h"
#include "data_models.h"

class QThreadPool;

Q_DECLARE_LOGGING_CATEGORY(lcInstrumentService)

// What the service is doing with its instrument.
enum class InstrumentState {
    NoInstrument,  // nothing selected
    Connecting,    // selected, being taken and read
    Idle,          // connected and ready for a command
    Moving,        // a command runs (a move, a scan, homing, a calibration write)
    Fault,         // not usable now: lost, held by another program, not found; see `reason`
};

// Which instrument, as the search or the connection read it; empty texts are unknown.
struct InstrumentIdentity {
    QString product;
    QString serial;
    QString firmware;
    QString port;
    friend bool operator==(const InstrumentIdentity&, const InstrumentIdentity&) = default;
};

// The instrument as the service last knew it. Every value is what the instrument itself reported
// (or was just set to and read back); an absent value is unknown.
struct InstrumentSnapshot {
    InstrumentState state = InstrumentState::NoInstrument;
    QString reason;  // why the state is Fault (port and cause), empty otherwise
    InstrumentIdentity identity;
    std::optional<double> wavelength;  // nm; 0 is the zeroth order
    std::optional<long long> position;  // steps
    std::optional<bool> output_on;      // false while the grating stands parked
    std::optional<bool> user_calibration;
    // Read only when the options ask for calibration details (the device server does).
    std::optional<CalibrationEquation> equation;  // of the calibration in use
    std::optional<long long> zero_order_steps;
    // Grows with every change, so that a listener can tell two snapshots apart cheaply.
    quint64 revision = 0;
    friend bool operator==(const InstrumentSnapshot&, const InstrumentSnapshot&) = default;
};

Q_DECLARE_METATYPE(InstrumentSnapshot)

// The answer to a request: accepted (the command runs, or ran), or refused with a reason that
// says why ("The monochromator is busy.", "No monochromator is connected.", ...). A refused
// request sent nothing to the instrument.
struct Acceptance {
    bool accepted = false;
    QString reason;
    explicit operator bool() const { return accepted; }
    static Acceptance yes() { return {true, {}}; }
    static Acceptance no(QString why) { return {false, std::move(why)}; }
};

// Options the owner sets once, before the first selection.
struct InstrumentServiceOptions {
    // Also read the calibration in use (its equation) and the zeroth-order position at
    // connection and after each calibration write, for the snapshot.
    bool read_calibration_details = false;
    // Least time between two idle checks of the port (the unplugging look) and between two
    // looks for a lost instrument.
    std::chrono::milliseconds check_interval{1'000};
};

// One owner of one instrument: its driver, its port lock, and the single command that may run on
// it. Shared by the console's presenter and the device server.
//
// Threads: the service lives on one thread with an event loop (its "home" thread: the
// user-interface thread in the console, a thread of its own in the device server); its timers
// and the outcome of each command are handled there, and every signal is emitted from there
// or from the command's pool thread, so listeners on other threads receive them queued.
// snapshot() and every request below (select, the motion requests, stop) may be called from any
// thread: they take the service's state lock for a moment, never wait for the instrument, and
// return at once; the state is Moving before an accepted request returns. The snapshot is
// changed only by the service's own reads and commands, never by a client's read.
class InstrumentService : public QObject {
    Q_OBJECT

public:
    InstrumentService(QThreadPool* thread_pool, InstrumentServiceOptions options = {},
                      QObject* parent = nullptr);
    // Ends a running command and waits for it (see the presenter's former contract: within one
    // exchange's time-out), releases the port.
    ~InstrumentService() override;

    [[nodiscard]] InstrumentSnapshot snapshot() const;

    // Selects the instrument the search found (no value: none) and connects to it, replacing any
    // earlier selection. While selected, the service holds its port; when it is lost, in use or
    // cannot be read, the state is Fault and the service looks for the same serial number at
    // most once per check interval, on any port, and connects to it again without moving it.
    Acceptance select(const std::optional<TarvexDeviceFinder::TarvexDeviceDetails>& device);

    // Motion requests: each is refused unless the state is Idle, and runs on the pool.
    Acceptance setWavelength(Number wavelength);  // 0 or 260–1100 nm
    Acceptance goToPosition(long long position);
    Acceptance move(long long steps);
    // Off parks the grating at OFF_POSITION; on goes back to the last wavelength.
    Acceptance setOutput(bool on);
    Acceptance home();
    Acceptance startScan(const WavelengthScan& scan);
    // Ends a running scan or homing wait; a single move cannot be stopped and ends at its target.
    void stop();

    // Calibration writes, run on the pool as one command each (refused unless Idle).
    Acceptance useUserCalibration(bool use);
    Acceptance writeEquation(const CalibrationEquation& equation);
    Acceptance writeZeroOrderSteps(long long position);

Q_SIGNALS:
    // Every change of the snapshot, with the new snapshot.
    void snapshot_changed(const InstrumentSnapshot& snapshot);
    // A command the instrument refused or a connection that failed, in words for the user.
    void warning_signal(const QString& message);
    // A failure nobody foresaw: its kind, message and whole report.
    void error_signal(const QString& kind, const QString& message, const QString& report);
    // Step `step` of `count` of a running scan reached.
    void scan_progress_signal(long long step, long long count);
    // A scan has ended, however it ended.
    void scan_record_signal(const ScanRecord& record);
};
