#pragma once

#include <QLoggingCategory>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include <TarvexSerial/NumberText.h>

#include "Monochromator.h"
#include "ScanRecord.h"
#include "TarvexDeviceDetails.h"
#include "data_models.h"

class QRunnable;
class QThreadPool;
class ReconnectWatcher;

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
    std::optional<double> wavelength;   // nm; 0 is the zeroth order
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
    // The lost instrument found again is connected by the service itself. Off: the service
    // reports it with found_signal and its owner selects it (the console, whose tool bar shows
    // the instrument in use, selects it there).
    bool reconnect_by_itself = true;
    // A port another program holds is tried again by every request (each refused in use, with
    // a warning and nothing sent, until the port is free) instead of being watched for.
    bool retry_held_port_on_request = false;
    // Bounds of the waits of every driver the service makes (stillness, homing, replies); none:
    // the drivers' defaults.
    std::optional<TarvexMonochromator::WaitLimits> wait_limits;
    // Where the service logs what it does: the owner's category, so that the log reads as the
    // owner's own (the console keeps the names its users know).
    const QLoggingCategory& (*log_category)() = &lcInstrumentService;
};

// One owner of one instrument: its driver, its port lock, and the single command that may run on
// it. Shared by the console's presenter and the device server.
//
// Threads: the service lives on one thread with an event loop (its "home" thread: the
// user-interface thread in the console, a thread of its own in the device server); its timers,
// the watch for its instrument and the watch's outcomes are handled there. Commands and
// connections run on the pool; every signal is emitted from the home thread, the calling thread
// of a request, or the command's pool thread, so listeners on other threads receive them queued,
// in the order they were emitted. snapshot() and every request below (select, the motion
// requests, the calibration writes, stop) may be called from any thread: they take the
// service's state lock for a moment, never wait for the instrument, and return at once; the
// state is Moving before an accepted request returns. The snapshot is changed only by the
// service's own reads and commands, never by a client's read.
//
// The console's synchronous operations (selectNow and the *Now calibration operations) run on
// the calling thread and wait for the instrument, as the console always did; they are for the
// home thread only.
//
// A listener connected directly (Qt::DirectConnection) runs on the emitting thread, a pool
// thread among them, and holds up the command while it runs; it may read the snapshot and make
// requests, but must not wait for the home thread.
//
// Shared state: `state_mutex_` guards the snapshot, the selection, the driver, the count of
// running commands, `held_elsewhere_` and the remembered wavelength; `found_` and the watch are
// the home thread's. Changes of the snapshot are made and emitted under `publish_mutex_` (taken
// before `state_mutex_`, never the other way round), so that snapshot_changed reaches every
// listener in the order of the revisions. `stop_` is atomic. `tasks_mutex_` guards the list of
// pool tasks, which the destructor and stop() walk; while it is held no other lock of the
// service is taken, only the pool's own and the drivers' line locks (stopHome, abandon).
class InstrumentService : public QObject {
    Q_OBJECT

public:
    InstrumentService(QThreadPool* thread_pool, InstrumentServiceOptions options = {},
                      QObject* parent = nullptr);
    // Ends a running command and waits for it without polling, so no command outlives the
    // service: a scan stops, and the driver the command holds abandons its homing, its wait for
    // stillness or its exchange in flight (within one exchange's write time-out plus a pause
    // poll, in practice milliseconds). Releases the port.
    ~InstrumentService() override;

    [[nodiscard]] InstrumentSnapshot snapshot() const;
    [[nodiscard]] const InstrumentServiceOptions& options() const { return options_; }

    // Selects the instrument the search found (no value: none) and connects to it on the pool,
    // replacing any earlier selection; the state is Connecting when it returns. While selected,
    // the service holds its port; when it is lost, in use or cannot be read, the state is Fault
    // and the service looks for the same serial number at most once per check interval, on any
    // port, and connects to it again without moving it.
    Acceptance select(const std::optional<TarvexDeviceFinder::TarvexDeviceDetails>& device);
    // The console's selection: connects on the calling thread and reads the instrument there.
    // A port another program holds is a warning (warning_signal) and Fault; a read that fails
    // other than a refused wavelength read propagates after the state has gone to Fault (a
    // connection error after connection_lost_signal). Home thread only.
    void selectNow(const std::optional<TarvexDeviceFinder::TarvexDeviceDetails>& device);

