#pragma once

#include <QColor>
#include <QHashFunctions>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <array>
#include <optional>

#include <TarvexSerial/NumberText.h>

// Converts wavelengths in nm to grating positions in motor steps:
// position = cubic·λ³ + quadratic·λ² + linear·λ + constant. Coefficients keep whether they are
// whole numbers, because a fitted line fills the higher terms with a whole 0 that the
// instrument must receive as "0", not "0.0".
class CalibrationEquation {
public:
    constexpr CalibrationEquation() = default;
    constexpr CalibrationEquation(Number cubic, Number quadratic, Number linear, Number constant)
        : cubic_(cubic), quadratic_(quadratic), linear_(linear), constant_(constant) {}

    [[nodiscard]] constexpr Number cubic() const { return cubic_; }
    [[nodiscard]] constexpr Number quadratic() const { return quadratic_; }
    [[nodiscard]] constexpr Number linear() const { return linear_; }
    [[nodiscard]] constexpr Number constant() const { return constant_; }

    // "{cubic}x^3 + {quadratic}x^2 + {linear}x + {constant}"
    [[nodiscard]] QString toString() const;
    [[nodiscard]] QVariantMap asDict() const;
    // Highest power first, the order polynomial evaluation takes.
    [[nodiscard]] std::array<Number, 4> asTuple() const {
        return {cubic_, quadratic_, linear_, constant_};
    }
    // Evaluated left to right in double precision and truncated toward zero.
    [[nodiscard]] long long positionFromWavelength(double wavelength) const;

    friend constexpr bool operator==(const CalibrationEquation&,
                                     const CalibrationEquation&) = default;

private:
    Number cubic_{0.0};
    Number quadratic_{0.0};
    Number linear_{0.0};
    Number constant_{0.0};
};

[[nodiscard]] inline size_t qHash(const CalibrationEquation& e, size_t seed = 0) {
    return qHashMulti(seed, e.cubic(), e.quadratic(), e.linear(), e.constant());
}

// One measured calibration point.
struct CalibrationPosition {
    long long position = 0;
    double wavelength = 0.0;

    [[nodiscard]] QVariantMap asDict() const;
    [[nodiscard]] std::pair<long long, double> asTuple() const { return {position, wavelength}; }
    friend bool operator==(const CalibrationPosition&, const CalibrationPosition&) = default;
};

// Settings of one scan; `end` is exclusive and already widened by the scan tool bar.
struct WavelengthScan {
    double start = 0.0;
    double end = 0.0;
    double step = 0.0;
    double delay = 0.0;
    friend bool operator==(const WavelengthScan&, const WavelengthScan&) = default;
};

// A new output wavelength (0 is the zeroth order) with its display colour and, when the
// producer read it, the grating position.
struct WavelengthInfo {
    WavelengthInfo() = default;
    WavelengthInfo(double wavelength, QColor colour, std::optional<long long> position = {})
        : wavelength(wavelength), colour(colour), position(position) {}

    double wavelength = 0.0;
    QColor colour;
    std::optional<long long> position;
};

Q_DECLARE_METATYPE(CalibrationEquation)
Q_DECLARE_METATYPE(CalibrationPosition)
Q_DECLARE_METATYPE(WavelengthScan)
Q_DECLARE_METATYPE(WavelengthInfo)

// Registers the records for queued signals; safe to call more than once.
void registerDataModelTypes();
