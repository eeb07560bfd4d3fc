#include "MonochromatorPresenter.h"

#include "InstrumentService.h"

Q_LOGGING_CATEGORY(lcMonochromatorPresenter, "src.presenters.MonochromatorPresenter")

namespace {

InstrumentServiceOptions consoleOptions() {
    InstrumentServiceOptions options;
    options.log_category = &lcMonochromatorPresenter;
    // The tool bar shows the instrument in use: a found one is selected there.
    options.reconnect_by_itself = false;
    // As the console always did: each request tries a port another program holds again.
    options.retry_held_port_on_request = true;
    return options;
}

}  // namespace

MonochromatorPresenter::MonochromatorPresenter(QThreadPool* thread_pool, QObject* parent,
                                               DetectorFactory detectors)
    : QObject(parent),
      service_(new InstrumentService(thread_pool, consoleOptions(), this)),
      make_detector_(std::move(detectors)) {
    // Through this thread's queue, so that the state they keep is touched here only, and known
    // before anyone answers the report.
    connect(service_, &InstrumentService::running_signal, this, [this](bool on) {
        running = on;
        Q_EMIT running_signal(on);
    });
    connect(service_, &InstrumentService::output_signal, this, [this](bool on) {
        output_on = on;
        Q_EMIT output_signal(on);
    });
    // Relayed unchanged and at once, on the thread the service reports on (a command's pool
    // thread, or this one), as this presenter always reported: a receiver on another thread
    // gets them queued, one on the scan's thread acts before the scan goes on.
    connect(service_, &InstrumentService::wavelength_signal, this,
            &MonochromatorPresenter::wavelength_signal, Qt::DirectConnection);
    connect(service_, &InstrumentService::position_signal, this,
            &MonochromatorPresenter::position_signal, Qt::DirectConnection);
    connect(service_, &InstrumentService::reset_signal, this, &MonochromatorPresenter::reset_signal,
            Qt::DirectConnection);
    connect(service_, &InstrumentService::user_calibration_signal, this,
            &MonochromatorPresenter::user_cal_signal, Qt::DirectConnection);
    connect(service_, &InstrumentService::warning_signal, this,
            &MonochromatorPresenter::warning_signal, Qt::DirectConnection);
    connect(service_, &InstrumentService::error_signal, this, &MonochromatorPresenter::error_signal,
            Qt::DirectConnection);
    connect(service_, &InstrumentService::scan_progress_signal, this,
            &MonochromatorPresenter::scan_progress_signal, Qt::DirectConnection);
    connect(service_, &InstrumentService::scan_record_signal, this,
            &MonochromatorPresenter::scan_record_signal, Qt::DirectConnection);
    connect(service_, &InstrumentService::scan_point_signal, this,
            &MonochromatorPresenter::scan_point_signal, Qt::DirectConnection);
    // A detector that fails ends the scan without an exception of the instrument's: said here,
    // as the instrument's own failures are, with where the scan stopped.
    connect(
        service_, &InstrumentService::scan_record_signal, this,
        [this](const ScanRecord& record) {
            if (record.ending == ScanEnding::DetectorFailed) {
                Q_EMIT warning_signal(
                    QStringLiteral("%1: %2").arg(record.endSummary(), record.endingText()));
            }
        },
        Qt::DirectConnection);
    connect(service_, &InstrumentService::connection_lost_signal, this,
            &MonochromatorPresenter::connection_lost_signal, Qt::DirectConnection);
    connect(service_, &InstrumentService::equation_written_signal, this,
            &MonochromatorPresenter::spec_cal_fin_signal, Qt::DirectConnection);
    connect(service_, &InstrumentService::zero_order_written_signal, this,
            &MonochromatorPresenter::zero_cal_fin_signal, Qt::DirectConnection);
}

MonochromatorPresenter::~MonochromatorPresenter() {
    // Before the relays go: a command's last reports have nobody to reach.
    delete service_;
}

std::optional<Number> MonochromatorPresenter::rememberedWavelength() const {
    return service_->rememberedWavelength();
}

void MonochromatorPresenter::setMonochromator(
    const std::optional<TarvexDeviceFinder::TarvexDeviceDetails>& device) {
    if (!device) {
        service_->selectNow(std::nullopt);
        Q_EMIT disconnected_signal();
        return;
    }
    service_->selectNow(device);
    Q_EMIT running_signal(false);
}

void MonochromatorPresenter::wavelengthClicked(Number wavelength) {
    service_->rememberWavelength(wavelength);
    const Acceptance started = service_->setWavelength(wavelength);
    // Busy or no instrument: dropped, as the console always has. A wavelength the output cannot
    // give is said.
    if (!started && !running && service_->snapshot().state == InstrumentState::Idle) {
        Q_EMIT warning_signal(started.reason);
    }
}

void MonochromatorPresenter::toggleMonochromator(bool enable) {
    if (!service_->setOutput(enable)) {
        // Nothing to go back to, or busy: the output stays as it was.
        Q_EMIT output_signal(output_on);
    }
}

void MonochromatorPresenter::moveMonochromator(long long steps) {
    (void)service_->move(steps);
}

void MonochromatorPresenter::goToPosition(long long position) {
    (void)service_->goToPosition(position);
}

void MonochromatorPresenter::startWavelengthScan(const WavelengthScan& scan) {
    std::shared_ptr<ScanDetector> made;
    if (!detector_.isNone()) {
        QString why;
        made = make_detector_(detector_, &why);
        if (!made) {
            if (why.isEmpty()) {
                why = QStringLiteral("no detector could be made of the setting");
            }
            Q_EMIT warning_signal(
                QStringLiteral("The scan was not started: the detector cannot be used (%1).")
                    .arg(why));
            Q_EMIT scan_refused_signal();
            return;
        }
    }
    // Asked before the scan can start reading: the service's thread reads it from then on.
    const QString signal_name = made ? made->signalName() : QString();
    const QString unit = made ? made->unit() : QString();
    if (service_->startScan(scan, made) && made) {
        Q_EMIT measured_scan_signal(scan, signal_name, unit);
    }
}

void MonochromatorPresenter::stopWavelengthScan() {
    service_->stop();
}

void MonochromatorPresenter::setSpectralCalibration(const CalibrationEquation& equation) {
    service_->writeEquationNow(equation);
}

void MonochromatorPresenter::useUserCalibration(bool use) {
    service_->useUserCalibrationNow(use);
}

void MonochromatorPresenter::resetSpectralCalibration() {
    service_->resetEquationNow();
}

void MonochromatorPresenter::setZeroOrderCalibration() {
    service_->storeZeroOrderNow();
}

void MonochromatorPresenter::resetZeroOrderCalibration() {
    service_->resetZeroOrderNow();
}

void MonochromatorPresenter::resetAllCalibration() {
    resetSpectralCalibration();
    resetZeroOrderCalibration();
}
