#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <optional>

#include <TarvexSerial/NumberText.h>

#include "DetectorFactory.h"
#include "ScanRecord.h"
#include "TarvexDeviceDetails.h"
#include "data_models.h"

class InstrumentService;
class QThreadPool;

Q_DECLARE_LOGGING_CATEGORY(lcMonochromatorPresenter)

// The console's client of the instrument service: turns the views' requests into the service's
// requests and relays what the service reports as the signals the views and the main window
// listen to. Motion commands and scans run one at a time on the shared thread pool (a request
// that arrives while one runs is dropped, not queued); connection reads and calibration
// operations run on the calling thread and block it while the instrument answers. The service
// watches the selected instrument, and reconnects to it when it comes back after a loss.
//
// Threads: the presenter and its service live on the user-interface thread; every public
// operation runs there, and every signal is emitted there (the service's reports from a pool
// thread reach it queued, in the order they were made).
class MonochromatorPresenter : public QObject {
    Q_OBJECT

public:
    // Scans that measure get their detector from `detectors`.
    explicit MonochromatorPresenter(QThreadPool* thread_pool, QObject* parent = nullptr,
                                    DetectorFactory detectors = defaultDetectorFactory());
    // The service ends a running command and waits for it without polling, so no body outlives
    // the presenter (within one exchange's write time-out, in practice milliseconds).
    ~MonochromatorPresenter() override;

    [[nodiscard]] bool isRunning() const { return running; }
    [[nodiscard]] std::optional<Number> rememberedWavelength() const;
    [[nodiscard]] InstrumentService* service() const { return service_; }
    [[nodiscard]] const DetectorSetting& detector() const { return detector_; }

Q_SIGNALS:
    void spec_cal_fin_signal();
    void zero_cal_fin_signal();
    void disconnected_signal();
    // The selected instrument was lost (a connection error), by a background command or by an
    // operation on the calling thread; the instrument stays selected and the service watches
    // for it (its found_signal and gone_signal go to the main window straight). For a background
    // command emitted after its running_signal(false); on the calling thread before the failure
    // goes on to the caller.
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
    // a switch the user flicked goes back to the truth.
    void output_signal(bool on);
    // Step `step` of `count` (both from 1) of a running scan has been reached.
    void scan_progress_signal(long long step, long long count);
    // A scan has ended, however it ended, with what it visited; before the command's
    // running_signal(false).
    void scan_record_signal(const ScanRecord& record);
    // A scan with a detector has started: what it will run over, and the detector's signal
    // name and unit as known before its first reading.
    void measured_scan_signal(const WavelengthScan& scan, const QString& signal_name,
                              const QString& unit);
    // A point of a running scan with its reading (none for a scan that only moves); emitted on
    // the scan's pool thread, before the step's scan_progress_signal.
    void scan_point_signal(const ScanPoint& point);
    // A scan was asked for and not started (its detector could not be made); the reason went
    // out as warning_signal.
    void scan_refused_signal();

public Q_SLOTS:
    // No value clears the selection; otherwise connects to the instrument the device search
    // found and reads the wavelength and the user-calibration flag. A port another program
    // holds is a warning; any other failure than a rejected wavelength read propagates (a
    // connection error after connection_lost_signal), and the service watches for the
    // instrument.
    void setMonochromator(const std::optional<TarvexDeviceFinder::TarvexDeviceDetails>& device);
    // Remembered even when it cannot start. A whole 0 asks for the zeroth order.
    void wavelengthClicked(Number wavelength);
    // On: the remembered wavelength again, if there is one. Off: park at OFF_POSITION; the
    // display is blanked and the output reported off only once the grating stands there.
    void toggleMonochromator(bool enable);
    void moveMonochromator(long long steps);
    void goToPosition(long long position);
    // With a detector set (setDetector), each step is read; a detector that cannot be made is a
    // warning and the scan does not start (scan_refused_signal).
    void startWavelengthScan(const WavelengthScan& scan);
    // The detector the scans started from now on read; DetectorKind::None for none.
    void setDetector(const DetectorSetting& detector) { detector_ = detector; }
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
    InstrumentService* const service_;  // a child of this presenter
    const DetectorFactory make_detector_;
    DetectorSetting detector_;
    bool running = false;   // as running_signal last said
    bool output_on = true;  // as output_signal last said
};
