#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// Reading typed spin-box text as the bounded spin boxes understand it: the box's own prefix and
// suffix come off, and the rest must be a plain number in C-locale notation, whatever the
// user's locale says. Group separators and decimal commas never parse here.
namespace spin_box_number {

// Removes the prefix when the text starts with it and then the suffix when it ends with it.
[[nodiscard]] QStringView strip_affixes(QStringView text, QStringView prefix, QStringView suffix);

// A whole decimal number with an optional sign, blanks around it allowed. Numbers beyond the
// range of long long saturate: they are still numbers, just far out of any box's range.
[[nodiscard]] std::optional<long long> parse_whole(QStringView text);

// A decimal number with an optional sign, "." as the decimal point and an optional exponent,
// blanks around it allowed.
[[nodiscard]] std::optional<double> parse_decimal(QStringView text);

// The count of characters after the last "." of the trimmed text, 0 when it has none.
[[nodiscard]] int decimals_typed(QStringView text);

}  // namespace spin_box_number
