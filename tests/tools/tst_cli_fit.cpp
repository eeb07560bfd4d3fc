/*
 * Tests halvorin-cli's fit command, which fits a polynomial of degree up to 3 to a CSV file of
 * points and can write it to an instrument. Each test writes its points to a fresh file in a
 * temporary directory and runs the tool in-process with runCliCaptured. It checks the coefficients
 * against reference values, the messages for refused files and arguments, and, with --write, the
 * exact request sequence a simulated instrument received. The simulator is restarted before each
 * test, and faults on single requests are injected into it to check the report and exit status
 * that follow.
 */
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <utility>

#include "CliApp.h"
#include "CliRun.h"
#include "SimulatorFixture.h"

namespace {

// Column order on every line: set wavelength, position in steps, measured wavelength; the refusal
// messages name these columns.
const QByteArray kHeader = "set_wavelength_nm,position_steps,measured_wavelength_nm\n";

// Five points, one without a set wavelength. Reference least-squares cubic from the normal
// equations solved in exact rational arithmetic on the same doubles.
const QByteArray kFivePoints = kHeader +
                               ",5990,300.1\n"
                               "450,9030,450.7\n"
                               "650,13070,650.3\n"
                               "900,18110,900.2\n"
                               "1050,21180,1050.4\n";
// Ordered cubic, quadratic, linear, constant, the order compareCoefficients checks them in.
const QList<double> kFiveCoefficients{5.355675066387189e-07, -0.0009620417867807875,
                                      20.736863419537666, -163.1921562638208};

// Builds a points file of count rows whose measured wavelength also serves as the set wavelength:
// 300.00, 300.07, 300.14 and so on, reaching 1000.00 at 10 001 rows, inside the 1 to 5000 nm range
// the fit accepts.
QByteArray rows(int count) {
    QByteArray text = kHeader;
    for (int i = 0; i < count; ++i) {
        // A step of 0.07 stays distinct after rounding to two decimals, so no two rows share a
        // measured wavelength, which the fit refuses.
        const double measured = 300.0 + i * 0.07;
        // The cast truncates 20 times the unrounded value: for i = 1, 20 × 300.07 ≈ 6001.4, so the
        // row reads "300.07,6001,300.07".
        text += QByteArray::number(measured, 'f', 2) + ',' +
                QByteArray::number(static_cast<long long>(20 * measured)) + ',' +
                QByteArray::number(measured, 'f', 2) + '\n';
    }
    return text;
}

}  // namespace

// halvorin-cli fit: the fit of a points file, the files it refuses, and --write against a
// simulated instrument with the equation read back.
class TestCliFit : public QObject {
    Q_OBJECT
    SimulatorFixture fixture;
    // QTemporaryDir removes the directory and every points file in it when the test object is
    // destroyed.
    QTemporaryDir dir;
    QString out;
    QString err;

    // Writes content to a new file and returns its path. The static counter numbers files across
    // all tests, so no test overwrites another's file, and a failed or short write aborts the
    // whole run through qFatal.
    QString file(const QByteArray& content) {
        static int n = 0;
        const QString path = dir.filePath(QStringLiteral("points-%1.csv").arg(++n));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

    // No port is added here; tests that need an instrument pass --port themselves, and the others
    // run the fit with none.
    int run(const QStringList& arguments) {
        CliRun ran = runCliCaptured(arguments);
        out = std::move(ran.out);
        err = std::move(ran.err);
        return ran.status;
    }

    // Parses the whole output as one JSON document; plain-text output or a parse failure yields an
    // empty object.
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }

