#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/NumberText.h>

#include "ScanRecord.h"
#include "TarvexDeviceDetails.h"
#include "data_models.h"

class QThreadPool;
class TarvexMonochromator;
class Worker;

Q_DECLARE_LOGGING_CATEGORY(lcMonochromatorPresenter)

// Owns the selected instrument and is the only place where instrument commands start. Motion
// commands and scans run one at a time on the shared thread pool (a request that arrives while
// one runs is dropped, not queued); connection reads and calibration operations run on the
// calling thread and block it while the instrument answers.
//
// Threads: the presenter lives on the user-interface thread; every public operation and the
// outcome slots run there. The background bodies run on a pool thread and emit
// `wavelength_signal` and `position_signal` from it (queued to the receivers). Shared with that
// thread: `stop_scan` (atomic) and the remembered wavelength (guarded by a mutex); `running` and
// `monochromator` are touched on the user-interface thread only, and a running body holds its
// own reference to the driver, so replacing the selection never pulls it from under a command.
// Exchanges never overlap: the driver holds its exchange lock around each one, and a calibration
// operation takes an exclusive session of the driver around its write and again around its
// refresh, so it waits for the exchange in flight and a background command waits for the
// calibration write. The instrument is free while the completion signal is emitted: its receiver
// shows a modal message, and a running command goes on meanwhile.
class MonochromatorPresenter : public QObject {
    Q_OBJECT

public:
    explicit MonochromatorPresenter(QThreadPool* thread_pool, QObject* parent = nullptr);
    // Ends a running command and waits for it without polling, so no body outlives the
    // presenter: a scan stops, and the driver the body holds abandons its homing, its wait for
    // stillness or its exchange in flight. Returns within the write time-out of one exchange
    // (1 s) plus a pause poll (10 ms), in practice within milliseconds; a command still queued
    // behind other pool tasks is taken off the queue.
    ~MonochromatorPresenter() override;

    // The port name inside a device text "TMC300-10231 (ttyACM0)": the text after the last "(",
    // with ")" trimmed from both ends; a text without "(" is used whole, less its ")".
    [[nodiscard]] static QString portFromDeviceText(const QString& selected);

    [[nodiscard]] bool isRunning() const { return running; }
    [[nodiscard]] std::optional<Number> rememberedWavelength() const;

Q_SIGNALS:
    void spec_cal_fin_signal();
    void zero_cal_fin_signal();
    void disconnected_signal();
    // The selected instrument was lost (a connection error), by a background command or by an
    // operation on the calling thread; the instrument stays selected. For a background command
    // emitted after its running_signal(false); on the calling thread before the failure goes on
    // to the caller.
    void connection_lost_signal();
    // The three parts of the failure: its kind, its message and the whole error report.
    void error_signal(const QString& kind, const QString& message, const QString& report);
    void position_signal(long long position);
    void reset_signal();
    void running_signal(bool running);
    void user_cal_signal(bool use_user_calibration);
    void warning_signal(const QString& message);
    void wavelength_signal(const WavelengthInfo& info);
    // Whether the light output is on, as the instrument last showed it: off once the grating
    // stands at OFF_POSITION (read at connection or reached by switching off), on once it went
    // anywhere else. Also emitted, unchanged, when a request to switch could not start, so that
    // a switch the user flicked goes back to the truth. From a pool thread after a command.
    void output_signal(bool on);
    // Step `step` of `count` (both from 1) of a running scan has been reached.
    void scan_progress_signal(long long step, long long count);
    // A scan has ended, however it ended, with what it visited; before the command's
    // running_signal(false).
    void scan_record_signal(const ScanRecord& record);

public Q_SLOTS:
    // An empty text clears the selection; otherwise connects to the port in the device text and
    // reads the wavelength and the user-calibration flag. A failure other than a rejected
    // wavelength read propagates (the new driver stays selected); a connection error is
    // reported with connection_lost_signal first.
    void setMonochromator(const QString& selected);
    // What the device search read from the selected instrument (its firmware among it), kept
    // for the scan records; details of another port than the selected one are ignored.
    void setDeviceDetails(const TarvexDeviceFinder::TarvexDeviceDetails& details);
    // Remembered even when it cannot start. A whole 0 asks for the zeroth order.
    void wavelengthClicked(Number wavelength);
    // On: the remembered wavelength again, if there is one. Off: park at OFF_POSITION; the
    // display is blanked and the output reported off only once the grating stands there.
    void toggleMonochromator(bool enable);
    void moveMonochromator(long long steps);
    void goToPosition(long long position);
    void startWavelengthScan(const WavelengthScan& scan);
    void stopWavelengthScan();

