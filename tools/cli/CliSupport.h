#pragma once

#include <QString>
#include <QTextStream>
#include <QVariant>
#include <utility>
#include <vector>

#include "data_models.h"

// What the commands of halvorin-cli share: the usage error and the way results are printed.

// A command line that cannot be run as typed; exit status 2 with the usage after the message.
struct UsageError {
    QString message;
};

// A number as typed: no point and no exponent makes a whole number. Throws UsageError naming
// `what` for anything else.
[[nodiscard]] Number parseNumber(const QString& text, const QString& what);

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
