#include "MonochromatorPresenter.h"

#include <QDateTime>
#include <QThreadPool>
#include <chrono>
#include <cmath>
#include <utility>

#include "Defaults.h"
#include "LoggingFunctions.h"
#include "Monochromator.h"
#include "ThreadWorker.h"
#include "UtilityFunctions.h"
#include "WavelengthScanRun.h"

Q_LOGGING_CATEGORY(lcMonochromatorPresenter, "src.presenters.MonochromatorPresenter")

template <typename Operation>
void MonochromatorPresenter::_reportingLoss(Operation&& operation) {
    try {
        std::forward<Operation>(operation)();
    } catch (const ConnectionError&) {
        Q_EMIT connection_lost_signal();
        throw;
    }
}

MonochromatorPresenter::MonochromatorPresenter(QThreadPool* thread_pool, QObject* parent)
    : QObject(parent), thread_pool(thread_pool) {
    registerDataModelTypes();
    qRegisterMetaType<ErrorInfo>();
    qRegisterMetaType<ScanRecord>();
    // First of all receivers, so that the state is known before anyone answers the report.
    connect(this, &MonochromatorPresenter::output_signal, this,
            [this](bool on) { output_on = on; });
}

MonochromatorPresenter::~MonochromatorPresenter() {
    // A scan ends at its next check (after homing, before a step, during a pause); the driver the
    // body holds, which need not be the one selected now, gives up its homing, its wait for
    // stillness or its exchange at once. The grating may go on moving; nobody is left to care.
    stop_scan.store(true);
    std::unique_lock lock(body_mutex);
    if (!body_active) {
        return;
    }
    if (!body_started && thread_pool->tryTake(body_worker)) {
        delete body_worker;  // never ran: its signals go with it
        body_active = false;
        return;
    }
    body_driver->abandon();
    body_done.wait(lock, [this] { return !body_active; });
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
    scan_instrument = {};
    user_calibration_in_use.reset();
    if (selected.isEmpty()) {
        monochromator.reset();
        Q_EMIT disconnected_signal();
        return;
    }
    log_message(lcMonochromatorPresenter(),
                QStringLiteral("Connecting to monochromator: %1").arg(selected));
    monochromator = std::make_shared<TarvexMonochromator>(portFromDeviceText(selected));
    scan_instrument.port = monochromator->com_port;
    // "TMC300-10231 (port)": the product and the serial number before the port.
    const qsizetype open = selected.lastIndexOf(u'(');
    if (open > 0) {
        const QString identity = selected.left(open).trimmed();
        const qsizetype dash = identity.lastIndexOf(u'-');
        scan_instrument.product = dash < 0 ? identity : identity.left(dash);
        scan_instrument.serial = dash < 0 ? QString() : identity.mid(dash + 1);
    }

    _reportingLoss([this] {
        try {
            // Held from now until another selection, so no other program comes in between.
            monochromator->holdPort();
        } catch (const PortInUseError& e) {
            // Nothing was lost or sent; the driver stays, and takes the port once it is free.
            Q_EMIT warning_signal(e.message());
            return;
        }
        try {
            _readOutputState(*monochromator);
            const bool user = monochromator->use_user_calibration();
            user_calibration_in_use = user;
            Q_EMIT user_cal_signal(user);
        } catch (...) {
            // Not read is not connected: the port must stay free for the search that looks for
            // the instrument again, which passes over a port this process holds.
            monochromator->releasePort();
            throw;
        }
    });
    Q_EMIT running_signal(false);
}

void MonochromatorPresenter::_readOutputState(TarvexMonochromator& m) {
    double reading = 0.0;
    try {
        reading = m.wavelength();
    } catch (const CommandError&) {
        Q_EMIT reset_signal();
        return;
    } catch (...) {
        // Whatever the display showed belongs to another instrument or another time.
        Q_EMIT reset_signal();
        throw;
    }
    std::optional<long long> position;
    try {
        position = m.position();
    } catch (const CommandError&) {
        // Unknown; the wavelength alone tells whether the output is in use.
    }
    if (position == Defaults::OFF_POSITION) {
        // Switched off before: the grating parks where the light cannot get out, and the
        // wavelength it reads there is none the output gives.
        Q_EMIT reset_signal();
        Q_EMIT output_signal(false);
        return;
    }
    Q_EMIT output_signal(true);
    if (!isOutputWavelength(reading)) {
        Q_EMIT reset_signal();
        return;
    }
    rememberWavelength(Number(reading));
    Q_EMIT wavelength_signal(WavelengthInfo(reading, wavelength_to_rgb(reading)));
    // After the reading, which carries none (a calibration row must not come of it): the
    // zeroth-order window shows where the grating stands from the start.
    if (position.has_value()) {
        Q_EMIT position_signal(*position);
    }
}

