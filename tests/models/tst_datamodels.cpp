/*
 * Checks the value types used by the calibration code. CalibrationEquation must print its
 * coefficients, evaluate a position, compare and hash as a value, and expose its terms.
 * WavelengthInfo and CalibrationPosition must travel through QVariant and unpack as tuples.
 */
#include <QSet>
#include <QTest>

#include "data_models.h"

class TestDataModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void equationText_data() {
        QTest::addColumn<CalibrationEquation>("equation");
        QTest::addColumn<QString>("text");
        // Whole-number coefficients print without a decimal point, while reals always show one:
        // 2.5, 100.0, 0.0.
        QTest::newRow("fitted line fills whole zeros")
            << CalibrationEquation(0, 0, 2.5, 100.0) << "0x^3 + 0x^2 + 2.5x + 100.0";
        QTest::newRow("reals read back")
            << CalibrationEquation(0.0, 0.0, 2.5, 100.0) << "0.0x^3 + 0.0x^2 + 2.5x + 100.0";
        QTest::newRow("small and negative coefficients")
            << CalibrationEquation(1e-05, -0.002, 18.0, -350.5)
            << "1e-05x^3 + -0.002x^2 + 18.0x + -350.5";
    }
    void equationText() {
        QFETCH(CalibrationEquation, equation);
        QFETCH(QString, text);
        QCOMPARE(equation.toString(), text);
    }

    void positionTruncatesTowardZero_data() {
        QTest::addColumn<CalibrationEquation>("equation");
        QTest::addColumn<double>("wavelength");
        QTest::addColumn<long long>("position");
        // The position is truncated toward zero: 99.9 gives 99, and −0.7 gives 0 rather than −1.
        QTest::newRow("99.9 gives 99") << CalibrationEquation(0, 0, 0.0, 99.9) << 1.0 << 99LL;
        QTest::newRow("-0.7 gives 0") << CalibrationEquation(0, 0, 0.0, -0.7) << 1.0 << 0LL;
        // At 550 nm: 166.375 − 302.5 + 11000 + 500 = 11363.875, truncated to 11363.
        QTest::newRow("cubic evaluated")
            << CalibrationEquation(1e-6, -0.001, 20.0, 500.0) << 550.0
            << static_cast<long long>(1e-6 * 550 * 550 * 550 - 0.001 * 550 * 550 + 20.0 * 550 +
                                      500.0);
    }
    void positionTruncatesTowardZero() {
        QFETCH(CalibrationEquation, equation);
        QFETCH(double, wavelength);
        QFETCH(long long, position);
        QCOMPARE(equation.positionFromWavelength(wavelength), position);
    }

    // Equality and hashing go by value, so whole 0 and real 0.0 match even though they print
    // differently. asDict still keeps the whole cubic as LongLong.
    void equationValueSemantics() {
        const CalibrationEquation a(0, 0, 2.5, 100.0);
        const CalibrationEquation b(0.0, 0.0, 2.5, 100.0);
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        QVERIFY(a != CalibrationEquation(0, 0, 2.5, 100.5));
        const QSet<CalibrationEquation> set{a, b};
        QCOMPARE(set.size(), 1);
        QCOMPARE(a.asTuple()[2].toDouble(), 2.5);
        QCOMPARE(a.asDict().value(QStringLiteral("cubic")).typeId(), QMetaType::LongLong);
        QCOMPARE(a.asDict().value(QStringLiteral("constant")).toDouble(), 100.0);
    }

    void recordsTravelThroughVariants() {
        // Registers the record types before they are carried in QVariant. A WavelengthInfo built
        // without a position leaves it empty.
        registerDataModelTypes();
        const WavelengthInfo withoutPosition(550.0, QColor(Qt::green));
        QVERIFY(!withoutPosition.position.has_value());
        const QVariant carried = QVariant::fromValue(WavelengthInfo(400.0, Qt::blue, 1234));
        QCOMPARE(carried.value<WavelengthInfo>().position.value_or(-1), 1234LL);
        const auto [position, wavelength] = CalibrationPosition{1200, 532.1}.asTuple();
        QCOMPARE(position, 1200LL);
        QCOMPARE(wavelength, 532.1);
    }
};

QTEST_GUILESS_MAIN(TestDataModels)
#include "tst_datamodels.moc"
