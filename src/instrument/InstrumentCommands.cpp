// The instrument service's commands: what each request sends and what it reads back into the
// snapshot, and the console's calibration operations on the calling thread.
#include <QDateTime>
#include <cmath>

#include <TarvexSerial/Errors.h>

#include "Defaults.h"
#include "InstrumentService.h"
#include "LocalTimeStamps.h"
#include "LoggingFunctions.h"
#include "Monochromator.h"
#include "UtilityFunctions.h"
#include "WavelengthScanRun.h"

namespace {

// The detector gave no reading at a step; the scan ends there with this message.
struct DetectorFailure {
    QString message;
};

// The zeroth order (0) or a wavelength the output gives.
bool isOutputWavelength(double wavelength) {
    return wavelength == 0.0 ||
           (wavelength >= Defaults::MIN_WAVELENGTH && wavelength <= Defaults::MAX_WAVELENGTH);
}

QString notFinite(const CalibrationEquation& equation) {
    for (const Number& coefficient : equation.asTuple()) {
        if (!std::isfinite(coefficient.toDouble())) {
            // The instrument would take "nan" as a coefficient, or refuse it half-way through
            // the four.
            return QStringLiteral(
                       "The calibration %1 holds a coefficient that is not a finite "
                       "number; nothing was written.")
                .arg(equation.toString());
        }
    }
    return {};
}

// Makes the instrument take up newly written user values; sends nothing while the user
// calibration is off. Returns whether the user calibration is in use. Inside a session.
bool takeUpUserValues(TarvexMonochromator& m) {
    if (!m.use_user_calibration()) {
        return false;
    }
    m.use_user_calibration(false);
    m.use_user_calibration(true);
    return true;
}

}  // namespace

// ---- requests ----

Acceptance InstrumentService::setWavelength(Number wavelength) {
    const double value = wavelength.toDouble();
    if (!std::isfinite(value) || !isOutputWavelength(value)) {
        return Acceptance::no(
            QStringLiteral("%1 nm is no wavelength the output gives: 0 (the zeroth order) or "
                           "%2–%3 nm.")
                .arg(wavelength.text())
                .arg(Defaults::MIN_WAVELENGTH)
                .arg(Defaults::MAX_WAVELENGTH));
    }
    const quint64 selection = currentSelection();
    Acceptance accepted =
        runCommand(QStringLiteral("_setOutputWavelength"), [this, selection, wavelength](auto& m) {
            setOutputWavelengthBody(m, selection, wavelength);
        });
    if (accepted) {
        rememberWavelength(wavelength);
    }
    return accepted;
}

Acceptance InstrumentService::goToPosition(long long position) {
    const quint64 selection = currentSelection();
    return runCommand(QStringLiteral("_goToPosition"), [this, selection, position](auto& m) {
        goToPositionBody(m, selection, position);
    });
}

Acceptance InstrumentService::move(long long steps) {
    const quint64 selection = currentSelection();
    return runCommand(QStringLiteral("_moveMonochromatorSteps"),
                      [this, selection, steps](auto& m) { moveBody(m, selection, steps); });
}

Acceptance InstrumentService::setOutput(bool on) {
    const quint64 selection = currentSelection();
    Acceptance accepted = Acceptance::no({});
    if (on) {
        const std::optional<Number> remembered = rememberedWavelength();
        accepted = remembered ? runCommand(QStringLiteral("_setOutputWavelength"),
                                           [this, selection, value = *remembered](auto& m) {
                                               setOutputWavelengthBody(m, selection, value);
                                           })
                              : Acceptance::no(QStringLiteral(
                                    "There is no wavelength to go back to; set one first."));
    } else {
        accepted = runCommand(QStringLiteral("_goToPosition"),
                              [this, selection](auto& m) { parkBody(m, selection); });
    }
    return accepted;
}

Acceptance InstrumentService::home() {
    const quint64 selection = currentSelection();
    return runCommand(QStringLiteral("_goHome"),
                      [this, selection](auto& m) { homeBody(m, selection); });
}

Acceptance InstrumentService::startScan(const WavelengthScan& scan,
                                        std::shared_ptr<ScanDetector> detector) {
    ScanRecord record;
    const InstrumentSnapshot now = snapshot();
    record.instrument = {now.identity.product, now.identity.serial, now.identity.firmware,
                         now.identity.port};
    record.user_calibration = now.user_calibration;
    record.scan = scan;
    const quint64 selection = currentSelection();
    return runCommand(QStringLiteral("_wavelengthScan"),
                      [this, selection, scan, record, detector](auto& m) {
                          scanBody(m, selection, scan, record, detector);
                      });
}

