/*
 * Checks SpectralCalibration, which stores points keyed by set wavelength, each holding a position
 * in steps and a measured wavelength, and refits after every change. Each addData, a whole
 * addDataPoints, and a removeData that finds its key emits fit_data_signal with the sampled curve
 * and updates equation(), fitQuality(), refusal() and problem(). The degree follows the usable
 * points: two give a line, three a parabola, four a cubic through all, more a least-squares cubic.
 * Points measured at 0, below 0 or NaN stay stored but are left out. The free functions
 * fitCalibrationPoints, risingProblem and measuredWavelengthRefusal are also tested on their own.
 */
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "CalibrationModel.h"
#include "LogCapture.h"

namespace {

using Coefficients = QList<double>;  // cubic, quadratic, linear, constant
using Fit = QList<QList<double>>;

// One calibration point: the measured wavelength in nm and the position in steps. A measured value
// of 0 or below marks a point the fit must skip.
struct Point {
    double measured;
    long long position;
};
using Points = QList<Point>;

// Evaluates the cubic in nested form, from cubic down to constant. For {0, 0, 20, 0} at x = 500:
// ((0·500 + 0)·500 + 20)·500 + 0 = 10000.
double horner(const CalibrationEquation& e, double x) {
    return ((e.cubic().toDouble() * x + e.quadratic().toDouble()) * x + e.linear().toDouble()) * x +
           e.constant().toDouble();
}

}  // namespace

// Registers Points so QTest::addColumn<Points> and QFETCH can carry it as a data column.
Q_DECLARE_METATYPE(Points)

// The fit against coefficients computed once, independently, by solving the normal equations
// in exact rational arithmetic on the same double inputs.
class TestCalibrationModel : public QObject {
    Q_OBJECT

    // Adds each point under its own set wavelength (a little off its measured one, so a fit
    // that used the key instead would show).
    static double setWavelength(const Points& points, qsizetype i) {
        // Adding the index keeps keys distinct even when measured wavelengths repeat. {500, 500}
        // gives keys 500.25 and 501.25, which is what the refusal message quotes.
        return points[i].measured + 0.25 + static_cast<double>(i);
    }
    // Points go in one at a time, so each addData refits and emits. The tests read the last signal
    // and the final state, which reflect every point.
    static void addAll(SpectralCalibration& model, const Points& points) {
        for (qsizetype i = 0; i < points.size(); ++i) {
            model.addData(setWavelength(points, i), {points[i].position, points[i].measured});
        }
    }

