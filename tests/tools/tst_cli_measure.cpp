// halvorin-cli scan measuring: a detector command read at each step, its reading on each line,
// in JSON and in the --csv file, its failures ending the scan; against a simulated instrument.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "CliApp.h"
#include "CliRun.h"
#include "ScanFile.h"
#include "SimulatorFixture.h"

namespace {

// A single-quoted shell word of `text`.
QString shellQuoted(QString text) {
    return u'\'' + text.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// The value of HALVORIN_STEP k as the commands below print it: k × 10⁻⁹.
double nanoReading(long long step) {
    return (QByteArray::number(step) + "e-9").toDouble();
}

}  // namespace

class TestCliMeasure : public QObject {
    Q_OBJECT
    SimulatorFixture fixture;
    std::unique_ptr<QTemporaryDir> dir;
    QString out;
    QString err;

    int run(const QStringList& arguments) {
        CliRun ran = runCliCaptured(QStringList{"--port", fixture.port()} + arguments);
        out = std::move(ran.out);
        err = std::move(ran.err);
        return ran.status;
    }
    [[nodiscard]] QList<QJsonObject> jsonLines() const {
        QList<QJsonObject> objects;
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
            objects.append(QJsonDocument::fromJson(line.toUtf8()).object());
        }
        return objects;
    }

private Q_SLOTS:
    void init() {
        fixture.start();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        fixture.stop();
        dir.reset();
    }

    // 21 steps, each with the reading its command printed, in JSON and in the file; --then
    // runs after the reading (it sees what the reading left).
    void readingsInJsonAndFile() {
        const QString path = dir->filePath(QStringLiteral("spectrum.csv"));
        const QString last = shellQuoted(dir->filePath(QStringLiteral("last-read")));
        QCOMPARE(run({"--json", "scan", "500", "510", "0.5", "0", "--csv", path, "--measure",
                      QStringLiteral("echo \"$HALVORIN_STEP\" > %1; echo 'reading:'; "
                                     "echo \"${HALVORIN_STEP}e-9\"")
                          .arg(last),
                      "--then", QStringLiteral("cat %1").arg(last)}),
                 int(CliSuccess));
        const QList<QJsonObject> lines = jsonLines();
        QCOMPARE(lines.size(), 22);  // 21 steps and the summary
        for (int step = 1; step <= 21; ++step) {
            const QJsonObject& line = lines[step - 1];
            QCOMPARE(line.value("signal").toDouble(), nanoReading(step));
            QCOMPARE(line.value("wavelength").toDouble(), 500.0 + 0.5 * (step - 1));
            QCOMPARE(line.value("then").toString(), QString::number(step));
        }
        QCOMPARE(lines.back().value("scan").toString(), QStringLiteral("completed"));

        const ScanFile file = readScanFile(path);
        QVERIFY2(file.problem.isEmpty(), qPrintable(file.problem));
        QCOMPARE(file.columns.join(u','), QStringLiteral("time_iso8601,wavelength_nm,signal"));
        QVERIFY(file.header.value("detector").startsWith(u"command: echo "));
        QCOMPARE(file.rows.size(), 21);
        for (int step = 1; step <= 21; ++step) {
            QCOMPARE(file.rows[step - 1].size(), 3);
            QCOMPARE(file.rows[step - 1][2].toDouble(), nanoReading(step));
        }
    }

    // The text line carries the reading after the wavelength.
    void readingOnTheTextLine() {
        QCOMPARE(run({"scan", "500", "500", "1", "0", "--measure", "printf '%s\\n' 4.25e-3"}),
                 int(CliSuccess));
        QVERIFY2(out.section(u'\n', 0, 0)
                     .endsWith(QStringLiteral("wavelength: 500.0  signal: "
                                              "0.00425")),
                 qPrintable(out));
    }