    // Accepts each coefficient within a relative error of 1e-9 of the wanted value, so a wanted 0
    // would need an exact 0. On failure it prints the value got with 17 significant digits.
    static void compareCoefficients(const QJsonObject& o, const QList<double>& want) {
        const char* names[] = {"cubic", "quadratic", "linear", "constant"};
        for (int k = 0; k < 4; ++k) {
            const double got = o.value(QLatin1StringView(names[k])).toDouble();
            QVERIFY2(std::fabs(got - want[k]) <= 1e-9 * std::fabs(want[k]),
                     qPrintable(QStringLiteral("%1: %2").arg(names[k]).arg(got, 0, 'g', 17)));
        }
    }

private Q_SLOTS:
    // Each test starts from a freshly started simulator at position 5000; cleanup stops it.
    void init() {
        fixture.start();
        fixture.sim->setPosition(5000, true);
    }
    void cleanup() { fixture.stop(); }

    void fitPrintsCoefficientsAndResiduals() {
        // The first point has an empty set wavelength yet still counts: points_used is 5.
        const QString path = file(kFivePoints);
        QCOMPARE(run({"fit", path, "--json"}), int(CliSuccess));
        QVERIFY2(err.isEmpty(), qPrintable(err));
        const QJsonObject o = json();
        compareCoefficients(o, kFiveCoefficients);
        QCOMPARE(o.value("degree").toInt(), 3);
        QCOMPARE(o.value("points_used").toInt(), 5);
        // Residuals are in steps and checked to 1e-6; the largest belongs to the point set at 650
        // nm and measured at 650.3 nm.
        QVERIFY(std::fabs(o.value("rms_residual_steps").toDouble() - 5.211725658156066) < 1e-6);
        QVERIFY(std::fabs(o.value("max_residual_steps").toDouble() - 7.563842272350265) < 1e-6);
        QCOMPARE(o.value("worst_set_wavelength").toDouble(), 650.0);
        QCOMPARE(o.value("worst_measured_wavelength").toDouble(), 650.3);
        // toBool(true) returns true for a missing key, so this fails unless exact_fit is present
        // and false.
        QCOMPARE(o.value("exact_fit").toBool(true), false);
        QVERIFY(o.value("problem").isNull());
        // The written key appears only when --write is given.
        QVERIFY(!o.contains("written"));
        // Nothing goes to an instrument without --write.
        QVERIFY(fixture.sim->received().isEmpty());

        // The options are accepted before the command as well, with the same coefficients.
        QCOMPARE(run({"--json", "fit", path}), int(CliSuccess));
        compareCoefficients(json(), kFiveCoefficients);

        // Plain output prints one "name: value" per line, starting with the cubic coefficient.
        QCOMPARE(run({"fit", path}), int(CliSuccess));
        const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0).section(u':', 0, 0), QStringLiteral("cubic"));
        QVERIFY(lines.contains(QStringLiteral("degree: 3")));
        QVERIFY(lines.contains(QStringLiteral("points_used: 5")));
        QVERIFY(lines.contains(QStringLiteral("worst_set_wavelength: 650.0")));
    }

    void aLineFillsTheHigherTermsWithWholeZeros() {
        // Unmeasured rows (0) take no part.
        const QString path = file(kHeader + "500,10000,500\n550,11000,0\n600,12000,600\n");
        // The row measured at 0 is left out, so the fit takes (500 nm, 10000 steps) and (600 nm,
        // 12000 steps): slope 2000 / 100 = 20.0 steps per nm, degree 1.
        QCOMPARE(run({"fit", path}), int(CliSuccess));
        // Terms above the fitted degree print as a whole 0, while the linear coefficient keeps its
        // decimal.
        QVERIFY2(out.startsWith(QStringLiteral("cubic: 0\nquadratic: 0\nlinear: 20.0")),
                 qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("degree: 1\npoints_used: 2\n")));
        QVERIFY(out.contains(QStringLiteral("\nconstant: ")));
        // Two points, two coefficients: the line passes through both, whatever their errors.
        QVERIFY2(out.contains(QStringLiteral("\nexact_fit: yes\n")), qPrintable(out));
    }

    // 10 000 points is the most a file may hold; one more is refused (see refusedFiles).
    void tenThousandPointsAreFitted() {
        QCOMPARE(run({"fit", file(rows(10'000)), "--json"}), int(CliSuccess));
        QCOMPARE(json().value("points_used").toInt(), 10'000);
        QCOMPARE(json().value("degree").toInt(), 3);
    }

    void refusedFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing column") << kHeader + "500,10000,500\n600,12000\n"
                                        << "Line 3: expected 3 columns";
        QTest::newRow("text in a number") << kHeader + "500,10000,500\n600,twelve,600\n"
                                          << "Line 3: \"twelve\" in column position_steps";
        QTest::newRow("empty file") << QByteArray() << "The file is empty.";
        QTest::newRow("10 001 points")
            << rows(10'001) << "Line 10002: the file holds more than 10000 points";
        // A measured wavelength of 0 is not usable, leaving one of two points, fewer than the two
        // a fit needs.
        QTest::newRow("one usable point")
            << kHeader + "500,10000,500\n600,12000,0\n"
            << "holds 1 usable points (a measured wavelength above 0) among 2; a fit needs at "
               "least 2.";
        // A header with no rows gives 0 usable points; the empty-file message is kept for a file
        // with no bytes.
        QTest::newRow("no points") << kHeader << "holds 0 usable points";
        // 1e308 parses as a double but lies outside the 1 to 5000 nm range for measured
        // wavelengths.
        QTest::newRow("measured wavelength 1e308")
            << kHeader + "500,10000,500\n600,12000,1e308\n"
            << "Line 3: the measured wavelength 1e308 (column measured_wavelength_nm) is outside 1 "
               "to 5000 nm";
        QTest::newRow("negative measured wavelength")
            << kHeader + "500,10000,500\n600,12000,600\n700,1,-3\n"
            << "Line 4: the measured wavelength -3";
        QTest::newRow("two points at one measured wavelength")
            << kHeader + "500,10000,550\n600,12000,550\n"
            << "Two points have the same measured wavelength, 550 nm (set wavelengths 500 and "
               "600 nm).";
    }
    void refusedFiles() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path = file(content);
        // --write and a port are given, yet every refusal is a usage error and the simulator
        // receives nothing, so the file is checked before any request is sent.
        QCOMPARE(run({"fit", path, "--write", "--port", fixture.port()}), int(CliUsageError));
        QVERIFY2(err.startsWith(QStringLiteral("halvorin-cli: ") + path), qPrintable(err));
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(out.isEmpty());
        QVERIFY(fixture.sim->received().isEmpty());
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no file") << QStringList{"fit"} << "fit needs a points file.";
        // Neither a.csv nor b.csv exists, so these messages show the arguments are checked before
        // any file is opened.
        QTest::newRow("two files")
            << QStringList{"fit", "a.csv", "b.csv"} << "fit takes one points file.";
        QTest::newRow("unknown option") << QStringList{"fit", "a.csv", "--force"}
                                        << "fit takes only --write, --json and --port PORT.";
        QTest::newRow("missing file")
            << QStringList{"fit", "/nonexistent/points.csv"}
            << "/nonexistent/points.csv: Could not open /nonexistent/points.csv";
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QCOMPARE(run(arguments), int(CliUsageError));
        QVERIFY2(err.contains(message), qPrintable(err));
    }

    // As the window's Save: the four coefficients, the user calibration switched off and on
    // again when it is in use, then the coefficients read back.
    void writeSavesTheEquationAndReadsItBack() {
        // Switching the user calibration on first makes the write switch it off and on again;
        // clearing the record then leaves only the fit's own requests.
        QCOMPARE(run({"--port", fixture.port(), "usercal", "on"}), int(CliSuccess));
        fixture.sim->clearReceived();
        QCOMPARE(run({"fit", file(kFivePoints), "--write", "--port", fixture.port(), "--json"}),
                 int(CliSuccess));
        QVERIFY2(err.isEmpty(), qPrintable(err));
        const QJsonObject o = json();
        QCOMPARE(o.value("written").toBool(), true);
        QCOMPARE(o.value("user_calibration").toBool(), true);
        QCOMPARE(o.value("read_back").toString(), o.value("equation").toString());

        // The present coefficients are read first, to be written back should a write fail.
        QCOMPARE(fixture.sim->received().mid(0, 4),
                 (QStringList{"<cubic?>", "<quadratic?>", "<linear?>", "<constant?>"}));
        const QStringList sent = fixture.sim->received().mid(4);
        QCOMPARE(sent.size(), 12);
        // The written coefficients are compared by their leading digits only, so the check holds
        // whatever further digits or exponent form follow.
        QVERIFY(sent[0].startsWith(QStringLiteral("<cubic 5.3556750663")));
        QVERIFY(sent[1].startsWith(QStringLiteral("<quadratic -0.00096204178678")));
        QVERIFY(sent[2].startsWith(QStringLiteral("<linear 20.7368634195")));
        QVERIFY(sent[3].startsWith(QStringLiteral("<constant -163.192156263")));
        // Then what the instrument holds and uses, read back.
        QCOMPARE(sent.mid(4),
                 (QStringList{"<usercal?>", "<usercal 0>", "<usercal 1>", "<cubic?>",
                              "<quadratic?>", "<linear?>", "<constant?>", "<usercal?>"}));
        // The user calibration ends on, as it was before the write.
        QVERIFY(fixture.sim->usesUserCalibration());

        // What the instrument holds now, asked separately.
        const QString equation = o.value("equation").toString();
        // The report's equation must match what a separate equation command prints, so the report
        // shows the equation the instrument holds.
        QCOMPARE(run({"--port", fixture.port(), "equation"}), int(CliSuccess));
        QVERIFY2(out.contains(QStringLiteral("equation: ") + equation), qPrintable(out));
    }

    // Written while the factory calibration is in use, the new one is switched on: a
    // calibration written and left unused would change nothing the user sees.
    void writeSwitchesTheUserCalibrationOn() {
        // Here the user calibration starts off, so no "<usercal 0>" is sent, only the "<usercal
        // 1>" that puts the new coefficients into use.
        QCOMPARE(run({"--port", fixture.port(), "fit", file(kFivePoints), "--write"}),
                 int(CliSuccess));
        QVERIFY2(out.contains(QStringLiteral("\nwritten: yes\nuser_calibration: yes\n")),
                 qPrintable(out));
        QVERIFY(!fixture.sim->received().contains(QStringLiteral("<usercal 0>")));
        QVERIFY(fixture.sim->received().contains(QStringLiteral("<usercal 1>")));
        QVERIFY(fixture.sim->usesUserCalibration());
    }

    // Whatever fails, the report says what the instrument holds and uses as read back at the
    // end, and the exit status says that something failed.
    void writeFailures_data() {
        // word names the request the fault hits; the bools give the expected written and
        // user_calibration values in the report and the simulator's final calibration state.
        QTest::addColumn<QString>("word");
        QTest::addColumn<QByteArray>("reply");  // "error": refused; "write": set forms refused
        QTest::addColumn<bool>("in_use");       // the user calibration before the write
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("user_calibration");
        QTest::addColumn<QString>("message");
        // The linear write is refused, so nothing counts as written, and the calibration, off
        // before, stays off.
        QTest::newRow("rejected coefficient")
            << "linear" << QByteArray("error") << false << false << false << "linear";
        // The constant read back is replaced by 1.5, which does not match the fitted constant, so
        // the coefficients count as not written although the calibration was switched on.
        QTest::newRow("other coefficient held")
            << "constant" << QByteArray("<constant 1.5>") << false << false << true
            << "The instrument holds ";
        // Only the usercal set forms are refused: the coefficients are written, but the
        // calibration, off before, cannot be switched on.
        QTest::newRow("switching on refused")
            << "usercal" << QByteArray("write") << false << true << false
            << "The coefficients were written, but the user calibration could not be switched "
               "on";
        // With the calibration on before, switching it off is refused as well, so it stays on and
        // the report says so.
        QTest::newRow("switching off and on refused")
            << "usercal" << QByteArray("write") << true << true << true
            << "The coefficients were written, but the user calibration could not be switched "
               "on";
    }
    void writeFailures() {
        QFETCH(QString, word);
        QFETCH(QByteArray, reply);
        QFETCH(bool, in_use);
        QFETCH(bool, written);
        QFETCH(bool, user_calibration);
        QFETCH(QString, message);
        if (in_use) {
            QCOMPARE(run({"--port", fixture.port(), "usercal", "on"}), int(CliSuccess));
        }
        // Any reply other than the two markers is used as a literal reply to the word's request.
        if (reply == "error") {
            fixture.sim->setErrorOn(word);
        } else if (reply == "write") {
            fixture.sim->setErrorOnWrite(word);
        } else {
            fixture.sim->setReplyOverride(word, reply);
        }
        // Every row ends with the instrument error status, whatever was written.
        QCOMPARE(run({"fit", file(kFivePoints), "--write", "--port", fixture.port(), "--json"}),
                 int(CliInstrumentError));
        const QJsonObject o = json();
        // The fit is shown even so.
        QCOMPARE(o.value("points_used").toInt(), 5);
        // isBool catches a missing key, which toBool alone would read as false.
        QVERIFY2(o.value("written").isBool() && o.value("written").toBool() == written,
                 qPrintable(out));
        QVERIFY2(o.value("user_calibration").isBool() &&
                     o.value("user_calibration").toBool() == user_calibration,
                 qPrintable(out));
        // The simulator's own state must agree with the reported user_calibration.
        QCOMPARE(fixture.sim->usesUserCalibration(), user_calibration);
        QVERIFY2(err.contains(message), qPrintable(err));
    }

    // A fit that does not rise over 260 to 1100 nm is printed with its problem, refused as the
    // points' fault, and never sent.
    void fitThatDoesNotRiseIsNotWritten() {
        // The point set at 700 nm is measured at 650 nm, out of line with the rest; the fit
        // through these five stops rising, and the message names 830.6 nm.
        const QString path = file(kHeader +
                                  "300,6000,300\n400,8000,400\n500,10000,500\n700,14000,650\n"
                                  "800,16000,800\n");
        // A fit with a problem is still printed, with the problem in the report, but the status is
        // a usage error.
        QCOMPARE(run({"fit", path, "--json"}), int(CliUsageError));
        QVERIFY2(json().value("problem").toString().contains(u"stops rising"), qPrintable(out));
        QVERIFY2(err.contains(u"830.6 nm"), qPrintable(err));

        // With --write the report says written: no, and no request reaches the simulator.
        QCOMPARE(run({"fit", path, "--write", "--port", fixture.port()}), int(CliUsageError));
        QVERIFY2(out.contains(QStringLiteral("\nwritten: no\n")), qPrintable(out));
        QVERIFY(fixture.sim->received().isEmpty());
    }

    void writeWithoutAnInstrument() {
        // The port name is kept before the simulator stops, so the tool is pointed at a port with
        // no instrument behind it.
        const QString port = fixture.port();
        fixture.stop();
        // The fit is still reported with written: no, the status is the connection error, and err
        // names the port.
        QCOMPARE(run({"--port", port, "fit", file(kFivePoints), "--write"}),
                 int(CliConnectionError));
        QVERIFY(out.contains(QStringLiteral("\nwritten: no\n")));
        QVERIFY2(err.contains(port), qPrintable(err));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCliFit)
#include "tst_cli_fit.moc"