    // Agreement to 1e-9 relative; a coefficient whose reference is near 0 is held to what it
    // contributes at the longest wavelength, relative to the largest position.
    static void compareCoefficients(const CalibrationEquation& got, const Coefficients& want,
                                    const Points& points) {
        // Both maxima start at 0, so the zero and negative measured rows cannot lower x_max. Their
        // positions still count toward y_max.
        double x_max = 0.0;
        double y_max = 0.0;
        for (const Point& p : points) {
            x_max = std::max(x_max, p.measured);
            y_max = std::max(y_max, std::fabs(static_cast<double>(p.position)));
        }
        const auto values = got.asTuple();
        // Index k runs cubic (0) to constant (3), the order of both asTuple() and Coefficients.
        // Its power is therefore 3 − k.
        for (int k = 0; k < 4; ++k) {
            const double power = 3 - k;
            // The second term is the change in coefficient k that moves the position at x_max by
            // y_max. For the 500/600 nm row, x_max = 600 and y_max = 12000. The cubic's reference
            // is 0, so its tolerance is 1e-9·12000/600³ ≈ 5.6e-14. The constant's tolerance is
            // 1e-9·12000 = 1.2e-5.
            const double tolerance =
                1e-9 * std::max(std::fabs(want[k]), y_max / std::pow(x_max, power));
            if (std::fabs(values[static_cast<size_t>(k)].toDouble() - want[k]) > tolerance) {
                QFAIL(qPrintable(QStringLiteral("coefficient %1: got %2, want %3 (tolerance %4)")
                                     .arg(k)
                                     .arg(values[static_cast<size_t>(k)].toDouble(), 0, 'g', 17)
                                     .arg(want[k], 0, 'g', 17)
                                     .arg(tolerance)));
            }
        }
    }

private Q_SLOTS:
    // Columns: the points, the reference coefficients (cubic first), the expected degree, and how
    // many points the fit used.
    void fitMatchesReference_data() {
        QTest::addColumn<Points>("points");
        QTest::addColumn<Coefficients>("coefficients");
        QTest::addColumn<int>("degree");
        QTest::addColumn<int>("used");

        const Points two{{452.3, 9051}, {701.8, 14027}};
        QTest::newRow("2 points: the line through both")
            << two << Coefficients{0, 0, 19.943887775551108, 30.37955911823419} << 1 << 2;
        QTest::newRow("3 points: the parabola through all")
            << Points{{400.5, 7980}, {550.2, 11010}, {800.9, 16120}}
            << Coefficients{0, 0.00035576133923609615, 19.902258656712085, -47.918799766994645} << 2
            << 3;
        QTest::newRow("4 points: the cubic through all")
            << Points{{300.1, 5990}, {450.7, 9030}, {650.3, 13070}, {900.2, 18110}}
            << Coefficients{-5.280609053935942e-07, 0.0008956570744563032, 19.739708998871883,
                            -0.27764880040905915}
            << 3 << 4;
        QTest::newRow("5 points: least-squares cubic")
            << Points{{300.1, 5990}, {450.7, 9030}, {650.3, 13070}, {900.2, 18110}, {1050.4, 21180}}
            << Coefficients{5.355675066387189e-07, -0.0009620417867807875, 20.736863419537666,
                            -163.1921562638208}
            << 3 << 5;
        // Given out of order: the fit sorts by measured wavelength, not by key.
        QTest::newRow("12 points: least-squares cubic")
            << Points{{1090.6, 21790}, {270.2, 5401},  {340.8, 6822},  {410.1, 8199},
                      {480.6, 9620},   {550.3, 11010}, {620.9, 12409}, {690.4, 13815},
                      {760.7, 15203},  {830.2, 16611}, {900.5, 18002}, {970.1, 19420}}
            << Coefficients{-1.849191786728907e-07, 0.0003292237576620089, 19.81991160503866,
                            30.629732301750046}
            << 3 << 12;
        // 10000 = 20·500 and 12000 = 20·600, so both the exact slope and the zero constant are
        // checked.
        QTest::newRow("500 and 600 nm: slope 20, no offset")
            << Points{{500.0, 10000}, {600.0, 12000}} << Coefficients{0, 0, 20, 0} << 1 << 2;
        // Four points are stored but only two are used. The coefficients are those of the first
        // row, and measuredData still counts four.
        QTest::newRow("zero and negative measured wavelengths ignored")
            << Points{{452.3, 9051}, {0.0, 3000}, {701.8, 14027}, {-5.0, 777}}
            << Coefficients{0, 0, 19.943887775551108, 30.37955911823419} << 1 << 2;
    }
    void fitMatchesReference() {
        QFETCH(Points, points);
        QFETCH(Coefficients, coefficients);
        QFETCH(int, degree);
        QFETCH(int, used);

        SpectralCalibration model(260.0, 1100.0);
        addAll(model, points);
        QVERIFY(model.equation().has_value());
        compareCoefficients(*model.equation(), coefficients, points);

        // The instrument must get the unused powers as a whole "0".
        const auto terms = model.equation()->asTuple();
        // For degree 1, k = 0 and 1 (cubic and quadratic) must be whole zeros. Every fitted power
        // must be a real, even the constant 0 of the 500/600 nm row.
        for (int k = 0; k < 3 - degree; ++k) {
            QVERIFY2(terms[static_cast<size_t>(k)].isWhole(), "unused power is not a whole 0");
            QCOMPARE(terms[static_cast<size_t>(k)].toDouble(), 0.0);
        }
        for (int k = 3 - degree; k < 4; ++k) {
            QVERIFY(!terms[static_cast<size_t>(k)].isWhole());
        }
        QVERIFY(model.fitQuality().has_value());
        QCOMPARE(model.fitQuality()->degree, degree);
        QCOMPARE(model.fitQuality()->points_used, used);
        // measuredData holds every point added, including the ones the fit skipped.
        QCOMPARE(model.measuredData().size(), static_cast<size_t>(points.size()));
    }

