#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <map>
#include <optional>
#include <utility>

#include "data_models.h"

Q_DECLARE_LOGGING_CATEGORY(lcCalibrationModel)

// How well a fitted equation follows the points it was fitted to, in motor steps. The user
// judges a calibration by it before writing it into the instrument.
struct FitQuality {
    int degree = 0;       // 1, 2 or 3
    int points_used = 0;  // points with a measured wavelength above 0
    double rms_residual = 0.0;
    double max_residual = 0.0;  // largest |position - fitted position|
    // The point with the largest residual. A point read from a file may have no set wavelength.
    std::optional<double> worst_set_wavelength;
    double worst_measured_wavelength = 0.0;

    // As many points as coefficients: the curve passes through every point whatever their
    // errors, so the residuals say nothing about the calibration.
    [[nodiscard]] bool exact() const { return points_used == degree + 1; }

    friend bool operator==(const FitQuality&, const FitQuality&) = default;
};

// A measured wavelength is 0 (the row has not been measured yet) or lies within these bounds,
// in nm. Anything else is a slip of the keyboard (1e308 for 1030.8) that would drive the
// powers of the fit out of the range of a double.
inline constexpr double MIN_MEASURED_WAVELENGTH = 1.0;
inline constexpr double MAX_MEASURED_WAVELENGTH = 5000.0;

// Empty when `nm` may stand as a measured wavelength; otherwise the reason, as a sentence.
[[nodiscard]] QString measuredWavelengthRefusal(double nm);

// One point as the fit sees it: the grating position the instrument took for a set wavelength
// and the wavelength measured at the output. Only the measured wavelength enters the fit.
struct CalibrationFitPoint {
    std::optional<double> set_wavelength;
    CalibrationPosition data;
};

struct CalibrationFit {
    CalibrationEquation equation;
    FitQuality quality;
    // Empty when the equation may be written into the instrument. Otherwise why it must not be:
    // the fitted position does not rise with the wavelength everywhere between 260 and 1100 nm,
    // so the instrument would send two wavelengths to one position.
    QString problem;
};

// Empty when the position the equation gives rises with the wavelength everywhere from 260 to
// 1100 nm; otherwise where it first stops rising, as the problem text of CalibrationFit.
[[nodiscard]] QString risingProblem(const CalibrationEquation& equation);

// What the points give: a fit, or the reason why two or more usable points give none.
struct CalibrationFitOutcome {
    std::optional<CalibrationFit> fit;
    // Empty with a fit, and with fewer than two usable points (the ordinary state of a run that
    // has only begun); otherwise names the points at fault.
    QString refusal;
};

// Least-squares polynomial of grating position against measured wavelength, of degree
// min(3, n - 1) over the n points whose measured wavelength is a finite number above 0. No fit
// for fewer than two such points. Refused, rather than given an arbitrary minimum-norm
// solution, when two of them share a measured wavelength, and refused when a coefficient, a
// fitted position over 260 to 1100 nm or the residuals are not finite numbers. Higher powers
// than the degree are whole zeros.
[[nodiscard]] CalibrationFitOutcome fitCalibrationPoints(QList<CalibrationFitPoint> points);

// The points of one spectral calibration run, keyed by the wavelength the instrument was set
// to, and the equation fitted to them. Every change refits and emits the sampled fit curve
// once. User-interface thread only.
class SpectralCalibration : public QObject {
    Q_OBJECT

public:
    // The curve is sampled at wave_min, wave_min + 1, ... while below wave_max.
    SpectralCalibration(double wave_min, double wave_max, QObject* parent = nullptr);

    // Stores `data` under `set_wavelength`, replacing an earlier point there, and refits.
    void addData(double set_wavelength, const CalibrationPosition& data);
    // As addData for each point in turn, but with one refit at the end (file import).
    void addDataPoints(const QList<std::pair<double, CalibrationPosition>>& points);
    // Removes the point and refits; a key that holds no point changes nothing and emits nothing.
    void removeData(double set_wavelength);
    void calculateFit();

    [[nodiscard]] const std::map<double, CalibrationPosition>& measuredData() const {
        return measured_data_;
    }
    // Absent while fewer than two points carry a measured wavelength above 0, and while the
    // points are refused as a fit (refusal() says why). Present for a fit that must not be
    // written as well: check problem() before writing it.
    [[nodiscard]] const std::optional<CalibrationEquation>& equation() const { return equation_; }
    // Present exactly when equation() is.
    [[nodiscard]] const std::optional<FitQuality>& fitQuality() const { return fit_quality_; }
    // Why there is no equation although two or more points are usable; empty otherwise.
    [[nodiscard]] const QString& refusal() const { return refusal_; }
    // Why the present equation must not be written; empty for a sound one.
    [[nodiscard]] const QString& problem() const { return problem_; }
    [[nodiscard]] const QList<double>& xFitData() const { return x_fit_data_; }

Q_SIGNALS:
    // [sample wavelengths, fitted positions], both empty without an equation.
    void fit_data_signal(const QList<QList<double>>& fit_data);

private:
    void _generateFitData(const std::optional<CalibrationEquation>& equation);

    std::map<double, CalibrationPosition> measured_data_;
    std::optional<CalibrationEquation> equation_;
    std::optional<FitQuality> fit_quality_;
    QString refusal_;
    QString problem_;
    const QList<double> x_fit_data_;
};
