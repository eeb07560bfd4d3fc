/*
 * Checks the simulated lamp in two ways. LampSpectrum's signal and reading are called directly for
 * the shape of the spectrum and its noise. The built program's lamp command is also run as a child
 * process, and its output is compared with reading() for the same wavelength, noise and seed.
 * runLamp removes the two lamp variables from each run's environment and sets them only as a row
 * asks, so the host's environment cannot change a result. As tested, the command prints one number
 * and a line feed on success; on bad input it exits with 2, prints nothing on stdout and writes a
 * prefixed message on stderr.
 */
#include "LampSpectrum.h"

#include <QProcess>
#include <QTest>
#include <charconv>

using sim::LampSpectrum;

namespace {

// What the program prints for `value`: the shortest text that reads back as the same double.
QString shortest(double value) {
    // Without a precision argument std::to_chars writes the shortest form that parses back to the
    // same double, and 64 bytes hold any double in that form.
    char text[64];
    const char* end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, end - text);
}

struct LampRun {
    // Stays -1 when the process did not finish within the wait or did not exit normally, so a
    // crash or a hang fails the exit-code comparison.
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs `halvorin-sim lamp` as a scan's detector command runs it, with only the lamp's
// variables of the environment given here (`name=value`; a name without '=' is left unset).
LampRun runLamp(const QStringList& arguments, const QStringList& variables) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed first so that values from the environment running the tests never reach the child.
    environment.remove(QStringLiteral("HALVORIN_WAVELENGTH"));
    environment.remove(QStringLiteral("HALVORIN_LAMP_SEED"));
    for (const QString& variable : variables) {
        const auto at = variable.indexOf(QLatin1Char('='));
        // Split at the first '=', so the value may itself contain '='.
        environment.insert(variable.left(at), variable.mid(at + 1));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    // HALVORIN_SIM is a macro holding the program's path. The lamp command comes first, then the
    // row's arguments.
    process.start(QStringLiteral(HALVORIN_SIM), QStringList{QStringLiteral("lamp")} + arguments);
    LampRun run;
    // Waits up to ten seconds. Output is read afterwards either way, so a failed run still shows
    // whatever it printed.
    if (process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit) {
        run.exit_code = process.exitCode();
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace

// The simulated mercury–argon lamp: its spectrum as a scan meets it, and `halvorin-sim lamp`
// as a detector command.
class TestLamp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void peaksAtEachLine_data();
    void peaksAtEachLine();
    void lineIsAsWideAsTheBandPass();
    void smallFarFromAnyLine_data();
    void smallFarFromAnyLine();
    void scanFindsTheGreenMercuryLine();
    void readingDependsOnlyOnWavelengthAndSeed();
    void printsTheReading_data();
    void printsTheReading();
    void badInputExitsTwo_data();
    void badInputExitsTwo();
    void helpNamesTheUnitAndEveryInput();
};

void TestLamp::peaksAtEachLine_data() {
    QTest::addColumn<double>("line");
    // 576.96 and 579.07 nm stand closer than 2 nm + a half width: each one's flank is the
    // other's peak, so they are left out here.
    for (const double line : {404.66, 435.83, 546.07, 696.54, 763.51, 811.53, 842.46, 912.30}) {
        // Each row is named by its wavelength to two decimals, e.g. "546.07 nm".
        QTest::addRow("%.2f nm", line) << line;
    }
}

void TestLamp::peaksAtEachLine() {
    QFETCH(double, line);
    const std::uint64_t seed = 0;
    // The same seed and default noise are used at the line and beside it, so the check must hold
    // with this seed's noise added, not only for the bare spectrum.
    const double at_line = LampSpectrum::reading(line, LampSpectrum::kDefaultNoise, seed);
    for (const double beside : {line - 2.0, line + 2.0}) {
        const double reading = LampSpectrum::reading(beside, LampSpectrum::kDefaultNoise, seed);
        QVERIFY2(at_line > reading, qPrintable(QStringLiteral("%1 at the line, %2 at %3 nm")
                                                   .arg(at_line)
                                                   .arg(reading)
                                                   .arg(beside)));
    }
    // A line stands well above the continuum, even a weak one.
    QVERIFY2(at_line > 0.05, qPrintable(QString::number(at_line)));
}

void TestLamp::lineIsAsWideAsTheBandPass() {
    // 546.07 nm stands alone: half a band pass to each side it has fallen to half its height.
    const double background = LampSpectrum::signal(530.0);
    const double top = LampSpectrum::signal(546.07) - background;
    const double half = LampSpectrum::kBandPassFwhmNm / 2.0;
    // A line with this full width at half maximum stands at 0.5 of its height at ±FWHM/2, and 0.01
    // of slack is allowed.
    for (const double flank : {546.07 - half, 546.07 + half}) {
        QVERIFY2(qAbs((LampSpectrum::signal(flank) - background) / top - 0.5) < 0.01,
                 qPrintable(QString::number(LampSpectrum::signal(flank))));
    }
    // The strongest line of all, as in a real lamp: the green mercury line.
    QCOMPARE_GT(top, LampSpectrum::signal(435.83));
}

void TestLamp::smallFarFromAnyLine_data() {
    QTest::addColumn<double>("wavelength");
    // Each wavelength lies away from every listed line, including 300 nm below the lowest and 1050
    // nm above the highest.
    for (const double wavelength : {300.0, 480.0, 520.0, 640.0, 1050.0}) {
        QTest::addRow("%.0f nm", wavelength) << wavelength;
    }
}

void TestLamp::smallFarFromAnyLine() {
    QFETCH(double, wavelength);
    const double peak = LampSpectrum::signal(546.07);
    // Three seeds, so a single favourable draw of noise cannot pass the check.
    for (const std::uint64_t seed : {0ULL, 1ULL, 99ULL}) {
        const double reading = LampSpectrum::reading(wavelength, LampSpectrum::kDefaultNoise, seed);
        // Must stay non-negative even with noise, and below 2% of the green line's noiseless
        // signal.
        QVERIFY2(reading >= 0.0 && reading < 0.02 * peak, qPrintable(QString::number(reading)));
    }
}

void TestLamp::scanFindsTheGreenMercuryLine() {
    // The points a scan from 540 to 552 nm in steps of 0.5 nm visits, each read once with noise.
    double best_wavelength = 0.0;
    double best = -1.0;
    // Steps 0 to 24 give 25 points from 540.0 to 552.0 nm. The grid point nearest the line is
    // 546.0, which is 0.07 nm off.
    for (int step = 0; step <= 24; ++step) {
        const double wavelength = 540.0 + 0.5 * step;
        const double reading = LampSpectrum::reading(wavelength, LampSpectrum::kDefaultNoise, 0);
        // Strictly greater, so of equal readings the first one is kept. best starts below any
        // non-negative reading, so the first point always counts.
        if (reading > best) {
            best = reading;
            best_wavelength = wavelength;
        }
    }
    // One scan step of tolerance: noise may shift the maximum to a neighbouring point but no
    // farther.
    QVERIFY2(qAbs(best_wavelength - 546.07) <= 0.5, qPrintable(QString::number(best_wavelength)));
}

void TestLamp::readingDependsOnlyOnWavelengthAndSeed() {
    const double wavelength = 763.51;
    const double noise = LampSpectrum::kDefaultNoise;
    // Equal arguments must give equal values, so the noise may depend on nothing kept between
    // calls.
    QCOMPARE(LampSpectrum::reading(wavelength, noise, 7),
             LampSpectrum::reading(wavelength, noise, 7));
    // Another seed must change the reading at the same wavelength.
    QVERIFY(LampSpectrum::reading(wavelength, noise, 7) !=
            LampSpectrum::reading(wavelength, noise, 8));
    // Without noise the seed does not matter and the reading is the signal, to the meter's digits.
    QCOMPARE(LampSpectrum::reading(wavelength, 0.0, 7), LampSpectrum::reading(wavelength, 0.0, 8));
    // Half a count, because the reading is rounded to steps of 1 / kCountsPerUnit and may differ
    // from the signal by up to half of one.
    QVERIFY(qAbs(LampSpectrum::reading(wavelength, 0.0, 7) - LampSpectrum::signal(wavelength)) <=
            0.5 / LampSpectrum::kCountsPerUnit);
    // The noise changes from point to point of a scan, not one offset for all of them.
    QVERIFY(LampSpectrum::reading(520.0, noise, 7) - LampSpectrum::reading(520.0, 0.0, 7) !=
            LampSpectrum::reading(520.5, noise, 7) - LampSpectrum::reading(520.5, 0.0, 7));
}

void TestLamp::printsTheReading_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<double>("wavelength");
    QTest::addColumn<double>("noise");
    QTest::addColumn<quint64>("seed");
    const double noise = LampSpectrum::kDefaultNoise;
    // A scan's usual call: no arguments, the wavelength from the variable, default noise, and seed
    // 0 when none is given.
    QTest::newRow("as a scan runs it") << QStringList{} << QStringList{"HALVORIN_WAVELENGTH=546.07"}
                                       << 546.07 << noise << quint64{0};
    // Whole-number text such as 812 must be read as 812.0 nm.
    QTest::newRow("scan's integer text")
        << QStringList{} << QStringList{"HALVORIN_WAVELENGTH=812"} << 812.0 << noise << quint64{0};
    // The option wins, and the unparseable variable causes no error.
    QTest::newRow("option beats a garbled variable")
        << QStringList{"--wavelength", "435.83"} << QStringList{"HALVORIN_WAVELENGTH=abc"} << 435.83
        << noise << quint64{0};
    // The --name=value form must work as well as two separate arguments.
    QTest::newRow("option with =")
        << QStringList{"--wavelength=600.5"} << QStringList{} << 600.5 << noise << quint64{0};
    QTest::newRow("seed from the environment")
        << QStringList{} << QStringList{"HALVORIN_WAVELENGTH=546.07", "HALVORIN_LAMP_SEED=42"}
        << 546.07 << noise << quint64{42};
    QTest::newRow("--seed beats the environment")
        << QStringList{"--seed", "5"}
        << QStringList{"HALVORIN_WAVELENGTH=546.07", "HALVORIN_LAMP_SEED=42"} << 546.07 << noise
        << quint64{5};
    // With noise 0 the printed value is the rounded signal.
    QTest::newRow("noise off") << QStringList{"--noise", "0"}
                               << QStringList{"HALVORIN_WAVELENGTH=763.51"} << 763.51 << 0.0
                               << quint64{0};
    // Both options at once, with more noise than the default.
    QTest::newRow("more noise") << QStringList{"--noise", "0.05", "--seed", "3"}
                                << QStringList{"HALVORIN_WAVELENGTH=700"} << 700.0 << 0.05
                                << quint64{3};
}

void TestLamp::printsTheReading() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(double, wavelength);
    QFETCH(double, noise);
    QFETCH(quint64, seed);
    // Twice: a repeated reading at one wavelength is the same.
    for (int run_number = 0; run_number < 2; ++run_number) {
        const LampRun run = runLamp(arguments, environment);
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.err, QString());
        // An exact text match: the shortest form that to_chars gives, then a single line feed.
        // Extra digits, spaces or a CR fail.
        QCOMPARE(run.out, shortest(LampSpectrum::reading(wavelength, noise, seed)) + u'\n');
    }
}