    void exactFitsPassThroughEveryPoint_data() {
        QTest::addColumn<Points>("points");
        QTest::newRow("2") << Points{{452.3, 9051}, {701.8, 14027}};
        QTest::newRow("3") << Points{{400.5, 7980}, {550.2, 11010}, {800.9, 16120}};
        QTest::newRow("4") << Points{{300.1, 5990}, {450.7, 9030}, {650.3, 13070}, {900.2, 18110}};
    }
    // With as many points as coefficients the curve passes through each point. Each fitted
    // position must land within 1e-6 steps of the given one.
    void exactFitsPassThroughEveryPoint() {
        QFETCH(Points, points);
        SpectralCalibration model(260.0, 1100.0);
        addAll(model, points);
        for (const Point& p : points) {
            QVERIFY(std::fabs(horner(*model.equation(), p.measured) - p.position) < 1e-6);
        }
        QVERIFY(model.fitQuality()->max_residual < 1e-6);
        QVERIFY(model.fitQuality()->rms_residual < 1e-6);
        // Residuals of 0 whatever the points: the quality must not pass for a good one.
        QVERIFY(model.fitQuality()->exact());
    }

    // worst_measured is the measured wavelength of the point with the largest residual. The
    // 12-point row is the same set as in the fit test, here in sorted order.
    void fitQualityOfLeastSquares_data() {
        QTest::addColumn<Points>("points");
        QTest::addColumn<double>("rms");
        QTest::addColumn<double>("worst");
        QTest::addColumn<double>("worst_measured");
        QTest::newRow("5 points")
            << Points{{300.1, 5990}, {450.7, 9030}, {650.3, 13070}, {900.2, 18110}, {1050.4, 21180}}
            << 5.211725658156066 << 7.563842272350265 << 650.3;
        QTest::newRow("12 points")
            << Points{{270.2, 5401},  {340.8, 6822},  {410.1, 8199},  {480.6, 9620},
                      {550.3, 11010}, {620.9, 12409}, {690.4, 13815}, {760.7, 15203},
                      {830.2, 16611}, {900.5, 18002}, {970.1, 19420}, {1090.6, 21790}}
            << 9.451993970475355 << 21.066457439657444 << 970.1;
    }
    void fitQualityOfLeastSquares() {
        QFETCH(Points, points);
        QFETCH(double, rms);
        QFETCH(double, worst);
        QFETCH(double, worst_measured);
        SpectralCalibration model(260.0, 1100.0);
        addAll(model, points);
        const FitQuality q = *model.fitQuality();
        QVERIFY(!q.exact());
        QVERIFY(std::fabs(q.rms_residual - rms) < 1e-6);
        QVERIFY(std::fabs(q.max_residual - worst) < 1e-6);
        QCOMPARE(q.worst_measured_wavelength, worst_measured);
        // The key was made from the point's index in addAll, so the worst point is looked up by
        // measured wavelength to rebuild its key. In the 5-point row, 650.3 is index 2, giving
        // 650.3 + 0.25 + 2 = 652.55.
        qsizetype worst_index = 0;
        while (points[worst_index].measured != worst_measured) {
            ++worst_index;
        }
        // value_or(-1) turns a missing set wavelength into a value no key can match.
        QCOMPARE(q.worst_set_wavelength.value_or(-1), setWavelength(points, worst_index));
    }

    // The curve is sampled every 1 nm from 260 nm up to, but not including, 1100 nm: 260 + 839 =
    // 1099, so 840 samples. fit[0] holds the wavelengths and fit[1] the positions. The first
    // position is 20·260 = 5200.
    void curveSamplesTheWholeRange() {
        SpectralCalibration model(260.0, 1100.0);
        QSignalSpy fits(&model, &SpectralCalibration::fit_data_signal);
        model.addData(500.0, {10000, 500.0});
        model.addData(600.0, {12000, 600.0});
        QCOMPARE(fits.count(), 2);
        const Fit fit = fits.last().at(0).value<Fit>();
        QCOMPARE(fit.size(), 2);
        QCOMPARE(fit[0].size(), 840);
        QCOMPARE(fit[1].size(), 840);
        QCOMPARE(fit[0].front(), 260.0);
        QCOMPARE(fit[0].back(), 1099.0);
        QCOMPARE(fit[0], model.xFitData());
        QVERIFY(std::fabs(fit[1].front() - 5200.0) < 1e-6);
        // Fitted positions are not rounded to whole steps.
        SpectralCalibration fractional(260.0, 1100.0);
        QSignalSpy fractional_fits(&fractional, &SpectralCalibration::fit_data_signal);
        fractional.addData(452.3, {9051, 452.3});
        fractional.addData(701.8, {14027, 701.8});
        const double at_260 = fractional_fits.last().at(0).value<Fit>()[1].front();
        QVERIFY(std::fabs(at_260 - (19.943887775551108 * 260 + 30.37955911823419)) < 1e-6);
        QVERIFY(at_260 != std::trunc(at_260));
    }

