#include "MonochromatorPresenter.h"

#include <QThreadPool>
#include <chrono>

#include "Defaults.h"
#include "LoggingFunctions.h"
#include "Monochromator.h"
#include "ThreadWorker.h"
#include "UtilityFunctions.h"
#include "WavelengthScanRun.h"

Q_LOGGING_CATEGORY(lcMonochromatorPresenter, "src.presenters.MonochromatorPresenter")

MonochromatorPresenter::MonochromatorPresenter(QThreadPool* thread_pool, QObject* parent)
    : QObject(parent), thread_pool(thread_pool) {
    registerDataModelTypes();
    qRegisterMetaType<ErrorInfo>();
}

MonochromatorPresenter::~MonochromatorPresenter() {
    std::unique_lock lock(body_mutex);
    // A scan clears the stop flag once it has homed, so the request is repeated until the body
    // has gone; a homing wait is cut short and a move in progress runs to its end.
    while (body_active) {
        stop_scan.store(true);
        if (monochromator) {
            monochromator->stopHome();
        }
        body_done.wait_for(lock, std::chrono::milliseconds(10));
    }
}

QString MonochromatorPresenter::portFromDeviceText(const QString& selected) {
    const qsizetype open = selected.lastIndexOf(u'(');
    QString port = open < 0 ? selected : selected.mid(open + 1);
    while (port.startsWith(u')')) {
        port.remove(0, 1);
    }
    while (port.endsWith(u')')) {
        port.chop(1);
    }
    return port;
}

std::optional<Number> MonochromatorPresenter::rememberedWavelength() const {
    const std::lock_guard lock(wavelength_mutex);
    return wavelength;
}

void MonochromatorPresenter::rememberWavelength(Number value) {
    const std::lock_guard lock(wavelength_mutex);
    wavelength = value;
}

// ---- connection ----

void MonochromatorPresenter::setMonochromator(const QString& selected) {
    if (selected.isEmpty()) {
        monochromator.reset();
        emit disconnected_signal();
        return;
    }
    log_message(lcMonochromatorPresenter(),
                QStringLiteral("Connecting to monochromator: %1").arg(selected));
    monochromator = std::make_shared<TarvexMonochromator>(portFromDeviceText(selected));

    try {
        const double reading = monochromator->wavelength();
        rememberWavelength(Number(reading));
        emit wavelength_signal(WavelengthInfo(reading, wavelength_to_rgb(reading)));
    } catch (const CommandError&) {
        emit reset_signal();
    }
    emit user_cal_signal(monochromator->use_user_calibration());
    emit running_signal(false);
}

// ---- requests that run in the background ----

void MonochromatorPresenter::wavelengthClicked(Number value) {
    rememberWavelength(value);
    _runCommand(QStringLiteral("_setOutputWavelength"),
                [this, value](TarvexMonochromator& m) { _setOutputWavelength(m, value); });
}

void MonochromatorPresenter::toggleMonochromator(bool enable) {
    if (enable) {
        const std::optional<Number> remembered = rememberedWavelength();
        if (remembered) {
            const Number value = *remembered;
            _runCommand(QStringLiteral("_setOutputWavelength"),
                        [this, value](TarvexMonochromator& m) { _setOutputWavelength(m, value); });
        }
        return;
    }
    _runCommand(QStringLiteral("_goToPosition"),
                [this](TarvexMonochromator& m) { _goToPosition(m, Defaults::OFF_POSITION); });
    emit reset_signal();
}

void MonochromatorPresenter::moveMonochromator(long long steps) {
    _runCommand(QStringLiteral("_moveMonochromatorSteps"),
                [this, steps](TarvexMonochromator& m) { _moveMonochromatorSteps(m, steps); });
}

void MonochromatorPresenter::goToPosition(long long position) {
    _runCommand(QStringLiteral("_goToPosition"),
                [this, position](TarvexMonochromator& m) { _goToPosition(m, position); });
}

void MonochromatorPresenter::startWavelengthScan(const WavelengthScan& scan) {
    _runCommand(QStringLiteral("_wavelengthScan"), [this, scan](TarvexMonochromator& m) {
        _wavelengthScan(m, scan.start, scan.end, scan.step, scan.delay);
    });
}

void MonochromatorPresenter::stopWavelengthScan() {
    stop_scan.store(true);
}

bool MonochromatorPresenter::_runCommand(const QString& name, Body body) {
    if (!monochromator || running) {
        return false;
    }
    log_message(lcMonochromatorPresenter(), QStringLiteral("Running command: %1").arg(name));

    {
        const std::lock_guard lock(body_mutex);
        body_active = true;
    }
    // The body keeps the driver it was started with, whatever is selected meanwhile.
    auto* worker = new Worker([this, body = std::move(body), driver = monochromator] {
        struct Done {
            MonochromatorPresenter* self;
            ~Done() {
                const std::lock_guard lock(self->body_mutex);
                self->body_active = false;
                self->body_done.notify_all();
            }
        } done{this};
        body(*driver);
    });
    WorkerSignals* outcome = worker->workerSignals();
    connect(outcome, &WorkerSignals::command_error, this, &MonochromatorPresenter::_commandError);
    connect(outcome, &WorkerSignals::conn_error, this, &MonochromatorPresenter::_connectionError);
    connect(outcome, &WorkerSignals::finished, this, &MonochromatorPresenter::_commandFinished);
    connect(outcome, &WorkerSignals::unhandled_error, this, &MonochromatorPresenter::_threadError);

    running = true;
    emit running_signal(true);
    thread_pool->start(worker);
    return true;
}

