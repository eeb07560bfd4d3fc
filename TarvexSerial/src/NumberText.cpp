/*
 * Writes Number values as the text the instrument reads. Whole values come out in plain decimal;
 * reals always carry a decimal point or an exponent, so they never read as whole.
 */
#include <TarvexSerial/NumberText.h>

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

QString Number::text() const {
    return isWhole() ? numberText(std::get<long long>(value_))
                     : numberText(std::get<double>(value_));
}

QString numberText(long long value) {
    return QString::number(value);
}

QString numberText(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("nan");
    }
    if (std::isinf(value)) {
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    }
    std::array<char, 64> buffer{};
    const double magnitude = std::fabs(value);
    // Zero stays fixed ("0.0", "-0.0") rather than going to an exponent. 0.00005 lies below 1e-4
    // and comes out as "5e-05"; 1e16 itself is the first value written as "1e+16".
    const bool fixed = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16);
    if (fixed) {
        const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                             std::chars_format::fixed);
        std::string_view digits(buffer.data(), static_cast<size_t>(end - buffer.data()));
        QString text = QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
        // Shortest fixed digits of a whole-valued double such as 3.0 are "3"; the appended ".0"
        // keeps it a real.
        if (digits.find('.') == std::string_view::npos) {
            text += QStringLiteral(".0");
        }
        return text;
    }
    // Shortest round-trip digits in scientific form ("1e-05", "1.5e+20"); to_chars already
    // writes at least two exponent digits with a sign.
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::scientific);
    return QString::fromLatin1(buffer.data(), static_cast<qsizetype>(end - buffer.data()));
}