    // Calibration operations, on the calling thread; each does nothing without an instrument and
    // lets failures propagate (the completion signal is then not emitted), a connection error
    // after connection_lost_signal. Each ends with user_cal_signal carrying the calibration mode
    // the instrument reported, so the menu's tick follows the instrument (after a failed
    // useUserCalibration, as read back, when the instrument still answers). A spectral
    // equation with a coefficient that is not a finite number is not sent: warning_signal.
    // Saving the zeroth order emits position_signal with the position stored.
    void setSpectralCalibration(const CalibrationEquation& equation);
    void useUserCalibration(bool use);
    void resetSpectralCalibration();
    void setZeroOrderCalibration();
    void resetZeroOrderCalibration();
    void resetAllCalibration();

private:
    using Body = std::function<void(TarvexMonochromator&)>;

    // The single-command guard. Returns false when the request was dropped.
    bool _runCommand(const QString& name, Body body);

    // Background bodies, on a pool thread.
    void _setOutputWavelength(TarvexMonochromator& monochromator, Number wavelength);
    void _goToPosition(TarvexMonochromator& monochromator, long long position);
    void _moveMonochromatorSteps(TarvexMonochromator& monochromator, long long steps);
    void _parkGrating(TarvexMonochromator& monochromator);
    void _wavelengthScan(TarvexMonochromator& monochromator, double start, double end, double step,
                         double delay, ScanRecord record);

    // Outcome slots.
    void _commandError(const ErrorInfo& error);
    void _connectionError(const ErrorInfo& error);
    void _threadError(const ErrorInfo& error);
    void _commandFinished();

    // Runs an operation of the calling thread; a connection error it meets is reported with
    // connection_lost_signal before it goes on to the caller.
    template <typename Operation>
    void _reportingLoss(Operation&& operation);

    // At connection: the wavelength, and from the position whether the output is switched
    // off. A refused wavelength read blanks the display and the connection goes on; any other
    // failure blanks it and propagates.
    void _readOutputState(TarvexMonochromator& monochromator);
    // After a refused motion, on the pool thread: reads where the grating is and reports it
    // (position, output state, wavelength or a blank display when it cannot be read or is none
    // the output gives). Never throws: the refusal is what goes on to the user.
    void _showWhereItIs(TarvexMonochromator& monochromator) noexcept;
    // The zeroth order (0) or a wavelength within MIN_WAVELENGTH..MAX_WAVELENGTH.
    [[nodiscard]] static bool isOutputWavelength(double wavelength);

    // Makes the instrument take up newly written user values; sends nothing while the user
    // calibration is off. Returns whether the user calibration is in use, as the instrument
    // said. Called inside an exclusive session.
    bool _toggleUseUserCal(TarvexMonochromator& monochromator);
    // Remembers the instrument's calibration mode and tells the menu's tick.
    void _reportUserCalibration(bool in_use);

    void rememberWavelength(Number wavelength);

    QThreadPool* thread_pool;
    std::shared_ptr<TarvexMonochromator> monochromator;
    bool running = false;
    bool connection_lost = false;  // the running command met a connection error
    bool output_on = true;         // as output_signal last said; user-interface thread
    std::atomic_bool stop_scan{false};

    // For the scan records, on the user-interface thread: the selected instrument as the device
    // text and the search name it, and the calibration it was last read or set to use.
    ScanInstrument scan_instrument;
    std::optional<bool> user_calibration_in_use;

    mutable std::mutex wavelength_mutex;
    std::optional<Number> wavelength;  // guarded by wavelength_mutex

    // The body on the pool, if any; the destructor ends it and waits. All guarded by body_mutex.
    std::mutex body_mutex;
    std::condition_variable body_done;
    bool body_active = false;       // from _runCommand until the body has returned
    bool body_started = false;      // the pool has begun running it
    Worker* body_worker = nullptr;  // valid while body_active
    std::shared_ptr<TarvexMonochromator> body_driver;  // the driver the body holds
};
