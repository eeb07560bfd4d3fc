/*
 * Tests the halvorin-cli command-line tool against a simulated instrument that SimulatorFixture
 * starts afresh for each test. Most tests run the tool in-process through runCliCaptured and keep
 * its standard output and error in the out and err fields. They then compare the requests the
 * simulator recorded with what was typed, and the returned status with the CliApp status
 * constants. Faults are injected by making the simulator refuse or garble a request, or by
 * unplugging it. The interrupt and exit-status tests launch the built executable with QProcess
 * instead, since a signal and a process exit code need a real process.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <utility>

#include "CliApp.h"
#include "CliRun.h"
#include "SimulatorFixture.h"

using namespace std::chrono_literals;

// halvorin-cli against a simulated instrument: what reaches the wire for what is typed, and the
// exit status for each kind of failure.
class TestCli : public QObject {
    Q_OBJECT
    SimulatorFixture fixture;
    // Holds the standard output of the latest run call; each call overwrites it, so a check must
    // follow the run it belongs to.
    QString out;
    QString err;

    // Runs the tool once and returns its exit status. Unless withPort is false, the simulator's
    // port is put in front so the tool talks to this fixture rather than choosing a port itself.
    int run(QStringList arguments, bool withPort = true) {
        if (withPort) {
            // Prepending the port before the option leaves the list as "--port", PORT, then the
            // typed arguments, with the option before the command.
            arguments.prepend(fixture.port());
            arguments.prepend(QStringLiteral("--port"));
        }
        CliRun ran = runCliCaptured(arguments);
        out = std::move(ran.out);
        err = std::move(ran.err);
        return ran.status;
    }

private Q_SLOTS:
    // Every test starts at position 5000 with the flag set; the positions the move rows expect,
    // 5002 and 4990, are worked from this start.
    void init() {
        fixture.start();
        fixture.sim->setPosition(5000, true);
    }
    // Stopping the simulator after each test keeps recorded requests and injected faults from
    // reaching the next one.
    void cleanup() { fixture.stop(); }

    void commandsSendWhatWasTyped_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("sent");  // the leading requests, in order
        QTest::addColumn<QString>("printed");   // a line of the output
        // A real 550 goes on the wire with one decimal, while a typed 0.0 goes as a bare 0 (next
        // row) yet is still printed as 0.0.
        QTest::newRow("wavelength as a real")
            << QStringList{"wavelength", "550"} << QStringList{"<wavelength 550.0>"}
            << "wavelength: 550.0";
        QTest::newRow("zeroth order as a whole 0")
            << QStringList{"wavelength", "0.0"} << QStringList{"<wavelength 0>"}
            << "wavelength: 0.0";
        QTest::newRow("read wavelength")
            << QStringList{"wavelength"} << QStringList{"<wavelength?>"} << "wavelength:";
        // The 2.9 steps are truncated to 2, and with no speed typed 500 is sent as the speed; from
        // 5000 the printed position is 5002.
        QTest::newRow("move meets truncation")
            << QStringList{"move", "2.9"} << QStringList{"<move 2 500>"} << "position: 5002";
        // A negative count moves down, 5000 - 10 = 4990, and the typed speed 250 is sent in place
        // of 500.
        QTest::newRow("move with speed") << QStringList{"move", "-10", "250"}
                                         << QStringList{"<move -10 250>"} << "position: 4990";
        QTest::newRow("goto") << QStringList{"goto", "1234"} << QStringList{"<goto 1234>"}
                              << "position: 1234";
        // Setting the equation first reads all four present coefficients, then writes cubic to
        // constant; the whole 0 stays 0 and 1e-05 keeps its exponent form on the wire and in the
        // printed equation.
        QTest::newRow("equation typed as whole and real")
            << QStringList{"set-equation", "0", "1e-05", "2.5", "100"}
            << QStringList{"<cubic?>",  "<quadratic?>",      "<linear?>",    "<constant?>",
                           "<cubic 0>", "<quadratic 1e-05>", "<linear 2.5>", "<constant 100>"}
            << "equation: 0x^3 + 1e-05x^2 + 2.5x + 100";
        QTest::newRow("factory equation")
            << QStringList{"equation", "--factory"}
            << QStringList{"<factory 1>",      "<factorycubic?>",    "<factoryquadratic?>",
                           "<factorylinear?>", "<factoryconstant?>", "<factory 0>"}
            << "equation:";
        QTest::newRow("zeroth order position")
            << QStringList{"set-zero-order", "321"} << QStringList{"<zeroordersteps 321>"}
            << "zero_order: 321";
        QTest::newRow("factory calibration chosen")
            << QStringList{"usercal", "off"} << QStringList{"<usercal 0>"}
            << "user_calibration: off";
        // Firmware 1.2.0 is what the simulator reports; listAndPortChoice expects the same value.
        QTest::newRow("info") << QStringList{"info"} << QStringList{"<serial?>", "<firmware?>"}
                              << "firmware: 1.2.0";
    }
    void commandsSendWhatWasTyped() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, sent);
        QFETCH(QString, printed);
        QCOMPARE(run(arguments), int(CliSuccess));
        // Only the leading requests are compared, so anything the tool sends after them does not
        // fail the row.
        QCOMPARE(fixture.sim->received().mid(0, sent.size()), sent);
        // The printed text need only appear somewhere in the output, so "wavelength:" matches
        // whatever value is read.
        QVERIFY2(out.contains(printed), qPrintable(out));
        QVERIFY(err.isEmpty());
    }

    void gotoHomesWhenTheInstrumentIsLost() {
        // With the flag false, the tool's goto is followed by a home and a second goto to the same
        // target, as the comparison below requires.
        fixture.sim->setPosition(0, false);
        QCOMPARE(run({"goto", "1234"}), int(CliSuccess));
        QCOMPARE(fixture.sim->received().mid(0, 3),
                 (QStringList{"<goto 1234>", "<home>", "<goto 1234>"}));
    }

    void jsonPrintsOneObject() {
        QCOMPARE(run({"--json", "wavelength", "550"}), int(CliSuccess));
        // fromJson fails on more than one top-level value, so isObject shows the output is exactly
        // one JSON object.
        const QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8());
        QVERIFY2(doc.isObject(), qPrintable(out));
        QCOMPARE(doc.object().value(u"wavelength").toDouble(), 550.0);
    }

    void failuresHaveTheirStatus_data() {
        QTest::addColumn<QStringList>("arguments");
        // knob names the fault injected before the run; an empty knob injects none, as in the
        // three usage-error rows.
        QTest::addColumn<QString>("knob");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown command")
            << QStringList{"dance"} << "" << int(CliUsageError) << "Unknown command";
        QTest::newRow("missing argument")
            << QStringList{"goto"} << "" << int(CliUsageError) << "Wrong number of arguments";
        QTest::newRow("not a number")
            << QStringList{"move", "ten"} << "" << int(CliUsageError) << "must be a number";
        QTest::newRow("not on or off")
            << QStringList{"usercal", "maybe"} << "" << int(CliUsageError) << "on";
        QTest::newRow("instrument rejects") << QStringList{"position"} << "error"
                                            << int(CliInstrumentError) << "Error executing command";
        // The empty message matches any text, so for a garbled reply only the status, the err
        // prefix and the empty output are checked.
        QTest::newRow("reply does not read")
            << QStringList{"position"} << "garbage" << int(CliInstrumentError) << "";
        QTest::newRow("unplugged") << QStringList{"position"} << "unplug" << int(CliConnectionError)
                                   << "Please check the connection and try again.";
    }
    void failuresHaveTheirStatus() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, knob);
        QFETCH(int, status);
        QFETCH(QString, message);
        // All three faults target the "pos" request, the one the position command sends (see
        // listAndPortChoice).
        if (knob == u"error") {
            fixture.sim->setErrorOn(QStringLiteral("pos"));
        } else if (knob == u"garbage") {
            fixture.sim->setGarbageOn(QStringLiteral("pos"));
        } else if (knob == u"unplug") {
            fixture.sim->unplug();
        }
        QCOMPARE(run(arguments), status);
        QVERIFY2(err.startsWith(u"halvorin-cli: "), qPrintable(err));
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(out.isEmpty());
    }

    void scanVisitsTheChosenRange_data() {
        QTest::addColumn<QStringList>("range");  // start, end, step
        QTest::addColumn<QStringList>("sent");
        // Steps run from start toward end and include end only when it lies on the grid: 400 to
        // 410 by 5 visits 400, 405 and 410.
        QTest::newRow("upwards, end on the grid")
            << QStringList{"400", "410", "5"}
            << QStringList{"<wavelengthd 400.0>", "<wavelengthd 405.0>", "<wavelengthd 410.0>"};
        QTest::newRow("downwards")
            << QStringList{"410", "400", "5"}
            << QStringList{"<wavelengthd 410.0>", "<wavelengthd 405.0>", "<wavelengthd 400.0>"};
        // 400 to 409 by 5 stops at 405, since 410 would pass the end.
        QTest::newRow("end off the grid")
            << QStringList{"400", "409", "5"}
            << QStringList{"<wavelengthd 400.0>", "<wavelengthd 405.0>"};
        QTest::newRow("start equals end")
            << QStringList{"550", "550", "5"} << QStringList{"<wavelengthd 550.0>"};
    }
    void scanVisitsTheChosenRange() {
        QFETCH(QStringList, range);
        QFETCH(QStringList, sent);
        QCOMPARE(run(QStringList{"scan"} + range + QStringList{"0"}), int(CliSuccess));
        // Filtering keeps only the steps, dropping the home and any other request.
        QStringList steps = fixture.sim->received().filter(QStringLiteral("<wavelengthd"));
        QCOMPARE(steps, sent);
        // Each scan homes exactly once, whichever direction it runs.
        QCOMPARE(fixture.sim->received().count(QStringLiteral("<home>")), 1);
        // One "time: " line is printed per visited wavelength.
        QCOMPARE(out.count(u"time: "), sent.size());
        // mid(13) drops the 13 characters of "<wavelengthd " and chopped(1) the closing bracket,
        // so "<wavelengthd 410.0>" gives "410.0", the last wavelength the summary must name.
        QVERIFY(out.trimmed().endsWith(QStringLiteral("scan: completed  last_wavelength: %1")
                                           .arg(sent.last().mid(13).chopped(1))));
    }

    void scanWithUnpluggedInstrumentIsAConnectionError() {
        fixture.sim->unplug();
        QCOMPARE(run({"scan", "400", "410", "5", "0"}), int(CliConnectionError));
    }

    // Ctrl+C ends the scan at its next check, like the console's stop button, and the tool
    // says where it stopped.
    void interruptStopsTheScan() {
        // A real process is needed so that SIGINT reaches the tool as it would from Ctrl+C; ::kill
        // is POSIX, so this test needs a POSIX platform.
        QProcess cli;
        cli.start(QStringLiteral(HALVORIN_CLI_PATH),
                  {"--port", fixture.port(), "scan", "400", "500", "1", "30"});
        QVERIFY(cli.waitForStarted());
        // Signalling only after the step at 400.0 is on the wire and a line is readable makes the
        // summary name 400.0 rather than none.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.sim->received().contains(u"<wavelengthd 400.0>"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(cli.canReadLine(), 10000);  // the step has been reported
        ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        // An interrupted scan still exits normally with the success status rather than being ended
        // by the signal.
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), int(CliSuccess));
        const QString printed = QString::fromUtf8(cli.readAllStandardOutput());
        QVERIFY2(printed.trimmed().endsWith(u"scan: stopped  last_wavelength: 400.0"),
                 qPrintable(printed));
        // Exactly one step was sent, so the scan stopped before the step at 401.0.
        QCOMPARE(fixture.sim->received().filter(QStringLiteral("<wavelengthd")).size(), 1);
    }

    // Ctrl+C while the scan homes: homing runs to its end, then the scan ends with no step.
    void interruptWhileHomingEndsTheScanBeforeAnyStep() {
        // Slowed motion and a start at 20000 with the flag false make the scan home first and keep
        // the motor moving long enough to signal during homing.
        fixture.sim->setMotionTimeScale(0.2);
        fixture.sim->setPosition(20000, false);  // homing takes some two seconds
        QProcess cli;
        cli.start(QStringLiteral(HALVORIN_CLI_PATH),
                  {"--port", fixture.port(), "scan", "400", "500", "1", "0"});
        QVERIFY(cli.waitForStarted());
        // The first request must be the home, and the motor must still be moving, so the signal
        // lands mid-homing.
        QVERIFY(fixture.sim->waitForReceived(1, 10s));
        QCOMPARE(fixture.sim->received().value(0), QStringLiteral("<home>"));
        QVERIFY(fixture.sim->isMoving());
        ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), int(CliSuccess));
        const QString printed = QString::fromUtf8(cli.readAllStandardOutput());
        QVERIFY2(printed.trimmed().endsWith(u"scan: stopped  last_wavelength: none"),
                 qPrintable(printed));
        // No step followed the home, and isHomed shows the interrupted home was completed.
        QCOMPARE(fixture.sim->received(), QStringList{"<home>"});
        QVERIFY(fixture.sim->isHomed());
    }

    // Simulated instruments are found like hardware through HALVORIN_EXTRA_PORTS.
    void listAndPortChoice() {
        // A second simulator, local to this test, gives the tool two instruments to find.
        InstrumentSimulator second;
        second.setMotionTimeScale(0.0);
        // The fixture's port and the second's, joined by a colon; the first printed object belongs
        // to the fixture's port.
        qputenv("HALVORIN_EXTRA_PORTS", (fixture.port() + u':' + second.portName()).toLocal8Bit());
        // With withPort false the tool looks for instruments itself; --json list prints one object
        // per line, one per instrument.
        QCOMPARE(run({"--json", "list"}, false), int(CliSuccess));
        const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QJsonObject first = QJsonDocument::fromJson(lines[0].toUtf8()).object();
        QCOMPARE(first.value(u"port").toString(), fixture.port());
        QCOMPARE(first.value(u"product").toString(), QStringLiteral("TMC300"));
        QCOMPARE(first.value(u"serial").toInteger(), 10231);
        QCOMPARE(first.value(u"firmware").toString(), QStringLiteral("1.2.0"));

        // Without --port and with two instruments found, the tool refuses with a usage error whose
        // message names the second port.
        QCOMPARE(run({"position"}, false), int(CliUsageError));  // which of the two?
        QVERIFY(err.contains(second.portName()));

        // With one instrument listed, it is picked without --port and the position read goes to
        // it.
        qputenv("HALVORIN_EXTRA_PORTS", second.portName().toLocal8Bit());
        QCOMPARE(run({"position"}, false), int(CliSuccess));
        QCOMPARE(second.received().last(), QStringLiteral("<pos?>"));

        // An empty list leaves nothing to find: a command gets the connection status, while list
        // succeeds and prints nothing.
        qputenv("HALVORIN_EXTRA_PORTS", "");
        QCOMPARE(run({"position"}, false), int(CliConnectionError));
        QCOMPARE(run({"list"}, false), int(CliSuccess));
        QVERIFY(out.isEmpty());
        qunsetenv("HALVORIN_EXTRA_PORTS");
    }

    // The real executable: options before the command, status codes through the process.
    void executableExitStatus() {
        // Options placed before the command and the exit code are checked through the executable
        // at HALVORIN_CLI_PATH.
        QProcess cli;
        cli.start(QStringLiteral(HALVORIN_CLI_PATH),
                  {"--json", "--port", fixture.port(), "position"});
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), int(CliSuccess));
        QCOMPARE(QJsonDocument::fromJson(cli.readAllStandardOutput())
                     .object()
                     .value(u"position")
                     .toInt(),
                 5000);
        // The same QProcess is started again once the first run has finished; a port path that
        // does not exist gives the connection status and is named on standard error.
        cli.start(QStringLiteral(HALVORIN_CLI_PATH),
                  {"--port", QStringLiteral("/dev/halvorin-no-such-port"), "position"});
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), int(CliConnectionError));
        QVERIFY(cli.readAllStandardError().contains("/dev/halvorin-no-such-port"));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