    // Motion requests: each is refused unless the state is Idle with no command running, and
    // runs on the pool.
    Acceptance setWavelength(Number wavelength);  // 0 or 260–1100 nm
    Acceptance goToPosition(long long position);
    Acceptance move(long long steps);
    // Off parks the grating at OFF_POSITION; on goes back to the last wavelength.
    Acceptance setOutput(bool on);
    Acceptance home();
    // With a detector, it is read at each step after the wavelength is reached and before the
    // pause, on the scan's pool thread; a reading that fails ends the scan there
    // (ScanEnding::DetectorFailed, "step 7 at 546.0 nm: exited with status 3") with the points
    // so far, and stop() during a reading ends the reading and the scan (Stopped) without a
    // point for that step. The record's detector is the detector's setting as it ended, with
    // the signal name and unit it reported.
    Acceptance startScan(const WavelengthScan& scan,
                         std::shared_ptr<ScanDetector> detector = nullptr);
    // Ends a running scan or homing wait; a single move cannot be stopped and ends at its target.
    // A homing stopped goes on in the instrument, which answers nothing until it is done: the
    // snapshot's position and wavelength are unknown until the next command reads them.
    void stop();

    // Calibration writes, run on the pool as one command each (refused unless Idle).
    Acceptance useUserCalibration(bool use);
    Acceptance writeEquation(const CalibrationEquation& equation);
    Acceptance writeZeroOrderSteps(long long position);

    // The console's calibration operations, on the calling thread (home thread only); each does
    // nothing without an instrument and lets failures propagate, a connection error after
    // connection_lost_signal. They do not wait for a running command's end: exclusive sessions
    // of the driver keep their exchanges apart. Each ends with user_calibration_signal carrying
    // the calibration mode the instrument reported.
    void writeEquationNow(const CalibrationEquation& equation);
    void useUserCalibrationNow(bool use);
    void resetEquationNow();
    // Stores where the grating stands as the zeroth order (position_signal with it).
    void storeZeroOrderNow();
    void resetZeroOrderNow();

    // The wavelength setOutput(true) goes back to: the last one asked for or reached.
    [[nodiscard]] std::optional<Number> rememberedWavelength() const;
    void rememberWavelength(Number wavelength);
    // A command (or connection) runs on the pool.
    [[nodiscard]] bool isRunning() const;

Q_SIGNALS:
    // Every change of the snapshot, with the new snapshot.
    void snapshot_changed(const InstrumentSnapshot& snapshot);
    // A command the instrument refused or a connection that failed, in words for the user.
    void warning_signal(const QString& message);
    // A failure nobody foresaw: its kind, message and whole report.
    void error_signal(const QString& kind, const QString& message, const QString& report);
    // Step `step` of `count` of a running scan reached.
    void scan_progress_signal(long long step, long long count);
    // A point of a running scan: the wavelength reached and, with a detector, its reading.
    // Emitted before scan_progress_signal of the same step.
    void scan_point_signal(const ScanPoint& point);
    // A scan has ended, however it ended.
    void scan_record_signal(const ScanRecord& record);

    // Fine-grained reports of what the instrument showed, in the order it showed them, for a
    // client that draws each (the console's presenter relays them unchanged).
    // A command started (true, from the requesting thread) or ended (false, its last signal
    // but connection_lost_signal).
    void running_signal(bool running);
    void wavelength_signal(const WavelengthInfo& info);
    void position_signal(long long position);
    // Light output on or off as the grating's place shows.
    void output_signal(bool on);
    // Whatever the display showed is no wavelength the output gives now.
    void reset_signal();
    void user_calibration_signal(bool in_use);
    // The selected instrument was lost by a connection error (after the command's
    // running_signal(false)); the service watches for it.
    void connection_lost_signal();
    // Selected instrument connected and read again by the service's own watch, at `port`.
    void reconnected_signal(const TarvexDeviceFinder::TarvexDeviceDetails& device);
    // The selected instrument's port went away while idle; the service watches for it.
    void gone_signal(const TarvexDeviceFinder::TarvexDeviceDetails& device);
    // The lost instrument answered at `address` (only without reconnect_by_itself): its owner
    // selects it; the watch goes on should that selection fail.
    void found_signal(const QString& address,
                      const TarvexDeviceFinder::TarvexDeviceDetails& device);
    // A calibration write of the *Now operations is in the instrument (before its refresh).
    void equation_written_signal();
    void zero_order_written_signal();

private:
    using Body = std::function<void(TarvexMonochromator&)>;
    using Driver = std::shared_ptr<TarvexMonochromator>;

