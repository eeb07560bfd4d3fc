#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QObject>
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

    friend bool operator==(const FitQuality&, const FitQuality&) = default;
};

// One point as the fit sees it: the grating position the instrument took for a set wavelength
// and the wavelength measured at the output. Only the measured wavelength enters the fit.
struct CalibrationFitPoint {
    std::optional<double> set_wavelength;
    CalibrationPosition data;
};

struct CalibrationFit {
    CalibrationEquation equation;
    FitQuality quality;
};

// Least-squares polynomial of grating position against measured wavelength, of degree
// min(3, n - 1) over the n points whose measured wavelength is a finite number above 0. Absent
// for fewer than two such points. A degenerate set (two points at one measured wavelength)
// still gives the minimum-norm coefficients. Higher powers than the degree are whole zeros.
[[nodiscard]] std::optional<CalibrationFit> fitCalibrationPoints(QList<CalibrationFitPoint> points);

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
    // Absent while fewer than two points carry a measured wavelength above 0.
    [[nodiscard]] const std::optional<CalibrationEquation>& equation() const { return equation_; }
    // Present exactly when equation() is.
    [[nodiscard]] const std::optional<FitQuality>& fitQuality() const { return fit_quality_; }
    [[nodiscard]] const QList<double>& xFitData() const { return x_fit_data_; }

Q_SIGNALS:
    // [sample wavelengths, fitted positions], both empty without an equation.
    void fit_data_signal(const QList<QList<double>>& fit_data);

private:
    void _generateFitData(const std::optional<CalibrationEquation>& equation);

    std::map<double, CalibrationPosition> measured_data_;
    std::optional<CalibrationEquation> equation_;
    std::optional<FitQuality> fit_quality_;
    const QList<double> x_fit_data_;
};