    // A reading that fails ends the scan at its step, naming the step and the reason, with exit
    // status 5; the readings before it are printed and in the file, and --then does not run
    // for the failed step.
    void failedReadingEndsTheScan_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("reason");
        QTest::newRow("prints no number")
            << "if [ \"$HALVORIN_STEP\" = 4 ]; then echo abc; else echo \"${HALVORIN_STEP}e-9\"; fi"
            << "10" << 4 << "step 4 (501.5 nm) printed no number: \"abc\"";
        QTest::newRow("exits 3")
            << "[ \"$HALVORIN_STEP\" = 7 ] && exit 3; echo \"${HALVORIN_STEP}e-9\""
            << "10" << 7 << "step 7 (503.0 nm) exited with status 3";
        QTest::newRow("outlives its time-out")
            << "[ \"$HALVORIN_STEP\" = 3 ] && sleep 30; echo \"${HALVORIN_STEP}e-9\""
            << "0.5" << 3 << "step 3 (501.0 nm) ran longer than 0.5 s";
    }
    void failedReadingEndsTheScan() {
        QFETCH(QString, command);
        QFETCH(QString, timeout);
        QFETCH(int, step);
        QFETCH(QString, reason);
        const QString path = dir->filePath(QStringLiteral("failed.csv"));
        const QString thens = dir->filePath(QStringLiteral("thens"));
        QCOMPARE(run({"--json", "scan", "500", "510", "0.5", "0", "--csv", path, "--measure",
                      command, "--measure-timeout", timeout, "--then",
                      QStringLiteral("echo x >> %1").arg(shellQuoted(thens))}),
                 int(CliDetectorFailed));
        QVERIFY2(
            err.contains(QStringLiteral("The detector at %1; the scan ends there.").arg(reason)),
            qPrintable(err));
        const QList<QJsonObject> lines = jsonLines();
        QCOMPARE(lines.size(), step - 1);
        for (int i = 1; i < step; ++i) {
            QCOMPARE(lines[i - 1].value("signal").toDouble(), nanoReading(i));
        }
        const ScanFile file = readScanFile(path);
        QCOMPARE(file.rows.size(), step - 1);
        for (int i = 1; i < step; ++i) {
            QCOMPARE(file.rows[i - 1].value(2).toDouble(), nanoReading(i));
        }
        QVERIFY2(file.header.value("ended").startsWith(u"detector failed: "),
                 qPrintable(file.header.value("ended")));
        QFile then_runs(thens);
        QCOMPARE(then_runs.open(QIODevice::ReadOnly) ? then_runs.readAll().count('\n') : 0,
                 step - 1);
    }

    // The simulated calibration lamp as the detector: its reading peaks at the green mercury
    // line, within one step of where the line is.
    void lampPeaksAtItsLine() {
        QCOMPARE(run({"--json", "scan", "540", "552", "0.5", "0", "--measure",
                      shellQuoted(QStringLiteral(HALVORIN_SIM)) + QStringLiteral(" lamp")}),
                 int(CliSuccess));
        QList<QJsonObject> lines = jsonLines();
        QCOMPARE(lines.size(), 26);  // 25 steps and the summary
        QCOMPARE(lines.takeLast().value("scan").toString(), QStringLiteral("completed"));
        double peak_wavelength = 0.0;
        double peak_signal = -1.0;
        for (const QJsonObject& line : lines) {
            QVERIFY2(line.value("signal").isDouble(),
                     qPrintable(QJsonDocument(line).toJson(QJsonDocument::Compact)));
            if (line.value("signal").toDouble() > peak_signal) {
                peak_signal = line.value("signal").toDouble();
                peak_wavelength = line.value("wavelength").toDouble();
            }
        }
        QCOMPARE(lines.front().value("wavelength").toDouble(), 540.0);
        QCOMPARE(lines.back().value("wavelength").toDouble(), 552.0);
        QVERIFY2(std::abs(peak_wavelength - 546.07) <= 0.5,
                 qPrintable(QString::number(peak_wavelength)));
        // A line, not a flat reading that happens to be largest there: the wings are far below.
        QVERIFY2(lines.front().value("signal").toDouble() < peak_signal / 10.0, qPrintable(out));
        QVERIFY2(lines.back().value("signal").toDouble() < peak_signal / 10.0, qPrintable(out));
    }

    // Options that cannot make a measuring scan are usage errors, before anything is sent.
    void refusedOptions_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        QTest::newRow("two detectors")
            << QStringList{"--measure", "echo 1", "--measure-attribute", "a/b/c/d"}
            << "scan reads one detector";
        QTest::newRow("two commands") << QStringList{"--measure", "echo 1", "--measure", "echo 2"}
                                      << "scan reads one detector";
        QTest::newRow("empty command")
            << QStringList{"--measure", " "} << "--measure needs a command.";
        QTest::newRow("address of three names")
            << QStringList{"--measure-attribute", "a/b/Current"}
            << "\"a/b/Current\" is not a Tango attribute address";
        QTest::newRow("time-out without a detector")
            << QStringList{"--measure-timeout", "5"} << "--measure-timeout is for a detector";
        QTest::newRow("time-out of 0")
            << QStringList{"--measure", "echo 1", "--measure-timeout", "0"}
            << "--measure-timeout must be above 0 seconds.";
    }
    void refusedOptions() {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        QCOMPARE(run(QStringList{"scan", "500", "501", "1", "0"} + options), int(CliUsageError));
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(fixture.sim->received().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliMeasure)
#include "tst_cli_measure.moc"
