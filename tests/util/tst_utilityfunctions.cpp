/*
 * Checks the colour helpers against fixed numbers. wavelength_to_rgb is checked as hundredths of
 * each channel with full alpha, and cie_1931_wavelength_to_xyz to within 1e-12 at and around lobe
 * centres. srgb_xyz_to_rgb_post_process is checked for clamping and for both of its encoding
 * segments.
 */
#include <QColor>
#include <QTest>
#include <cmath>

#include "UtilityFunctions.h"

class TestUtilityFunctions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void displayColour_data() {
        QTest::addColumn<double>("wavelength");
        // Channels are compared as qRound(value × 100), so a red of 0.45 at 450 nm is written 45,
        // and differences under half a hundredth pass.
        QTest::addColumn<int>("red");  // hundredths
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");

        QTest::newRow("550 nm green saturates, red and blue clamp") << 550.0 << 0 << 100 << 0;
        QTest::newRow("450 nm violet") << 450.0 << 45 << 0 << 100;
        QTest::newRow("500 nm cyan") << 500.0 << 0 << 81 << 51;
        QTest::newRow("600 nm orange") << 600.0 << 100 << 44 << 0;
        QTest::newRow("650 nm red") << 650.0 << 88 << 0 << 0;
        // The limits of the range, the infrared and 0 nm all expect black, still with full alpha.
        QTest::newRow("260 nm lower limit is black") << 260.0 << 0 << 0 << 0;
        QTest::newRow("800 nm infrared is black") << 800.0 << 0 << 0 << 0;
        QTest::newRow("1100 nm upper limit is black") << 1100.0 << 0 << 0 << 0;
        QTest::newRow("0 nm zeroth order is black") << 0.0 << 0 << 0 << 0;
    }
    void displayColour() {
        QFETCH(double, wavelength);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);

        const QColor colour = wavelength_to_rgb(wavelength);
        QVERIFY(colour.isValid());
        QCOMPARE(qRound(colour.redF() * 100.0), red);
        QCOMPARE(qRound(colour.greenF() * 100.0), green);
        QCOMPARE(qRound(colour.blueF() * 100.0), blue);
        // Alpha must be exactly 1 for every wavelength, black rows included.
        QCOMPARE(colour.alphaF(), 1.0F);
    }

    // Each lobe has its own width on either side of its centre; the centre belongs to the right
    // side. Around the long-wave X lobe (599.8 nm, 0.0264 left, 0.0323 right) the values 20 nm
    // either side differ accordingly.
    void lobeWidths_data() {
        QTest::addColumn<double>("wavelength");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("z");

        QTest::newRow("at the centre")
            << 599.8 << 1.0559467911493783 << 0.6368021738230973 << 4.339245244430943e-05;
        QTest::newRow("20 nm right, narrow side")
            << 619.8 << 0.857124226009542 << 0.3760868397587745 << 3.0022153890936755e-06;
        QTest::newRow("20 nm left, wide side")
            << 579.8 << 0.9178927879003316 << 0.8740417329152377 << 0.0004603948814494903;
        QTest::newRow("at the short-wave Z centre")
            << 437.0 << 0.34443707384914035 << 0.015957761361795907 << 1.6927334917486956;
    }
    void lobeWidths() {
        QFETCH(double, wavelength);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, z);

        const auto xyz = cie_1931_wavelength_to_xyz(wavelength);
        // On failure the actual value is printed with 17 significant digits, enough to reproduce a
        // double exactly.
        QVERIFY2(std::abs(xyz[0] - x) < 1e-12, qPrintable(QString::number(xyz[0], 'g', 17)));
        QVERIFY2(std::abs(xyz[1] - y) < 1e-12, qPrintable(QString::number(xyz[1], 'g', 17)));
        QVERIFY2(std::abs(xyz[2] - z) < 1e-12, qPrintable(QString::number(xyz[2], 'g', 17)));
    }

    void postProcess_data() {
        QTest::addColumn<double>("linear");
        QTest::addColumn<double>("encoded");

        QTest::newRow("above 1 clamps to 1") << 2.0 << 1.0;
        QTest::newRow("below 0 clamps to 0") << -0.5 << 0.0;
        // At the bound the linear rule c × 12.92 still applies, giving about 0.04045.
        QTest::newRow("linear segment up to its bound") << 0.0031308 << 12.92 * 0.0031308;
        // Past the bound the sRGB power curve applies: 0.5^(1/2.4) ≈ 0.74915, times 1.055 gives
        // 0.79036, minus 0.055 gives 0.73536.
        QTest::newRow("power curve past the bound") << 0.5 << 0.7353569830524495;
    }
    void postProcess() {
        QFETCH(double, linear);
        QFETCH(double, encoded);
        QVERIFY(std::abs(srgb_xyz_to_rgb_post_process(linear) - encoded) < 1e-12);
    }
};

QTEST_GUILESS_MAIN(TestUtilityFunctions)
#include "tst_utilityfunctions.moc"