void TestLamp::badInputExitsTwo_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("message");
    // With neither option nor variable, the message names the variable a scan sets.
    QTest::newRow("no wavelength") << QStringList{} << QStringList{}
                                   << QStringLiteral("no wavelength: set HALVORIN_WAVELENGTH");
    // A variable that is set but empty gets its own message, different from an unset one.
    QTest::newRow("empty variable") << QStringList{} << QStringList{"HALVORIN_WAVELENGTH="}
                                    << QStringLiteral("HALVORIN_WAVELENGTH is not a wavelength");
    QTest::newRow("garbled variable") << QStringList{} << QStringList{"HALVORIN_WAVELENGTH=5x6"}
                                      << QStringLiteral("not a wavelength in nm: '5x6'");
    // A decimal comma is rejected, not read by locale.
    QTest::newRow("decimal comma") << QStringList{} << QStringList{"HALVORIN_WAVELENGTH=546,07"}
                                   << QStringLiteral("not a wavelength in nm: '546,07'");
    // nan and inf parse as doubles but are not wavelengths.
    QTest::newRow("not a number") << QStringList{} << QStringList{"HALVORIN_WAVELENGTH=nan"}
                                  << QStringLiteral("not a wavelength in nm: 'nan'");
    QTest::newRow("infinite") << QStringList{"--wavelength", "inf"} << QStringList{}
                              << QStringLiteral("--wavelength is not a wavelength in nm: 'inf'");
    // Negative values are refused.
    QTest::newRow("negative") << QStringList{"--wavelength", "-546"} << QStringList{}
                              << QStringLiteral("not a wavelength in nm: '-546'");
    // A trailing option without a value is an error even though the variable would supply a
    // wavelength.
    QTest::newRow("option without value")
        << QStringList{"--wavelength"} << QStringList{"HALVORIN_WAVELENGTH=546"}
        << QStringLiteral("--wavelength needs a value");
    QTest::newRow("garbled seed variable")
        << QStringList{} << QStringList{"HALVORIN_WAVELENGTH=546", "HALVORIN_LAMP_SEED=abc"}
        << QStringLiteral("HALVORIN_LAMP_SEED expects a whole number");
    // Seeds are whole numbers from 0 up, so -1 is rejected.
    QTest::newRow("negative seed")
        << QStringList{"--seed", "-1"} << QStringList{"HALVORIN_WAVELENGTH=546"}
        << QStringLiteral("--seed expects a whole number");
    QTest::newRow("negative noise")
        << QStringList{"--noise", "-0.1"} << QStringList{"HALVORIN_WAVELENGTH=546"}
        << QStringLiteral("--noise expects a standard deviation");
    // 1e308 is a finite double but lies outside 0 to 10; the message quotes the range and the text
    // given.
    QTest::newRow("noise beyond any lamp")
        << QStringList{"--noise", "1e308"} << QStringList{"HALVORIN_WAVELENGTH=546"}
        << QStringLiteral("--noise expects a standard deviation from 0 to 10, not '1e308'");
    // Any unrecognised argument fails, and its name is quoted.
    QTest::newRow("unknown option")
        << QStringList{"--colour", "red"} << QStringList{"HALVORIN_WAVELENGTH=546"}
        << QStringLiteral("unknown argument '--colour'");
}

void TestLamp::badInputExitsTwo() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, message);
    const LampRun run = runLamp(arguments, environment);
    // 2 for bad input, distinct from 0 and from the -1 that runLamp leaves for a crash or a hang.
    QCOMPARE(run.exit_code, 2);
    // No half reading a scan could take for a number.
    QCOMPARE(run.out, QString());
    // Every message starts with the program and command name.
    QVERIFY2(run.err.startsWith(QStringLiteral("halvorin-sim lamp: ")), qPrintable(run.err));
    // Matched as a substring, so a message may carry more text around the expected part.
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

void TestLamp::helpNamesTheUnitAndEveryInput() {
    // Even with no wavelength: asking how to use it is no usage error.
    const LampRun run = runLamp({QStringLiteral("--help")}, {});
    QCOMPARE(run.exit_code, 0);
    // The unit "a.u." must be named, and so must each option and the variable that goes with it.
    for (const char* word : {"a.u.", "--wavelength", "HALVORIN_WAVELENGTH", "--seed",
                             "HALVORIN_LAMP_SEED", "--noise"}) {
        QVERIFY2(run.out.contains(QLatin1String(word)), word);
    }
}

// Expands to a main that runs TestLamp without a GUI application. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestLamp)
#include "tst_lamp.moc"
