/*
 * Turns the calibration equation into text and a map and evaluates it, turns a calibration point
 * into a map, and registers the record types with Qt's meta-type system.
 */
#include "data_models.h"

#include <TarvexSerial/Errors.h>

QString CalibrationEquation::toString() const {
    return QStringLiteral("%1x^3 + %2x^2 + %3x + %4")
        .arg(cubic_.text(), quadratic_.text(), linear_.text(), constant_.text());
}

namespace {
QVariant toVariant(const Number& n) {
    // A whole coefficient stays an integer QVariant, so a fitted line's 0 is kept apart from 0.0.
    return n.isWhole() ? QVariant(n.toWhole()) : QVariant(n.toDouble());
}
}  // namespace

QVariantMap CalibrationEquation::asDict() const {
    return {{QStringLiteral("cubic"), toVariant(cubic_)},
            {QStringLiteral("quadratic"), toVariant(quadratic_)},
            {QStringLiteral("linear"), toVariant(linear_)},
            {QStringLiteral("constant"), toVariant(constant_)}};
}

long long CalibrationEquation::positionFromWavelength(double wavelength) const {
    const double w = wavelength;
    const double sum = cubic_.toDouble() * w * w * w + quadratic_.toDouble() * w * w +
                       linear_.toDouble() * w + constant_.toDouble();
    // The cast truncates toward zero: a sum of 1234.9 gives step 1234, and one of -3.7 gives -3.
    return static_cast<long long>(sum);
}

QVariantMap CalibrationPosition::asDict() const {
    return {{QStringLiteral("position"), position}, {QStringLiteral("wavelength"), wavelength}};
}

void registerDataModelTypes() {
    qRegisterMetaType<CalibrationEquation>();
    qRegisterMetaType<CalibrationPosition>();
    qRegisterMetaType<WavelengthScan>();
    qRegisterMetaType<WavelengthInfo>();
    qRegisterMetaType<ErrorInfo>();
}
