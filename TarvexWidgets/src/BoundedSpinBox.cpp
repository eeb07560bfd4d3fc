#include "TarvexWidgets/BoundedSpinBox.h"

#include <algorithm>
#include <cmath>

#include "SpinBoxNumber.h"

using spin_box_number::decimals_typed;
using spin_box_number::parse_decimal;
using spin_box_number::parse_whole;
using spin_box_number::strip_affixes;

// Out-of-range numbers are Intermediate, never Invalid, so the keystroke stays; fixup bounds
// them when editing ends. Text that is no plain number is left to Qt's own judgement.
QValidator::State BoundedSpinBox::validate(QString& text, int& pos) const {
    if (const auto number = parse_whole(strip_affixes(text, prefix(), suffix()))) {
        return minimum() <= *number && *number <= maximum() ? QValidator::Acceptable
                                                            : QValidator::Intermediate;
    }
    return QSpinBox::validate(text, pos);
}

// Qt's fixup may only rewrite the text; writing the bounded value's full text back lets Qt's
// own reading of it set the value, with valueChanged as for any other change.
void BoundedSpinBox::fixup(QString& text) const {
    if (const auto number = parse_whole(strip_affixes(text, prefix(), suffix()))) {
        const long long bounded = std::clamp<long long>(*number, minimum(), maximum());
        text = prefix() + textFromValue(static_cast<int>(bounded)) + suffix();
        return;
    }
    // Not a number: nothing is bounded and Qt brings back the previous value.
    QSpinBox::fixup(text);
}

// Reads every text that validate accepts as the same number validate saw, so " 42" or "+42"
// cannot be accepted by one and misread by the other.
int BoundedSpinBox::valueFromText(const QString& text) const {
    if (const auto number = parse_whole(strip_affixes(text, prefix(), suffix()))) {
        return static_cast<int>(std::clamp<long long>(*number, minimum(), maximum()));
    }
    return QSpinBox::valueFromText(text);
}

QValidator::State BoundedDoubleSpinBox::validate(QString& text, int& pos) const {
    const QStringView stripped = strip_affixes(text, prefix(), suffix());
    if (const auto number = parse_decimal(stripped)) {
        if (decimals_typed(stripped) > decimals()) {
            return QValidator::Intermediate;
        }
        return minimum() <= *number && *number <= maximum() ? QValidator::Acceptable
                                                            : QValidator::Intermediate;
    }
    return QDoubleSpinBox::validate(text, pos);
}

void BoundedDoubleSpinBox::fixup(QString& text) const {
    if (const auto number = parse_decimal(strip_affixes(text, prefix(), suffix()))) {
        double bounded = *number;
        if (std::isnan(bounded) || bounded < minimum()) {
            bounded = minimum();
        } else if (bounded > maximum()) {
            bounded = maximum();
        }
        text = prefix() + textFromValue(bounded) + suffix();
        return;
    }
    QDoubleSpinBox::fixup(text);
}

double BoundedDoubleSpinBox::valueFromText(const QString& text) const {
    if (const auto number = parse_decimal(strip_affixes(text, prefix(), suffix()))) {
        return std::clamp(*number, minimum(), maximum());
    }
    return QDoubleSpinBox::valueFromText(text);
}