    // The only point has measured wavelength 0, so nothing can be fitted. A signal is still sent,
    // carrying the empty pair of lists, so a drawn curve is cleared.
    void fewerThanTwoUsablePointsGiveNoCurve() {
        SpectralCalibration model(260.0, 1100.0);
        QSignalSpy fits(&model, &SpectralCalibration::fit_data_signal);
        model.addData(550.0, {11000, 0.0});
        QCOMPARE(fits.count(), 1);
        QCOMPARE(fits.last().at(0).value<Fit>(), (Fit{{}, {}}));
        QVERIFY(!model.equation());
        QVERIFY(!model.fitQuality());
        // The unmeasured point stays stored.
        QCOMPARE(model.measuredData().size(), size_t{1});
    }

    // A second addData under key 550 replaces the stored point rather than adding one. The check
    // line through (555, 11100) and (600, 12000) has slope 900/45 = 20 and constant 11100 − 20·555
    // = 0.
    void replacingUnderAKeyCountsItOnce() {
        SpectralCalibration model(260.0, 1100.0);
        QSignalSpy fits(&model, &SpectralCalibration::fit_data_signal);
        model.addData(550.0, {11000, 550.0});
        model.addData(600.0, {12000, 600.0});
        model.addData(550.0, {11100, 555.0});
        QCOMPARE(fits.count(), 3);
        QCOMPARE(model.measuredData().size(), size_t{2});
        QCOMPARE(model.measuredData().at(550.0), (CalibrationPosition{11100, 555.0}));
        // Only the replacement takes part: a line through (555, 11100) and (600, 12000).
        compareCoefficients(*model.equation(), {0, 0, 20, 0}, {{555.0, 11100}, {600.0, 12000}});
        QCOMPARE(model.fitQuality()->points_used, 2);
    }

    // The spy is attached after the two adds, so it counts only removals. Removing a key that is
    // not stored emits nothing and keeps the equation. Removing 600 leaves one point, which gives
    // the empty curve.
    void removingPoints() {
        SpectralCalibration model(260.0, 1100.0);
        model.addData(500.0, {10000, 500.0});
        model.addData(600.0, {12000, 600.0});
        QSignalSpy fits(&model, &SpectralCalibration::fit_data_signal);

        model.removeData(550.0);
        QCOMPARE(fits.count(), 0);
        QVERIFY(model.equation().has_value());

        model.removeData(600.0);
        QCOMPARE(fits.count(), 1);
        QCOMPARE(fits.last().at(0).value<Fit>(), (Fit{{}, {}}));
        QVERIFY(!model.equation());
        QVERIFY(!model.fitQuality());
    }

    // The batch refits and emits once. For the repeated key 500, the later entry wins. The
    // remaining line through (505, 10100) and (600, 12000) has slope 1900/95 = 20 and constant 0.
    void importRefitsOnce() {
        SpectralCalibration model(260.0, 1100.0);
        QSignalSpy fits(&model, &SpectralCalibration::fit_data_signal);
        model.addDataPoints(
            {{500.0, {10000, 500.0}}, {600.0, {12000, 600.0}}, {500.0, {10100, 505.0}}});
        QCOMPARE(fits.count(), 1);
        QCOMPARE(model.measuredData().at(500.0).position, 10100LL);
        compareCoefficients(*model.equation(), {0, 0, 20, 0}, {{505.0, 10100}, {600.0, 12000}});
    }