void MonochromatorPresenter::_setOutputWavelength(TarvexMonochromator& m, Number value) {
    log_message(lcMonochromatorPresenter(),
                QStringLiteral("Setting wavelength: %1").arg(value.text()));
    try {
        m.wavelength(value);
    } catch (const CommandError&) {
        // The instrument refused this wavelength; the display keeps the previous one.
        return;
    }
    const QColor colour = wavelength_to_rgb(value.toDouble());
    const long long position = m.position();
    emit wavelength_signal(WavelengthInfo(value.toDouble(), colour, position));
}

void MonochromatorPresenter::_goToPosition(TarvexMonochromator& m, long long target) {
    try {
        m.position(static_cast<double>(target));
        emit position_signal(m.position());
    } catch (const CommandError&) {
        return;
    }
}

void MonochromatorPresenter::_moveMonochromatorSteps(TarvexMonochromator& m, long long steps) {
    try {
        m.move(static_cast<double>(steps));
        emit position_signal(m.position());
    } catch (const CommandError&) {
        return;
    }
}

void MonochromatorPresenter::_wavelengthScan(TarvexMonochromator& m, double start, double end,
                                             double step, double delay) {
    (void)runWavelengthScan(
        m, WavelengthScan{start, end, step, delay}, stop_scan,
        [this](double reached) { rememberWavelength(Number(reached)); },
        [this](const WavelengthInfo& info) { emit wavelength_signal(info); });
}

// ---- outcomes ----

void MonochromatorPresenter::_commandError(const ErrorInfo& error) {
    log_traceback(lcMonochromatorPresenter(), error);
    emit warning_signal(error.message());
}

void MonochromatorPresenter::_connectionError(const ErrorInfo& error) {
    log_traceback(lcMonochromatorPresenter(), error);
    emit warning_signal(error.message());
}

void MonochromatorPresenter::_threadError(const ErrorInfo& error) {
    log_traceback(lcMonochromatorPresenter(), error);
    emit error_signal(error.kind(), error.message(), errorReportText(error));
}

void MonochromatorPresenter::_commandFinished() {
    running = false;
    emit running_signal(false);
}

// ---- calibration, on the calling thread ----

void MonochromatorPresenter::setSpectralCalibration(const CalibrationEquation& equation) {
    if (!monochromator) {
        return;
    }
    const std::shared_ptr<TarvexMonochromator> driver = monochromator;
    {
        const std::lock_guard lock(driver->exchangeLock());
        driver->setUserEquation(equation);
    }
    // Emitted with the instrument free: the calibration window answers with a modal message,
    // and a running command must not stand still until the user has closed it.
    emit spec_cal_fin_signal();
    const std::lock_guard lock(driver->exchangeLock());
    _toggleUseUserCal(*driver);
}

void MonochromatorPresenter::useUserCalibration(bool use) {
    if (!monochromator) {
        return;
    }
    monochromator->use_user_calibration(use);
}

void MonochromatorPresenter::resetSpectralCalibration() {
    if (!monochromator) {
        return;
    }
    const std::lock_guard lock(monochromator->exchangeLock());
    monochromator->setUserEquation(monochromator->getFactoryEquation());
    _toggleUseUserCal(*monochromator);
}

void MonochromatorPresenter::setZeroOrderCalibration() {
    if (!monochromator) {
        return;
    }
    const std::shared_ptr<TarvexMonochromator> driver = monochromator;
    {
        // Read and stored without a move in between.
        const std::lock_guard lock(driver->exchangeLock());
        driver->zeroth_order(Number(driver->position()));
    }
    // As for the spectral calibration: the window's modal message must not hold up a command.
    emit zero_cal_fin_signal();
    const std::lock_guard lock(driver->exchangeLock());
    _toggleUseUserCal(*driver);
}

void MonochromatorPresenter::resetZeroOrderCalibration() {
    if (!monochromator) {
        return;
    }
    const std::lock_guard lock(monochromator->exchangeLock());
    monochromator->zeroth_order(Number(monochromator->factory_zero_order()));
    _toggleUseUserCal(*monochromator);
}

void MonochromatorPresenter::resetAllCalibration() {
    resetSpectralCalibration();
    resetZeroOrderCalibration();
}

void MonochromatorPresenter::_toggleUseUserCal(TarvexMonochromator& m) {
    if (m.use_user_calibration()) {
        m.use_user_calibration(false);
        m.use_user_calibration(true);
    }
}