Acceptance InstrumentService::useUserCalibration(bool use) {
    const quint64 selection = currentSelection();
    return runCommand(QStringLiteral("useUserCalibration"), [this, selection, use](auto& m) {
        calibrationBody(m, selection,
                        [use](TarvexMonochromator& d) { d.use_user_calibration(use); });
    });
}

Acceptance InstrumentService::writeEquation(const CalibrationEquation& equation) {
    if (const QString why = notFinite(equation); !why.isEmpty()) {
        return Acceptance::no(why);
    }
    const quint64 selection = currentSelection();
    return runCommand(QStringLiteral("writeEquation"), [this, selection, equation](auto& m) {
        calibrationBody(m, selection, [equation](TarvexMonochromator& d) {
            d.setUserEquation(equation);
            takeUpUserValues(d);
        });
    });
}

Acceptance InstrumentService::writeZeroOrderSteps(long long position) {
    const quint64 selection = currentSelection();
    return runCommand(QStringLiteral("writeZeroOrderSteps"), [this, selection, position](auto& m) {
        calibrationBody(m, selection, [position](TarvexMonochromator& d) {
            d.zeroth_order(Number(position));
            takeUpUserValues(d);
        });
    });
}

// ---- bodies, on a pool thread ----

void InstrumentService::setOutputWavelengthBody(TarvexMonochromator& m, quint64 selection,
                                                Number value) {
    log_message(log(), QStringLiteral("Setting wavelength: %1").arg(value.text()));
    try {
        m.wavelength(value);
    } catch (const ValueError&) {
        showWhereItIs(m, selection);
        throw;
    }
    const long long position = m.position();
    update(selection, [&](InstrumentSnapshot& s) {
        s.wavelength = value.toDouble();
        s.position = position;
        s.output_on = true;
    });
    // The report the user waits for goes first: a listener on another thread is woken by the
    // first event queued to it, and should find this one there.
    Q_EMIT wavelength_signal(
        WavelengthInfo(value.toDouble(), wavelength_to_rgb(value.toDouble()), position));
    Q_EMIT output_signal(true);
}

void InstrumentService::goToPositionBody(TarvexMonochromator& m, quint64 selection,
                                         long long target) {
    try {
        m.position(static_cast<double>(target));
    } catch (const ValueError&) {
        showWhereItIs(m, selection);
        throw;
    }
    readAfterMotion(m, selection);
}

void InstrumentService::moveBody(TarvexMonochromator& m, quint64 selection, long long steps) {
    try {
        m.move(static_cast<double>(steps));
    } catch (const ValueError&) {
        showWhereItIs(m, selection);
        throw;
    }
    readAfterMotion(m, selection);
}

void InstrumentService::readAfterMotion(TarvexMonochromator& m, quint64 selection) {
    // The wavelength there, for the snapshot (the console's display shows one only after a
    // wavelength request), read before the position so that the position is the last word.
    std::optional<double> wavelength;
    try {
        const double reading = m.wavelength();
        if (isOutputWavelength(reading)) {
            wavelength = reading;
        }
    } catch (const CommandError&) {
        // None the instrument can say: unknown.
    }
    const long long position = m.position();
    update(selection, [&](InstrumentSnapshot& s) {
        s.position = position;
        s.output_on = position != Defaults::OFF_POSITION;
        s.wavelength = s.output_on.value() ? wavelength : std::nullopt;
    });
    Q_EMIT position_signal(position);
}

void InstrumentService::parkBody(TarvexMonochromator& m, quint64 selection) {
    try {
        m.position(static_cast<double>(Defaults::OFF_POSITION));
    } catch (const ValueError&) {
        showWhereItIs(m, selection);
        throw;
    }
    const long long position = m.position();
    update(selection, [&](InstrumentSnapshot& s) { s.position = position; });
    Q_EMIT position_signal(position);
    if (position != Defaults::OFF_POSITION) {
        // Answered, yet not there: the light may still be on.
        showWhereItIs(m, selection);
        throw CommandError(QStringLiteral("The monochromator did not reach the off position "
                                          "%1 (it is at %2); the light output may still be on.")
                               .arg(Defaults::OFF_POSITION)
                               .arg(position));
    }
    update(selection, [](InstrumentSnapshot& s) {
        s.output_on = false;
        s.wavelength.reset();
    });
    Q_EMIT output_signal(false);
    Q_EMIT reset_signal();
}

void InstrumentService::homeBody(TarvexMonochromator& m, quint64 selection) {
    log_message(log(), QStringLiteral("Homing"));
    m.goHome();
    if (stop_.load()) {
        // Stopped waiting: the instrument goes on homing and answers nothing until it is done,
        // so where the grating will stand is unknown until the next command reads it.
        update(selection, [](InstrumentSnapshot& s) {
            s.position.reset();
            s.wavelength.reset();
        });
        Q_EMIT reset_signal();
        return;
    }
    showWhereItIs(m, selection);
}

