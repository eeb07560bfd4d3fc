/*
 * Turns typed spin-box text into numbers. strip_affixes cuts the box's prefix and suffix,
 * parse_whole or parse_decimal match the rest against a fixed pattern and convert it without the
 * locale, and decimals_typed counts the digits after the point. Each parser returns no value only
 * for text its pattern rejects, so a caller can tell text that is not a number from a number that
 * is merely out of range.
 */
#include "SpinBoxNumber.h"

#include <QRegularExpression>
#include <charconv>
#include <limits>
#include <system_error>

namespace spin_box_number {

QStringView strip_affixes(QStringView text, QStringView prefix, QStringView suffix) {
    // The suffix comes off only after the prefix has matched; text without the prefix is returned
    // whole, suffix included.
    if (!text.startsWith(prefix)) {
        return text;
    }
    text = text.sliced(prefix.size());
    if (text.endsWith(suffix)) {
        text.chop(suffix.size());
    }
    return text;
}

std::optional<long long> parse_whole(QStringView text) {
    // Static, so the pattern is compiled once; the anchors and \s* reject anything but one signed
    // run of digits.
    static const QRegularExpression whole(QStringLiteral(R"(^\s*([+-]?)(\d+)\s*$)"));
    const QRegularExpressionMatch match = whole.match(text.toString());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const bool negative = match.capturedView(1) == u"-";
    bool ok = false;
    const qulonglong magnitude = match.capturedView(2).toULongLong(&ok);
    constexpr auto largest = std::numeric_limits<long long>::max();
    // Digit runs too long for qulonglong fail toULongLong and land here too;
    // "-99999999999999999999" gives minus the largest long long, not its lowest value.
    if (!ok || magnitude > static_cast<qulonglong>(largest)) {
        return negative ? -largest : largest;
    }
    const auto value = static_cast<long long>(magnitude);
    return negative ? -value : value;
}

std::optional<double> parse_decimal(QStringView text) {
    static const QRegularExpression decimal(
        QStringLiteral(R"(^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)\s*$)"));
    const QRegularExpressionMatch match = decimal.match(text.toString());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // from_chars ignores the process locale, which Qt sets from the environment.
    const QByteArray number = match.capturedView(1).toLatin1();
    const char* first = number.constData();
    const char* last = first + number.size();
    // The match guarantees at least one character here. The sign is taken off by hand because
    // from_chars accepts a leading minus but never a plus.
    const bool negative = *first == '-';
    if (*first == '+' || negative) {
        ++first;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) {
        // Still a number: a huge one lies beyond any bound, a tiny one is as good as zero.
        const bool tiny = number.contains("e-") || number.contains("E-");
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

int decimals_typed(QStringView text) {
    const QStringView trimmed = text.trimmed();
    // "12.50" gives 2, "7" gives 0, "3." gives 0; trimming first keeps trailing blanks out of the
    // count, as in "-0.125  " giving 3.
    const qsizetype point = trimmed.lastIndexOf(u'.');
    return point < 0 ? 0 : static_cast<int>(trimmed.size() - point - 1);
}

}  // namespace spin_box_number