    // The first two adds leave only one usable point, because 500 nm is measured as 0. Re-adding
    // 500 with a measurement yields the first equation and exactly one info message. The equation
    // is a line, so its unused powers print as whole "0".
    void eachFitIsLogged() {
        LogCapture capture("src.models.CalibrationModel", LogCapture::PassOn::Warnings);
        SpectralCalibration model(260.0, 1100.0);
        model.addData(500.0, {10000, 0.0});
        model.addData(600.0, {12000, 600.0});
        QVERIFY(capture.messages(QtInfoMsg).isEmpty());  // no equation, nothing to log
        model.addData(500.0, {10000, 500.0});
        const QStringList log = capture.messages(QtInfoMsg);
        QCOMPARE(log.size(), 1);
        QVERIFY2(log[0].startsWith(QStringLiteral("Calibration coefficients: 0x^3 + 0x^2 + ")),
                 qPrintable(log[0]));
        QCOMPARE(log[0],
                 QStringLiteral("Calibration coefficients: ") + model.equation()->toString());
    }

    // fitCalibrationPoints takes pairs of an optional set wavelength and a point. It returns the
    // fit, if any, and a refusal text. Three points give degree 2, and with no keys there is no
    // worst set wavelength to report.
    void pointsWithoutSetWavelengthFit() {
        const std::optional<CalibrationFit> fit =
            fitCalibrationPoints({{std::nullopt, {10000, 500.0}},
                                  {std::nullopt, {12000, 600.0}},
                                  {std::nullopt, {13000, 650.0}}})
                .fit;
        QVERIFY(fit.has_value());
        QCOMPARE(fit->quality.degree, 2);
        QVERIFY(!fit->quality.worst_set_wavelength.has_value());
        const CalibrationFitOutcome nan =
            fitCalibrationPoints({{550.0, {11000, 550.0}}, {560.0, {11200, qQNaN()}}});
        QVERIFY(!nan.fit);
        QVERIFY(nan.refusal.isEmpty());  // one usable point: not a refusal, only too few
    }

    // Sets that would give coefficients nobody measured: no equation, no curve, and a reason
    // naming the points.
    void refusedPointSets_data() {
        // reason is matched as a substring of refusal(), so a row may give only the distinctive
        // part of the message.
        QTest::addColumn<Points>("points");
        QTest::addColumn<QString>("reason");
        QTest::newRow("two points at one measured wavelength")
            << Points{{500.0, 10000}, {500.0, 12000}}
            << "Two points have the same measured wavelength, 500 nm (set wavelengths 500.25 and "
               "501.25 nm).";
        // The shared 551.2 nm sits at indexes 1 and 3, so the last point is one of the pair and
        // removing it clears the refusal.
        QTest::newRow("a shared wavelength among others")
            << Points{{400.0, 8000}, {551.2, 11000}, {800.0, 16000}, {551.2, 11020}}
            << "same measured wavelength, 551.2 nm";
        // Past the range a file or the table lets through, the powers overflow.
        QTest::newRow("1e308 nm") << Points{{400.0, 8000},
                                            {500.0, 10000},
                                            {600.0, 12000},
                                            {1e308, 14000}}
                                  << "The fit gives coefficients that are not finite numbers.";
    }
    void refusedPointSets() {
        QFETCH(Points, points);
        QFETCH(QString, reason);
        SpectralCalibration model(260.0, 1100.0);
        QSignalSpy fits(&model, &SpectralCalibration::fit_data_signal);
        addAll(model, points);
        QVERIFY(!model.equation());
        QVERIFY(!model.fitQuality());
        QVERIFY2(model.refusal().contains(reason), qPrintable(model.refusal()));
        QCOMPARE(fits.last().at(0).value<Fit>(), (Fit{{}, {}}));
        // Removing the point at fault (the last) takes the reason away, and brings the fit back
        // where two or more points remain.
        model.removeData(setWavelength(points, points.size() - 1));
        QVERIFY(model.refusal().isEmpty());
        QCOMPARE(model.equation().has_value(), points.size() > 2);
    }

