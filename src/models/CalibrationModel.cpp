#include "CalibrationModel.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "Defaults.h"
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
    if (!norms.allFinite() || !b.allFinite()) {
        // A power overflowed: the solver would return whatever the nan in it gives, even
        // finite coefficients; nan tells the caller.
        return Eigen::VectorXd::Constant(columns, std::numeric_limits<double>::quiet_NaN());
    }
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

// For the user's eye: 500 rather than 500.0, 1e+308 rather than three hundred digits.
QString shortText(double value) {
    return QString::number(value, 'g', 12);
}

QString nmText(double nm) {
    return shortText(nm) + QStringLiteral(" nm");
}

// Two usable points at one measured wavelength make the fit's matrix lose rank: the solver
// would still return coefficients, with a slope nobody measured. The points are sorted.
QString sharedWavelengthRefusal(const QList<CalibrationFitPoint>& points) {
    for (qsizetype i = 1; i < points.size(); ++i) {
        const CalibrationFitPoint& a = points[i - 1];
        const CalibrationFitPoint& b = points[i];
        if (a.data.wavelength != b.data.wavelength) {
            continue;
        }
        const QString sets = a.set_wavelength && b.set_wavelength
                                 ? QStringLiteral(" (set wavelengths %1 and %2)")
                                       .arg(shortText(*a.set_wavelength), nmText(*b.set_wavelength))
                                 : QString();
        return QStringLiteral(
                   "Two points have the same measured wavelength, %1%2. A fit needs "
                   "a different measured wavelength for every point: correct or "
                   "delete one of them.")
            .arg(nmText(a.data.wavelength), sets);
    }
    return {};
}

bool finiteOver(const CalibrationEquation& e, double from, double to) {
    for (const Number& c : e.asTuple()) {
        if (!std::isfinite(c.toDouble())) {
            return false;
        }
    }
    return std::isfinite(evaluate(e, from)) && std::isfinite(evaluate(e, to));
}

// The first wavelength in [from, to] at which the fitted position no longer rises, to the
// nearest 0.1 nm; absent when it rises throughout. The slope is a parabola at most, so its
// least value lies at an end or at its vertex.
std::optional<double> firstTurn(const CalibrationEquation& e, double from, double to) {
    const double a = 3.0 * e.cubic().toDouble();
    const double b = 2.0 * e.quadratic().toDouble();
    const double c = e.linear().toDouble();
    const auto slope = [&](double x) { return (a * x + b) * x + c; };
    double least = std::min(slope(from), slope(to));
    std::optional<double> vertex;
    if (a != 0.0) {
        const double x = -b / (2.0 * a);
        if (x > from && x < to) {
            vertex = x;
            least = std::min(least, slope(x));
        }
    }
    if (least > 0.0) {
        return std::nullopt;
    }
    const auto steps = static_cast<int>(std::round((to - from) * 10.0));
    for (int i = 0; i <= steps; ++i) {
        const double x = from + i / 10.0;
        if (slope(x) <= 0.0) {
            return x;
        }
    }
    return vertex.value_or(from);  // a dip narrower than the grid
}

}  // namespace

QString risingProblem(const CalibrationEquation& e) {
    const std::optional<double> turn =
        firstTurn(e, Defaults::MIN_WAVELENGTH, Defaults::MAX_WAVELENGTH);
    if (!turn) {
        return {};
    }
    return QStringLiteral(
               "The fitted position stops rising with the wavelength at %1 nm; it "
               "must rise from %2 to %3 nm. Check the measured wavelengths for a "
               "typing error.")
        .arg(QString::number(*turn, 'f', 1), shortText(Defaults::MIN_WAVELENGTH),
             shortText(Defaults::MAX_WAVELENGTH));
}

QString measuredWavelengthRefusal(double nm) {
    if (nm == 0.0 ||
        (std::isfinite(nm) && nm >= MIN_MEASURED_WAVELENGTH && nm <= MAX_MEASURED_WAVELENGTH)) {
        return {};
    }
    return QStringLiteral(
               "A measured wavelength is 0 (not measured yet) or between %1 and %2 "
               "nm, not %3.")
        .arg(shortText(MIN_MEASURED_WAVELENGTH), shortText(MAX_MEASURED_WAVELENGTH), shortText(nm));
}

CalibrationFitOutcome fitCalibrationPoints(QList<CalibrationFitPoint> points) {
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
        return {};
    }
    if (QString shared = sharedWavelengthRefusal(points); !shared.isEmpty()) {
        return {std::nullopt, std::move(shared)};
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
    // A point far out (1e308 nm) overflows the powers: the solver then returns nan, or finite
    // coefficients whose residuals overflow in turn.
    const FitQuality quality = measureFit(points, equation, degree);
    if (!finiteOver(equation, Defaults::MIN_WAVELENGTH, Defaults::MAX_WAVELENGTH) ||
        !std::isfinite(quality.rms_residual)) {
        return {std::nullopt,
                QStringLiteral("The fit gives coefficients that are not finite numbers. Check "
                               "the measured wavelengths.")};
    }
    return {CalibrationFit{equation, quality, risingProblem(equation)}, {}};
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
    CalibrationFitOutcome outcome = fitCalibrationPoints(std::move(points));
    refusal_ = std::move(outcome.refusal);
    const std::optional<CalibrationFit>& fit = outcome.fit;
    if (!fit) {
        equation_.reset();
        fit_quality_.reset();
        problem_.clear();
        _generateFitData(std::nullopt);
        return;
    }
    equation_ = fit->equation;
    fit_quality_ = fit->quality;
    problem_ = fit->problem;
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
