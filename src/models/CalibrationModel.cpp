#include "CalibrationModel.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "LoggingFunctions.h"

Q_LOGGING_CATEGORY(lcCalibrationModel, "src.models.CalibrationModel")

namespace {

QList<double> sampleWavelengths(double wave_min, double wave_max) {
    QList<double> samples;
    if (!std::isfinite(wave_min) || !std::isfinite(wave_max) || wave_max <= wave_min) {
        return samples;
    }
    // Each sample from the start, not by summing steps, so 1099 is exactly 1099.
    const auto count = static_cast<qsizetype>(std::ceil(wave_max - wave_min));
    samples.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        samples.append(wave_min + static_cast<double>(i));
    }
    return samples;
}

double evaluate(const CalibrationEquation& e, double x) {
    return ((e.cubic().toDouble() * x + e.quadratic().toDouble()) * x + e.linear().toDouble()) * x +
           e.constant().toDouble();
}

// Least squares through an SVD of the column-scaled Vandermonde matrix: without the scaling
// the columns of x³ (~1e9) and 1 differ by nine orders of magnitude and the small singular
// values drown. Singular values below n·ε·σ_max count as zero, which gives the minimum-norm
// solution for a degenerate set. Returns the coefficients highest power first.
Eigen::VectorXd solveScaledVandermonde(const QList<CalibrationFitPoint>& points, int degree) {
    const auto n = static_cast<Eigen::Index>(points.size());
    const Eigen::Index columns = degree + 1;
    Eigen::MatrixXd a(n, columns);
    Eigen::VectorXd b(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const CalibrationPosition& p = points[static_cast<qsizetype>(i)].data;
        double power = 1.0;
        for (Eigen::Index j = columns - 1; j >= 0; --j) {
            a(i, j) = power;
            power *= p.wavelength;
        }
        b(i) = static_cast<double>(p.position);
    }
    const Eigen::RowVectorXd norms = a.colwise().norm();
    a.array().rowwise() /= norms.array();

    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd& sigma = svd.singularValues();
    const double cutoff =
        static_cast<double>(n) * std::numeric_limits<double>::epsilon() * sigma.maxCoeff();
    Eigen::VectorXd projected = svd.matrixU().transpose() * b;
    for (Eigen::Index k = 0; k < sigma.size(); ++k) {
        projected(k) = sigma(k) >= cutoff ? projected(k) / sigma(k) : 0.0;
    }
    const Eigen::VectorXd scaled = svd.matrixV() * projected;
    return scaled.array() / norms.transpose().array();
}

FitQuality measureFit(const QList<CalibrationFitPoint>& points, const CalibrationEquation& e,
                      int degree) {
    FitQuality quality;
    quality.degree = degree;
    quality.points_used = static_cast<int>(points.size());
    double sum_of_squares = 0.0;
    double worst = -1.0;
    for (const CalibrationFitPoint& point : points) {
        const double residual = std::fabs(static_cast<double>(point.data.position) -
                                          evaluate(e, point.data.wavelength));
        sum_of_squares += residual * residual;
        if (residual > worst) {
            worst = residual;
            quality.max_residual = residual;
            quality.worst_set_wavelength = point.set_wavelength;
            quality.worst_measured_wavelength = point.data.wavelength;
        }
    }
    quality.rms_residual = std::sqrt(sum_of_squares / static_cast<double>(points.size()));
    return quality;
}

}  // namespace

std::optional<CalibrationFit> fitCalibrationPoints(QList<CalibrationFitPoint> points) {
    // A measured wavelength of 0 marks a row the user has not measured yet; negative or
    // non-finite values cannot be wavelengths either.
    points.removeIf([](const CalibrationFitPoint& p) {
        return !(std::isfinite(p.data.wavelength) && p.data.wavelength > 0.0);
    });
    std::stable_sort(points.begin(), points.end(),
                     [](const CalibrationFitPoint& a, const CalibrationFitPoint& b) {
                         return a.data.wavelength < b.data.wavelength;
                     });
    if (points.size() < 2) {
        return std::nullopt;
    }
    const int degree = static_cast<int>(std::min<qsizetype>(3, points.size() - 1));
    const Eigen::VectorXd c = solveScaledVandermonde(points, degree);

    // The instrument must receive the unused higher terms as a whole "0".
    std::array<Number, 4> coefficients{Number(0), Number(0), Number(0), Number(0)};
    for (int k = 0; k <= degree; ++k) {
        coefficients[static_cast<size_t>(3 - degree + k)] = Number(c(k));
    }
    const CalibrationEquation equation(coefficients[0], coefficients[1], coefficients[2],
                                       coefficients[3]);
    return CalibrationFit{equation, measureFit(points, equation, degree)};
}

SpectralCalibration::SpectralCalibration(double wave_min, double wave_max, QObject* parent)
    : QObject(parent), x_fit_data_(sampleWavelengths(wave_min, wave_max)) {}

void SpectralCalibration::addData(double set_wavelength, const CalibrationPosition& data) {
    measured_data_.insert_or_assign(set_wavelength, data);
    calculateFit();
}

void SpectralCalibration::addDataPoints(
    const QList<std::pair<double, CalibrationPosition>>& points) {
    for (const auto& [set_wavelength, data] : points) {
        measured_data_.insert_or_assign(set_wavelength, data);
    }
    calculateFit();
}

void SpectralCalibration::removeData(double set_wavelength) {
    if (measured_data_.erase(set_wavelength) == 0) {
        return;
    }
    calculateFit();
}

void SpectralCalibration::calculateFit() {
    QList<CalibrationFitPoint> points;
    points.reserve(static_cast<qsizetype>(measured_data_.size()));
    for (const auto& [set_wavelength, data] : measured_data_) {
        points.append({set_wavelength, data});
    }
    const std::optional<CalibrationFit> fit = fitCalibrationPoints(std::move(points));
    if (!fit) {
        equation_.reset();
        fit_quality_.reset();
        _generateFitData(std::nullopt);
        return;
    }
    equation_ = fit->equation;
    fit_quality_ = fit->quality;
    log_message(lcCalibrationModel(),
                QStringLiteral("Calibration coefficients: ") + equation_->toString());
    _generateFitData(equation_);
}

void SpectralCalibration::_generateFitData(const std::optional<CalibrationEquation>& equation) {
    if (!equation) {
        Q_EMIT fit_data_signal({QList<double>(), QList<double>()});
        return;
    }
    QList<double> positions;
    positions.reserve(x_fit_data_.size());
    for (const double x : x_fit_data_) {
        positions.append(evaluate(*equation, x));
    }
    Q_EMIT fit_data_signal({x_fit_data_, positions});
}
