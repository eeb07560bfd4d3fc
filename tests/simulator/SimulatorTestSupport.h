#pragma once

#include "InstrumentSimulator.h"
#include "PtyClient.h"

#include <QByteArray>
#include <QStringList>
#include <memory>

// Reading replies and driving the simulated instrument over its port, as the tests need it.

// "<word a b>\r\n" -> {"word", "a", "b"}
[[nodiscard]] QStringList words(const QByteArray& reply);
// One exchange that the instrument accepts; false on silence or a rejection.
bool send(const QString& port, QByteArrayView request);
// The first value of the reply to `request`, or an empty string.
[[nodiscard]] QString ask(const InstrumentSimulator& sim, const QByteArray& request);
// ... as a whole number (the lowest long long when it is not one) or a real (NaN).
[[nodiscard]] long long askWhole(const InstrumentSimulator& sim, const QByteArray& request);
[[nodiscard]] double askReal(const InstrumentSimulator& sim, const QByteArray& request);
// Polls as the driver does until the motor reports stillness; false if it never does.
[[nodiscard]] bool waitUntilStill(const InstrumentSimulator& sim);

struct Equation {
    double cubic, quadratic, linear, constant;
    [[nodiscard]] long long positionOf(double nm) const;
};
// The factory calibration as the instrument itself reports it.
[[nodiscard]] Equation factoryEquation(const InstrumentSimulator& sim);
[[nodiscard]] long long factoryZeroOrder(const InstrumentSimulator& sim);

// A simulator whose grating is homed at step 1000 and whose moves end at once.
[[nodiscard]] std::unique_ptr<InstrumentSimulator> readySimulator();

[[nodiscard]] bool isValidUtf8(const QByteArray& bytes);