void InstrumentService::showWhereItIs(TarvexMonochromator& m, quint64 selection) noexcept {
    // After a refusal the refusal is what the user is told about; a read-back that fails as
    // well only means the display cannot say where the grating is.
    try {
        const long long position = m.position();
        update(selection, [&](InstrumentSnapshot& s) { s.position = position; });
        Q_EMIT position_signal(position);
        if (position == Defaults::OFF_POSITION) {
            update(selection, [](InstrumentSnapshot& s) {
                s.output_on = false;
                s.wavelength.reset();
            });
            Q_EMIT output_signal(false);
            Q_EMIT reset_signal();
            return;
        }
        const double reading = m.wavelength();
        const bool shown = isOutputWavelength(reading);
        update(selection, [&](InstrumentSnapshot& s) {
            s.output_on = true;
            s.wavelength = shown ? std::optional(reading) : std::nullopt;
        });
        Q_EMIT output_signal(true);
        if (shown) {
            Q_EMIT wavelength_signal(WavelengthInfo(reading, wavelength_to_rgb(reading), position));
        } else {
            Q_EMIT reset_signal();
        }
    } catch (...) {
        update(selection, [](InstrumentSnapshot& s) { s.wavelength.reset(); });
        Q_EMIT reset_signal();
    }
}

void InstrumentService::scanBody(TarvexMonochromator& m, quint64 selection,
                                 const WavelengthScan& scan, ScanRecord record,
                                 const std::shared_ptr<ScanDetector>& detector) {
    const long long count = scanStepCount(scan);
    record.started = QDateTime::currentDateTime();
    LocalTimeStamps stamps;
    // Every way out hands the record on, a failure included (the outcome reports the failure).
    // The detector's name and unit are those it knows at the end: an attribute's come with its
    // first reading.
    const auto finish = [this, &record, &detector](ScanEnding ending, const QString& message = {}) {
        if (detector) {
            record.detector = detector->setting();
        }
        record.ending = ending;
        record.ending_message = message;
        Q_EMIT scan_record_signal(record);
    };
    const auto reached = [&](const WavelengthInfo& info) {
        ScanPoint point{stamps.now(), info.wavelength, std::nullopt};
        update(selection, [&](InstrumentSnapshot& s) {
            s.wavelength = info.wavelength;
            s.output_on = true;
        });
        Q_EMIT wavelength_signal(info);
        const long long step = record.points.size() + 1;
        if (detector) {
            const DetectorReading reading = detector->read(info.wavelength, step, stop_);
            if (stop_.load()) {
                // The scan ends as stopped before its next step; a reading cut short is none.
                return;
            }
            if (!reading.ok()) {
                throw DetectorFailure{QStringLiteral("step %1 at %2 nm: %3")
                                          .arg(step)
                                          .arg(info.wavelength, 0, 'f', 1)
                                          .arg(reading.failure)};
            }
            point.signal = reading.value;
        }
        record.points.append(point);
        Q_EMIT scan_point_signal(point);
        Q_EMIT scan_progress_signal(step, count);
    };
    try {
        const ScanEnd ended = runWavelengthScan(
            m, scan, stop_, [this](double wavelength) { rememberWavelength(Number(wavelength)); },
            reached);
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
    } catch (const DetectorFailure& failure) {
        log_message(log(),
                    QStringLiteral("Scan ended, the detector failed at %1").arg(failure.message));
        finish(ScanEnding::DetectorFailed, failure.message);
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
    // The scan reads no position on its way, and the console wants no exchange after it.
    update(selection, [](InstrumentSnapshot& s) { s.position.reset(); });
}

bool InstrumentService::takeUpAndRefresh(TarvexMonochromator& m, quint64 selection) {
    const bool in_use = takeUpUserValues(m);
    if (options_.read_calibration_details) {
        readCalibration(m, selection);
    }
    return in_use;
}

void InstrumentService::calibrationBody(TarvexMonochromator& m, quint64 selection,
                                        const std::function<void(TarvexMonochromator&)>& write) {
    bool in_use = false;
    {
        const auto session = m.exclusive();
        write(m);
        in_use = m.use_user_calibration();
    }
    reportUserCalibration(selection, in_use);
    if (options_.read_calibration_details) {
        readCalibration(m, selection);
    }
}

void InstrumentService::reportUserCalibration(quint64 selection, bool in_use) {
    update(selection, [in_use](InstrumentSnapshot& s) { s.user_calibration = in_use; });
    Q_EMIT user_calibration_signal(in_use);
}

// ---- connection reads ----

void InstrumentService::readOutputState(TarvexMonochromator& m, quint64 selection) {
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
    update(selection, [&](InstrumentSnapshot& s) { s.position = position; });
    if (position == Defaults::OFF_POSITION) {
        // Switched off before: the grating parks where the light cannot get out, and the
        // wavelength it reads there is none the output gives.
        update(selection, [](InstrumentSnapshot& s) { s.output_on = false; });
        Q_EMIT reset_signal();
        Q_EMIT output_signal(false);
        return;
    }
    update(selection, [](InstrumentSnapshot& s) { s.output_on = true; });
    Q_EMIT output_signal(true);
    if (!isOutputWavelength(reading)) {
        Q_EMIT reset_signal();
        return;
    }
    rememberWavelength(Number(reading));
    update(selection, [&](InstrumentSnapshot& s) { s.wavelength = reading; });
    Q_EMIT wavelength_signal(WavelengthInfo(reading, wavelength_to_rgb(reading)));
    // After the reading, which carries none (a calibration row must not come of it): the
    // zeroth-order window shows where the grating stands from the start.
    if (position.has_value()) {
        Q_EMIT position_signal(*position);
    }
}

// ---- the console's calibration operations, on the calling thread ----

void InstrumentService::reportingLoss(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const ConnectionError& e) {
        const quint64 selection = currentSelection();
        enterFault(selection, QStringLiteral("%1: %2").arg(snapshot().identity.port, e.message()),
                   true);
        Q_EMIT connection_lost_signal();
        throw;
    }
}