    // A typing slip (650 for 700) gives a cubic that turns back above 800 nm: it is fitted and
    // drawn, so the user sees it, but named as a problem that keeps it from the instrument.
    void fitThatDoesNotRiseIsNamed_data() {
        QTest::addColumn<double>("fourth");
        QTest::addColumn<QString>("problem");
        QTest::newRow("measured as typed") << 700.0 << QString();
        QTest::newRow("650 for 700")
            << 650.0
            << "The fitted position stops rising with the wavelength at 830.6 nm; it must rise "
               "from 260 to 1100 nm.";
    }
    // Five points give a least-squares cubic. The problem text is separate from refusal(): the
    // equation exists and all 840 samples are sent.
    void fitThatDoesNotRiseIsNamed() {
        QFETCH(double, fourth);
        QFETCH(QString, problem);
        const Points points{
            {300.0, 6000}, {400.0, 8000}, {500.0, 10000}, {fourth, 14000}, {800.0, 16000}};
        SpectralCalibration model(260.0, 1100.0);
        QSignalSpy fits(&model, &SpectralCalibration::fit_data_signal);
        addAll(model, points);
        QVERIFY(model.equation().has_value());
        // value(1) gives an empty list if the fit has no positions, so the size check fails
        // instead of reading out of range.
        QCOMPARE(fits.last().at(0).value<Fit>().value(1).size(), 840);
        QVERIFY(model.refusal().isEmpty());
        if (problem.isEmpty()) {
            QCOMPARE(model.problem(), QString());
        } else {
            QVERIFY2(model.problem().startsWith(problem), qPrintable(model.problem()));
        }
    }

    // Falling throughout, and a dip narrower than the 0.1 nm grid between two rising
    // stretches, are both caught.
    void slopeIsCheckedOverTheWholeRange_data() {
        QTest::addColumn<Coefficients>("coefficients");
        QTest::addColumn<QString>("turn");  // empty: rises throughout
        QTest::newRow("rising line") << Coefficients{0, 0, 20, 0} << QString();
        QTest::newRow("cubic rising throughout") << Coefficients{1e-6, -0.002, 20, 0} << QString();
        QTest::newRow("falling line") << Coefficients{0, 0, -20, 30000} << "at 260.0 nm";
        QTest::newRow("flat") << Coefficients{0, 0, 0, 5000} << "at 260.0 nm";
        QTest::newRow("parabola past its top") << Coefficients{0, -0.01, 20, 0} << "at 1000.0 nm";
        // Slope 3·(x − 700.05)² − 0.003: below 0 only between 700.018 and 700.082 nm.
        QTest::newRow("dip between grid points")
            << Coefficients{1, -3 * 700.05, 3 * 700.05 * 700.05 - 0.003, 0} << "at 700.";
    }
    // risingProblem is tested on hand-made equations. "cubic rising throughout" has slope 3e-6x² −
    // 0.004x + 20, smallest at x = 0.004/6e-6 ≈ 666.7 where it is about 18.7, so it passes. For
    // the parabola the slope −0.02x + 20 reaches 0 at 1000 nm. A slope of exactly 0, as in "flat",
    // counts as not rising.
    void slopeIsCheckedOverTheWholeRange() {
        QFETCH(Coefficients, coefficients);
        QFETCH(QString, turn);
        const QString problem = risingProblem(CalibrationEquation(
            coefficients[0], coefficients[1], coefficients[2], coefficients[3]));
        if (turn.isEmpty()) {
            QCOMPARE(problem, QString());
        } else {
            QVERIFY2(problem.contains(turn), qPrintable(problem));
        }
    }

    void measuredWavelengthRange_data() {
        QTest::addColumn<double>("nm");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0, not measured yet") << 0.0 << true;
        QTest::newRow("1") << 1.0 << true;
        QTest::newRow("551.2") << 551.2 << true;
        QTest::newRow("5000") << 5000.0 << true;
        QTest::newRow("0.5") << 0.5 << false;
        QTest::newRow("negative") << -3.0 << false;
        QTest::newRow("5000.001") << 5000.001 << false;
        QTest::newRow("1e308") << 1e308 << false;
        QTest::newRow("infinity") << qInf() << false;
        QTest::newRow("nan") << qQNaN() << false;
    }
    // Accepted means an empty refusal. The accepted values are 0, for a point not yet measured,
    // and 1 to 5000 inclusive. So 0.5 is refused while 0 is not, and infinity and NaN are refused
    // too.
    void measuredWavelengthRange() {
        QFETCH(double, nm);
        QFETCH(bool, accepted);
        const QString refusal = measuredWavelengthRefusal(nm);
        QCOMPARE(refusal.isEmpty(), accepted);
        if (!accepted) {
            QVERIFY2(refusal.contains(u"between 1 and 5000 nm"), qPrintable(refusal));
        }
    }
};

QTEST_GUILESS_MAIN(TestCalibrationModel)
#include "tst_calibrationmodel.moc"
