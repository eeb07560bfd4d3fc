#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>

// Spin boxes that let the user type any number, in range or not, and bound it to the nearer
// limit when editing ends: 2000 typed into a box ending at 1100 becomes 1100. Numbers are read
// in C-locale notation ("." as decimal point) whatever the user's locale. Everything else
// (stepping, special value text, signals) is the standard spin box's.
//
// Set prefix or suffix, decimals, range, step and then the value, so that setValue bounds the
// value by the new range.
class BoundedSpinBox : public QSpinBox {
    Q_OBJECT

public:
    using QSpinBox::QSpinBox;

    [[nodiscard]] QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

protected:
    [[nodiscard]] int valueFromText(const QString& text) const override;
};

class BoundedDoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    using QDoubleSpinBox::QDoubleSpinBox;

    [[nodiscard]] QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;

protected:
    [[nodiscard]] double valueFromText(const QString& text) const override;
};