bool MonochromatorPresenter::isOutputWavelength(double wavelength) {
    return wavelength == 0.0 ||
           (wavelength >= Defaults::MIN_WAVELENGTH && wavelength <= Defaults::MAX_WAVELENGTH);
}

void MonochromatorPresenter::setDeviceDetails(
    const TarvexDeviceFinder::TarvexDeviceDetails& details) {
    // An entry another program holds carries no identity: the one read at connection stays.
    if (!monochromator || details.address() != monochromator->com_port || details.in_use_by()) {
        return;
    }
    scan_instrument.product = details.product_id();
    scan_instrument.serial = QString::number(details.serial_no());
    scan_instrument.firmware = details.firmware() ? details.firmware()->toString() : QString();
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
        const bool started =
            remembered && _runCommand(QStringLiteral("_setOutputWavelength"),
                                      [this, value = *remembered](TarvexMonochromator& m) {
                                          _setOutputWavelength(m, value);
                                      });
        if (!started) {
            // Nothing to go back to, or busy: the output stays as it was.
            Q_EMIT output_signal(output_on);
        }
        return;
    }
    const bool started = _runCommand(QStringLiteral("_goToPosition"),
                                     [this](TarvexMonochromator& m) { _parkGrating(m); });
    if (!started) {
        Q_EMIT output_signal(output_on);
    }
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
    ScanRecord record;
    record.instrument = scan_instrument;
    record.user_calibration = user_calibration_in_use;
    record.scan = scan;
    _runCommand(QStringLiteral("_wavelengthScan"), [this, scan, record](TarvexMonochromator& m) {
        _wavelengthScan(m, scan.start, scan.end, scan.step, scan.delay, record);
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

    // The body keeps the driver it was started with, whatever is selected meanwhile.
    auto* worker = new Worker([this, body = std::move(body), driver = monochromator] {
        {
            const std::lock_guard lock(body_mutex);
            body_started = true;
        }
        struct Done {
            MonochromatorPresenter* self;
            ~Done() {
                const std::lock_guard lock(self->body_mutex);
                self->body_active = false;
                self->body_driver.reset();
                self->body_done.notify_all();
            }
        } done{this};
        body(*driver);
    });
    {
        const std::lock_guard lock(body_mutex);
        body_active = true;
        body_started = false;
        body_driver = monochromator;
        body_worker = worker;
    }
    WorkerSignals* outcome = worker->workerSignals();
    connect(outcome, &WorkerSignals::command_error, this, &MonochromatorPresenter::_commandError);
    connect(outcome, &WorkerSignals::conn_error, this, &MonochromatorPresenter::_connectionError);
    connect(outcome, &WorkerSignals::finished, this, &MonochromatorPresenter::_commandFinished);
    connect(outcome, &WorkerSignals::unhandled_error, this, &MonochromatorPresenter::_threadError);

    // A stop meant for an earlier scan, or pressed while no scan ran, is forgotten here; one
    // pressed from now on, while the scan homes included, ends this scan.
    stop_scan.store(false);
    running = true;
    Q_EMIT running_signal(true);
    thread_pool->start(worker);
    return true;
}

void MonochromatorPresenter::_setOutputWavelength(TarvexMonochromator& m, Number value) {
    log_message(lcMonochromatorPresenter(),
                QStringLiteral("Setting wavelength: %1").arg(value.text()));
    try {
        m.wavelength(value);
    } catch (const ValueError&) {
        _showWhereItIs(m);
        throw;
    }
    const QColor colour = wavelength_to_rgb(value.toDouble());
    const long long position = m.position();
    Q_EMIT output_signal(true);
    Q_EMIT wavelength_signal(WavelengthInfo(value.toDouble(), colour, position));
}

void MonochromatorPresenter::_goToPosition(TarvexMonochromator& m, long long target) {
    try {
        m.position(static_cast<double>(target));
    } catch (const ValueError&) {
        _showWhereItIs(m);
        throw;
    }
    Q_EMIT position_signal(m.position());
}

void MonochromatorPresenter::_parkGrating(TarvexMonochromator& m) {
    try {
        m.position(static_cast<double>(Defaults::OFF_POSITION));
    } catch (const ValueError&) {
        _showWhereItIs(m);
        throw;
    }
    const long long position = m.position();
    Q_EMIT position_signal(position);
    if (position != Defaults::OFF_POSITION) {
        // Answered, yet not there: the light may still be on.
        _showWhereItIs(m);
        throw CommandError(QStringLiteral("The monochromator did not reach the off position "
                                          "%1 (it is at %2); the light output may still be on.")
                               .arg(Defaults::OFF_POSITION)
                               .arg(position));
    }
    Q_EMIT output_signal(false);
    Q_EMIT reset_signal();
}

void MonochromatorPresenter::_moveMonochromatorSteps(TarvexMonochromator& m, long long steps) {
    try {
        m.move(static_cast<double>(steps));
    } catch (const ValueError&) {
        _showWhereItIs(m);
        throw;
    }
    Q_EMIT position_signal(m.position());
}

void MonochromatorPresenter::_showWhereItIs(TarvexMonochromator& m) noexcept {
    // The refusal is what the user is told about; a read-back that fails as well only means
    // the display cannot say where the grating is.
    try {
        const long long position = m.position();
        Q_EMIT position_signal(position);
        if (position == Defaults::OFF_POSITION) {
            Q_EMIT output_signal(false);
            Q_EMIT reset_signal();
            return;
        }
        const double reading = m.wavelength();
        Q_EMIT output_signal(true);
        if (isOutputWavelength(reading)) {
            Q_EMIT wavelength_signal(WavelengthInfo(reading, wavelength_to_rgb(reading), position));
        } else {
            Q_EMIT reset_signal();
        }
    } catch (...) {
        Q_EMIT reset_signal();
    }
}

void MonochromatorPresenter::_wavelengthScan(TarvexMonochromator& m, double start, double end,
                                             double step, double delay, ScanRecord record) {
    const WavelengthScan scan{start, end, step, delay};
    const long long count = scanStepCount(scan);
    record.started = QDateTime::currentDateTime();
    // Every way out hands the record on, a failure included (the runner reports the failure).
    const auto finish = [this, &record](ScanEnding ending, const QString& message = {}) {
        record.ending = ending;
        record.ending_message = message;
        Q_EMIT scan_record_signal(record);
    };
    try {
        const ScanEnd ended = runWavelengthScan(
            m, scan, stop_scan, [this](double reached) { rememberWavelength(Number(reached)); },
            [this, &record, count](const WavelengthInfo& info) {
                record.points.append({QDateTime::currentDateTime(), info.wavelength});
                Q_EMIT wavelength_signal(info);
                Q_EMIT scan_progress_signal(record.points.size(), count);
            });
        switch (ended) {
            case ScanEnd::Completed:
                finish(ScanEnding::Completed);
                break;
            case ScanEnd::Stopped:
                finish(ScanEnding::Stopped);
                break;
            case ScanEnd::HomingFailed:
                finish(ScanEnding::HomingFailed);
                break;
        }
    } catch (const ConnectionError& e) {
        finish(ScanEnding::ConnectionError, e.message());
        throw;
    } catch (const ValueError& e) {
        finish(ScanEnding::InstrumentError, e.message());
        throw;
    } catch (...) {
        finish(ScanEnding::Failed);
        throw;
    }
}

// ---- outcomes ----

void MonochromatorPresenter::_commandError(const ErrorInfo& error) {
    log_traceback(lcMonochromatorPresenter(), error);
    Q_EMIT warning_signal(error.message());
}

void MonochromatorPresenter::_connectionError(const ErrorInfo& error) {
    log_traceback(lcMonochromatorPresenter(), error);
    // Set before the warning, whose box may deliver the command's end while it is open.
    connection_lost = true;
    Q_EMIT warning_signal(error.message());
}

void MonochromatorPresenter::_threadError(const ErrorInfo& error) {
    log_traceback(lcMonochromatorPresenter(), error);
    Q_EMIT error_signal(error.kind(), error.message(), errorReportText(error));
}

void MonochromatorPresenter::_commandFinished() {
    running = false;
    Q_EMIT running_signal(false);
    if (std::exchange(connection_lost, false)) {
        Q_EMIT connection_lost_signal();
    }
}

// ---- calibration, on the calling thread ----

void MonochromatorPresenter::setSpectralCalibration(const CalibrationEquation& equation) {
    if (!monochromator) {
        return;
    }
    for (const Number& coefficient : equation.asTuple()) {
        if (!std::isfinite(coefficient.toDouble())) {
            // The instrument would take "nan" as a coefficient, or refuse it half-way through
            // the four.
            Q_EMIT warning_signal(
                QStringLiteral("The calibration %1 holds a coefficient that is not a finite "
                               "number; nothing was written.")
                    .arg(equation.toString()));
            return;
        }
    }
    const std::shared_ptr<TarvexMonochromator> driver = monochromator;
    _reportingLoss([&] {
        {
            const auto session = driver->exclusive();
            driver->setUserEquation(equation);
        }
        // Emitted with the instrument free: the calibration window answers with a modal
        // message, and a running command must not stand still until the user has closed it.
        Q_EMIT spec_cal_fin_signal();
        bool in_use = false;
        {
            const auto session = driver->exclusive();
            in_use = _toggleUseUserCal(*driver);
        }
        _reportUserCalibration(in_use);
    });
}

void MonochromatorPresenter::useUserCalibration(bool use) {
    if (!monochromator) {
        return;
    }
    user_calibration_in_use.reset();  // unknown should the set fail
    const std::shared_ptr<TarvexMonochromator> driver = monochromator;
    try {
        _reportingLoss([&] { driver->use_user_calibration(use); });
    } catch (...) {
        // The menu's tick has already moved with the click: put it where the instrument
        // stands, if the instrument still says, before the failure goes on.
        try {
            _reportUserCalibration(driver->use_user_calibration());
        } catch (...) {
        }
        throw;
    }
    _reportUserCalibration(use);
}

void MonochromatorPresenter::resetSpectralCalibration() {
    if (!monochromator) {
        return;
    }
    const std::shared_ptr<TarvexMonochromator> driver = monochromator;
    bool in_use = false;
    _reportingLoss([&] {
        const auto session = driver->exclusive();
        driver->setUserEquation(driver->getFactoryEquation());
        in_use = _toggleUseUserCal(*driver);
    });
    _reportUserCalibration(in_use);
}

void MonochromatorPresenter::setZeroOrderCalibration() {
    if (!monochromator) {
        return;
    }
    const std::shared_ptr<TarvexMonochromator> driver = monochromator;
    _reportingLoss([&] {
        long long stored = 0;
        {
            // Read and stored without a move in between: what the grating stands at, whatever
            // the window's entry shows.
            const auto session = driver->exclusive();
            stored = driver->position();
            driver->zeroth_order(Number(stored));
        }
        Q_EMIT position_signal(stored);
        // As for the spectral calibration: the window's modal message must not hold up a
        // command.
        Q_EMIT zero_cal_fin_signal();
        bool in_use = false;
        {
            const auto session = driver->exclusive();
            in_use = _toggleUseUserCal(*driver);
        }
        _reportUserCalibration(in_use);
    });
}

void MonochromatorPresenter::resetZeroOrderCalibration() {
    if (!monochromator) {
        return;
    }
    const std::shared_ptr<TarvexMonochromator> driver = monochromator;
    bool in_use = false;
    _reportingLoss([&] {
        const auto session = driver->exclusive();
        driver->zeroth_order(Number(driver->factory_zero_order()));
        in_use = _toggleUseUserCal(*driver);
    });
    _reportUserCalibration(in_use);
}

void MonochromatorPresenter::resetAllCalibration() {
    resetSpectralCalibration();
    resetZeroOrderCalibration();
}

bool MonochromatorPresenter::_toggleUseUserCal(TarvexMonochromator& m) {
    if (!m.use_user_calibration()) {
        return false;
    }
    m.use_user_calibration(false);
    m.use_user_calibration(true);
    return true;
}

void MonochromatorPresenter::_reportUserCalibration(bool in_use) {
    user_calibration_in_use = in_use;
    Q_EMIT user_cal_signal(in_use);
}
