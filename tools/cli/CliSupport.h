#pragma once

#include <QString>
#include <QTextStream>
#include <QVariant>
#include <utility>
#include <vector>

#include <TarvexSerial/Errors.h>

#include "data_models.h"

// What the commands of halvorin-cli share: the usage error and the way results are printed.

// A command line that cannot be run as typed; exit status 2, with usageErrorText on stderr.
struct UsageError {
    QString message;
};

// What stderr gets for a usage error: the message on one line, then where the usage is, rather
// than the whole usage burying the message.
[[nodiscard]] QString usageErrorText(const QString& message);

// The message of a connection error: its fixed first line, then, when the serial layer said
// why (a missing port, one held by another program, no terminal, no permission), that reason on
// a second line. Both lines start with "halvorin-cli: " and end with a line feed.
[[nodiscard]] QString connectionErrorText(const ConnectionError& error);

// A number as typed: no point and no exponent makes a whole number, which must fit in 64 bits
// (one beyond is refused, never wrapped nor taken as a real). Throws UsageError naming `what`
// for anything else.
[[nodiscard]] Number parseNumber(const QString& text, const QString& what);

// A number of steps (or steps a second) as typed, for the driver's operations that take it as
// a double: parseNumber, then refused when the number would not reach the instrument as typed
// because a double cannot hold it exactly (beyond 2^53), whether typed whole or with a point.
[[nodiscard]] double parseSteps(const QString& text, const QString& what);

// A wavelength in nm as typed: parseNumber, then refused unless it lies within the instrument's
// range (Defaults::MIN_WAVELENGTH to MAX_WAVELENGTH, both included) or, with `zero_order`, is 0,
// the undispersed light. Nothing outside reaches the instrument, as in the console.
[[nodiscard]] double parseWavelength(const QString& text, const QString& what, bool zero_order);

// A whole number as a result value, so that it prints without a point.
[[nodiscard]] QVariant wholeValue(long long value);

// One result, as named values in the order they print.
using Fields = std::vector<std::pair<QString, QVariant>>;

// One result as text, without a line feed at its end: a compact JSON object, or "key: value"
// pieces on lines of their own (or two spaces apart with `one_line`). Values keep whether they
// are whole numbers or reals, so 550.0 prints as 550.0; null prints as "none".
[[nodiscard]] QString resultText(const Fields& fields, bool json, bool one_line = false);

// Writes resultText and a line feed to `out` and flushes it.
void printResult(QTextStream& out, const Fields& fields, bool json, bool one_line = false);
