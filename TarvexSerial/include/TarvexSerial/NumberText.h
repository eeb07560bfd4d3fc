#pragma once

#include <QHashFunctions>
#include <QString>
#include <variant>

// The instrument reads whole numbers and reals differently: a zeroth-order request must go out
// as "0", a real zero as "0.0". Number keeps which of the two a value is.
class Number {
public:
    constexpr Number() = default;
    constexpr Number(int value) : value_(static_cast<long long>(value)) {}   // NOLINT
    constexpr Number(long value) : value_(static_cast<long long>(value)) {}  // NOLINT
    constexpr Number(long long value) : value_(value) {}                     // NOLINT
    constexpr Number(double value) : value_(value) {}                        // NOLINT

    [[nodiscard]] constexpr bool isWhole() const {
        return std::holds_alternative<long long>(value_);
    }
    [[nodiscard]] constexpr double toDouble() const {
        return isWhole() ? static_cast<double>(std::get<long long>(value_))
                         : std::get<double>(value_);
    }
    // Whole part, truncated toward zero.
    [[nodiscard]] constexpr long long toWhole() const {
        return isWhole() ? std::get<long long>(value_)
                         : static_cast<long long>(std::get<double>(value_));
    }
    [[nodiscard]] QString text() const;

    // Equal when the values are equal, as 0 and 0.0 are.
    friend constexpr bool operator==(const Number& a, const Number& b) {
        if (a.isWhole() && b.isWhole()) {
            return std::get<long long>(a.value_) == std::get<long long>(b.value_);
        }
        return a.toDouble() == b.toDouble();
    }

private:
    std::variant<long long, double> value_{0LL};
};

[[nodiscard]] inline size_t qHash(const Number& n, size_t seed = 0) {
    return ::qHash(n.toDouble(), seed);
}

// Whole numbers in plain decimal.
[[nodiscard]] QString numberText(long long value);
// The shortest text that reads back as the same double: fixed notation with at least one
// decimal when 1e-4 <= |x| < 1e16, otherwise exponent notation such as 1e-05 or 2.5e+16.
[[nodiscard]] QString numberText(double value);