void InstrumentService::writeEquationNow(const CalibrationEquation& equation) {
    const Driver driver = selectedDriver();
    if (!driver) {
        return;
    }
    if (const QString why = notFinite(equation); !why.isEmpty()) {
        Q_EMIT warning_signal(why);
        return;
    }
    const quint64 selection = currentSelection();
    reportingLoss([&] {
        {
            const auto session = driver->exclusive();
            driver->setUserEquation(equation);
        }
        // Emitted with the instrument free: the calibration window answers with a modal
        // message, and a running command must not stand still until the user has closed it.
        Q_EMIT equation_written_signal();
        bool in_use = false;
        {
            const auto session = driver->exclusive();
            in_use = takeUpAndRefresh(*driver, selection);
        }
        reportUserCalibration(selection, in_use);
    });
}

void InstrumentService::useUserCalibrationNow(bool use) {
    const Driver driver = selectedDriver();
    if (!driver) {
        return;
    }
    const quint64 selection = currentSelection();
    // Unknown should the set fail.
    update(selection, [](InstrumentSnapshot& s) { s.user_calibration.reset(); });
    try {
        reportingLoss([&] { driver->use_user_calibration(use); });
    } catch (...) {
        // The menu's tick has already moved with the click: put it where the instrument
        // stands, if the instrument still says, before the failure goes on.
        try {
            reportUserCalibration(selection, driver->use_user_calibration());
        } catch (...) {
        }
        throw;
    }
    if (options_.read_calibration_details) {
        reportingLoss([&] { readCalibration(*driver, selection); });
    }
    reportUserCalibration(selection, use);
}

void InstrumentService::resetEquationNow() {
    const Driver driver = selectedDriver();
    if (!driver) {
        return;
    }
    const quint64 selection = currentSelection();
    bool in_use = false;
    reportingLoss([&] {
        const auto session = driver->exclusive();
        driver->setUserEquation(driver->getFactoryEquation());
        in_use = takeUpAndRefresh(*driver, selection);
    });
    reportUserCalibration(selection, in_use);
}

void InstrumentService::storeZeroOrderNow() {
    const Driver driver = selectedDriver();
    if (!driver) {
        return;
    }
    const quint64 selection = currentSelection();
    reportingLoss([&] {
        long long stored = 0;
        {
            // Read and stored without a move in between: what the grating stands at, whatever
            // the window's entry shows.
            const auto session = driver->exclusive();
            stored = driver->position();
            driver->zeroth_order(Number(stored));
        }
        update(selection, [&](InstrumentSnapshot& s) { s.position = stored; });
        Q_EMIT position_signal(stored);
        // As for the spectral calibration: the window's modal message must not hold up a
        // command.
        Q_EMIT zero_order_written_signal();
        bool in_use = false;
        {
            const auto session = driver->exclusive();
            in_use = takeUpAndRefresh(*driver, selection);
        }
        reportUserCalibration(selection, in_use);
    });
}

void InstrumentService::resetZeroOrderNow() {
    const Driver driver = selectedDriver();
    if (!driver) {
        return;
    }
    const quint64 selection = currentSelection();
    bool in_use = false;
    reportingLoss([&] {
        const auto session = driver->exclusive();
        driver->zeroth_order(Number(driver->factory_zero_order()));
        in_use = takeUpAndRefresh(*driver, selection);
    });
    reportUserCalibration(selection, in_use);
}