    [[nodiscard]] const QLoggingCategory& log() const { return options_.log_category(); }
    Acceptance runCommand(const QString& name, Body body);
    // Takes a pool slot for `task`, counted for the destructor; `driver` is abandoned there.
    void startTask(const Driver& driver, std::function<void()> task);
    void commandEnded(quint64 selection, const std::exception_ptr& failure);

    // Connection: holds the port and reads the instrument, on whatever thread calls it. Throws.
    void connectDriver(TarvexMonochromator& m, quint64 selection);
    void readOutputState(TarvexMonochromator& m, quint64 selection);
    void readCalibration(TarvexMonochromator& m, quint64 selection);
    // The console's calibration writes end here, inside their session: the instrument takes up
    // the new user values, and the snapshot gets the calibration read back when the options ask.
    // Returns whether the user calibration is in use.
    bool takeUpAndRefresh(TarvexMonochromator& m, quint64 selection);
    void connectOnPool(const TarvexDeviceFinder::TarvexDeviceDetails& device, quint64 selection);
    quint64 beginSelection(const std::optional<TarvexDeviceFinder::TarvexDeviceDetails>& device,
                           Driver driver);
    void enterFault(quint64 selection, const QString& reason, bool watch);
    // The port is held by another program: watched for, or tried again by each request.
    void enterHeldElsewhere(quint64 selection, const QString& reason);

    // The watch, on the home thread.
    void followSelected();
    void watchSelected();
    void instrumentGone(const TarvexDeviceFinder::TarvexDeviceDetails& device);
    void instrumentFound(const QString& address,
                         const TarvexDeviceFinder::TarvexDeviceDetails& device);

    // Command bodies, on a pool thread.
    void setOutputWavelengthBody(TarvexMonochromator& m, quint64 selection, Number wavelength);
    void goToPositionBody(TarvexMonochromator& m, quint64 selection, long long target);
    void parkBody(TarvexMonochromator& m, quint64 selection);
    void moveBody(TarvexMonochromator& m, quint64 selection, long long steps);
    // After a goto or a move: the wavelength and the position (the last exchange).
    void readAfterMotion(TarvexMonochromator& m, quint64 selection);
    void homeBody(TarvexMonochromator& m, quint64 selection);
    void scanBody(TarvexMonochromator& m, quint64 selection, const WavelengthScan& scan,
                  ScanRecord record, const std::shared_ptr<ScanDetector>& detector);
    void calibrationBody(TarvexMonochromator& m, quint64 selection,
                         const std::function<void(TarvexMonochromator&)>& write);
    void showWhereItIs(TarvexMonochromator& m, quint64 selection) noexcept;
    // Runs a calibration operation of the calling thread, reporting a loss first.
    void reportingLoss(const std::function<void()>& operation);
    [[nodiscard]] Driver selectedDriver() const;
    // A driver for `port` with the options' wait limits.
    [[nodiscard]] Driver makeDriver(const QString& port) const;
    [[nodiscard]] quint64 currentSelection() const;
    void reportUserCalibration(quint64 selection, bool in_use);

    // Changes the snapshot with `change` when `selection` is still the current one (0: any),
    // and emits it when anything changed. Any thread.
    void update(quint64 selection, const std::function<void(InstrumentSnapshot&)>& change);

    QThreadPool* thread_pool_;
    const InstrumentServiceOptions options_;
    ReconnectWatcher* const watcher_;  // home thread

    mutable std::mutex state_mutex_;
    InstrumentSnapshot snapshot_;
    std::optional<TarvexDeviceFinder::TarvexDeviceDetails> selected_;
    Driver driver_;
    quint64 selection_ = 0;  // counts selections; work of an earlier one leaves the snapshot be
    int commands_running_ = 0;
    // The selected port is held by another program and the driver waits to take it
    // (retry_held_port_on_request).
    bool held_elsewhere_ = false;
    // The instrument reported by found_signal, until its owner selects it.
    std::optional<TarvexDeviceFinder::TarvexDeviceDetails> found_;
    std::optional<Number> remembered_wavelength_;
    std::recursive_mutex publish_mutex_;
    std::atomic_bool stop_{false};
    std::atomic_bool homing_{false};  // a command waits for the end of homing

    // Tasks handed to the pool and not yet ended, for the destructor and stop(). Guarded by
    // tasks_mutex_.
    struct Task {
        QRunnable* runnable = nullptr;  // the pool's, valid while listed
        Driver driver;
        bool started = false;
    };
    std::mutex tasks_mutex_;
    std::condition_variable tasks_done_;
    std::list<Task> tasks_;
};
