#include <sys/stat.h>
#include <unistd.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <csignal>
#include <memory>
#include <utility>

#include "CliApp.h"
#include "CliRun.h"
#include "SimulatorFixture.h"

using namespace std::chrono_literals;

// halvorin-cli as a script meets it: where options may stand, what a usage error prints, the
// numbers it refuses before anything reaches the instrument, an empty listing, why a port could
// not be used, where the error reports go, and Ctrl+C during a move.
class TestCliUsage : public QObject {
    Q_OBJECT
    SimulatorFixture fixture;
    QString out;
    QString err;

    int run(const QStringList& arguments) {
        CliRun ran = runCliCaptured(arguments);
        out = std::move(ran.out);
        err = std::move(ran.err);
        return ran.status;
    }

    // The arguments with "PORT" standing for the simulator's address and "CSV" for a file in
    // the test's own folder.
    QStringList withPort(QStringList arguments) const {
        arguments.replaceInStrings(QStringLiteral("PORT"), fixture.port());
        arguments.replaceInStrings(QStringLiteral("CSV"),
                                   files->filePath(QStringLiteral("scan.csv")));
        return arguments;
    }
    std::unique_ptr<QTemporaryDir> files;

private Q_SLOTS:
    void init() {
        files = std::make_unique<QTemporaryDir>();
        QVERIFY(files->isValid());
        fixture.start();
        fixture.sim->setPosition(5000, true);
    }
    void cleanup() {
        fixture.stop();
        files.reset();
    }

    void globalOptionsStandAnywhere_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("sent");
        QTest::newRow("before the command")
            << QStringList{"--json", "--port", "PORT", "position"} << "<pos?>";
        QTest::newRow("after the command")
            << QStringList{"position", "--json", "--port", "PORT"} << "<pos?>";
        QTest::newRow("port= between the arguments")
            << QStringList{"move", "--port=PORT", "-10", "--json", "250"} << "<move -10 250>";
        QTest::newRow("after a scan's own options")
            << QStringList{"scan",  "400", "400",    "5",    "0",
                           "--csv", "CSV", "--port", "PORT", "--json"}
            << "<wavelengthd 400.0>";
    }
    void globalOptionsStandAnywhere() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, sent);
        QCOMPARE(run(withPort(arguments)), int(CliSuccess));
        QVERIFY2(fixture.sim->received().contains(sent),
                 qPrintable(fixture.sim->received().join(u' ')));
        const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        for (const QString& line : lines) {
            QVERIFY2(QJsonDocument::fromJson(line.toUtf8()).isObject(), qPrintable(line));
        }
    }

    // A value of a scan's option is the option's, even when it reads like a global option.
    void anOptionsValueIsNotAGlobalOption() {
        QCOMPARE(
            run(withPort({"--port", "PORT", "scan", "400", "400", "5", "0", "--then", "--json"})),
            int(CliCommandFailed));  // "--json" ran as a shell command, and failed
        QVERIFY2(!out.trimmed().startsWith(u'{'), qPrintable(out));
    }

    // One line naming the problem and where the usage is, not the whole usage; nothing sent.
    void usageErrorsAreOneLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown command") << QStringList{"dance"} << "Unknown command \"dance\".";
        QTest::newRow("unknown option")
            << QStringList{"-x", "position"} << "Unknown option \"-x\".";
        QTest::newRow("no command") << QStringList{"--json"} << "No command given.";
        QTest::newRow("port without name")
            << QStringList{"position", "--port"} << "--port needs a port name.";
        QTest::newRow("wrong count") << QStringList{"goto"} << "Wrong number of arguments";
        QTest::newRow("scan step 0")
            << QStringList{"scan", "400", "500", "0", "1"} << "STEP cannot be 0.";
        QTest::newRow("scan step 0.0")
            << QStringList{"scan", "400", "500", "-0.0", "1"} << "STEP cannot be 0.";
        QTest::newRow("update-check option")
            << QStringList{"update-check", "--now"} << "update-check takes only --url URL.";
        QTest::newRow("fit without file") << QStringList{"fit"} << "fit needs a points file.";
    }
    void usageErrorsAreOneLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QCOMPARE(run(QStringList{"--port", fixture.port()} + arguments), int(CliUsageError));
        const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(u"halvorin-cli: ") && lines[0].contains(message),
                 qPrintable(err));
        QCOMPARE(lines[1], QStringLiteral("see halvorin-cli --help"));
        QVERIFY(out.isEmpty());
        QVERIFY(fixture.sim->received().isEmpty());
    }

    // The arguments are read before the instrument is looked for: a usage error is told as one
    // even where no instrument would have been found.
    void usageErrorsComeBeforeTheSearch_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("goto") << QStringList{"goto", "99999999999999999999"};
        QTest::newRow("move") << QStringList{"move", "ten"};
        QTest::newRow("usercal") << QStringList{"usercal", "maybe"};
        QTest::newRow("equation") << QStringList{"equation", "--user"};
        QTest::newRow("set-zero-order") << QStringList{"set-zero-order", "1.5e"};
        QTest::newRow("wavelength") << QStringList{"wavelength", "green"};
    }
    void usageErrorsComeBeforeTheSearch() {
        QFETCH(QStringList, arguments);
        qputenv("HALVORIN_EXTRA_PORTS", "");
        const int status = run(arguments);
        qunsetenv("HALVORIN_EXTRA_PORTS");
        QCOMPARE(status, int(CliUsageError));
        QVERIFY2(err.endsWith(u"\nsee halvorin-cli --help\n"), qPrintable(err));
    }

    // 64 bits hold -9223372036854775808 to 9223372036854775807; beyond is refused as typed,
    // never wrapped or rounded to a real. A step count goes to the driver as a double, which
    // holds every whole number only up to 2^53.
    void wholeNumbersBeyondTheirRange_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sent");  // when accepted
        QTest::newRow("largest 64-bit zero order")
            << QStringList{"set-zero-order", "9223372036854775807"} << int(CliSuccess)
            << "<zeroordersteps 9223372036854775807>";
        QTest::newRow("smallest 64-bit zero order")
            << QStringList{"set-zero-order", "-9223372036854775808"} << int(CliSuccess)
            << "<zeroordersteps -9223372036854775808>";
        QTest::newRow("one above 64 bits")
            << QStringList{"set-zero-order", "9223372036854775808"} << int(CliUsageError) << "";
        QTest::newRow("one below 64 bits")
            << QStringList{"set-zero-order", "-9223372036854775809"} << int(CliUsageError) << "";
        QTest::newRow("far beyond, as a coefficient")
            << QStringList{"set-equation", "0", "0", "1", "123456789012345678901234567890"}
            << int(CliUsageError) << "";
        QTest::newRow("goto largest 64-bit")
            << QStringList{"goto", "9223372036854775807"} << int(CliUsageError) << "";
        QTest::newRow("goto beyond 64 bits")
            << QStringList{"goto", "18446744073709551616"} << int(CliUsageError) << "";
        QTest::newRow("goto one beyond a double's whole numbers")
            << QStringList{"goto", "9007199254740993"} << int(CliUsageError) << "";
        QTest::newRow("move speed beyond 64 bits")
            << QStringList{"move", "10", "99999999999999999999"} << int(CliUsageError) << "";
        QTest::newRow("goto one beyond a double's whole numbers, with a point")
            << QStringList{"goto", "9007199254740993.0"} << int(CliUsageError) << "";
        QTest::newRow("goto one beyond a double's whole numbers, with an exponent")
            << QStringList{"goto", "9.007199254740993e15"} << int(CliUsageError) << "";
        QTest::newRow("move a half beyond a double's whole numbers")
            << QStringList{"move", "-9007199254740992.5"} << int(CliUsageError) << "";
        QTest::newRow("goto a double's last whole number, with a point")
            << QStringList{"goto", "9007199254740992.0"} << int(CliSuccess)
            << "<goto 9007199254740992>";
        QTest::newRow("goto a double's last whole number")
            << QStringList{"goto", "-9007199254740992"} << int(CliSuccess)
            << "<goto -9007199254740992>";
    }
    void wholeNumbersBeyondTheirRange() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, sent);
        const int got = run(QStringList{"--port", fixture.port()} + arguments);
        if (status == CliUsageError) {
            QCOMPARE(got, status);
            QVERIFY2(err.contains(u"beyond"), qPrintable(err));
            QVERIFY2(err.contains(arguments.last()), qPrintable(err));
            QVERIFY(fixture.sim->received()
                        .filter(QRegularExpression(
                            QStringLiteral("<(goto|move|zeroordersteps|constant) ")))
                        .isEmpty());
        } else {
            // What the instrument makes of such a position is its own affair; it got the
            // number as typed.
            QVERIFY2(fixture.sim->received().contains(sent),
                     qPrintable(fixture.sim->received().join(u' ')));
        }
    }

    // A wavelength is 0 (the zeroth order) or within the instrument's 260 to 1100 nm, both
    // ends included, as in the console; anything else is a usage error and nothing is sent.
    void wavelengthsOutsideTheRange_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("sent");  // the first request; empty when refused
        QTest::newRow("100") << QStringList{"wavelength", "100"} << "";
        QTest::newRow("just below") << QStringList{"wavelength", "259.999"} << "";
        QTest::newRow("just above") << QStringList{"wavelength", "1100.0000001"} << "";
        QTest::newRow("smallest double above 0") << QStringList{"wavelength", "5e-324"} << "";
        QTest::newRow("negative") << QStringList{"wavelength", "-550"} << "";
        QTest::newRow("scan below the range") << QStringList{"scan", "100", "102", "1", "0"} << "";
        QTest::newRow("scan ending above the range")
            << QStringList{"scan", "1090", "1100.5", "1", "0"} << "";
        QTest::newRow("scan of the zeroth order") << QStringList{"scan", "0", "0", "1", "0"} << "";
        QTest::newRow("0") << QStringList{"wavelength", "0"} << "<wavelength 0>";
        QTest::newRow("260") << QStringList{"wavelength", "260"} << "<wavelength 260.0>";
        QTest::newRow("1100") << QStringList{"wavelength", "1100"} << "<wavelength 1100.0>";
        QTest::newRow("scan 260 to 1100")
            << QStringList{"scan", "260", "1100", "840", "0"} << "<home>";
    }
    void wavelengthsOutsideTheRange() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, sent);
        const int status = run(QStringList{"--port", fixture.port()} + arguments);
        if (sent.isEmpty()) {
            QCOMPARE(status, int(CliUsageError));
            QVERIFY2(
                err.contains(QStringLiteral("from 260.0 to 1100.0 nm, not ") + arguments[1]) ||
                    err.contains(QStringLiteral("from 260.0 to 1100.0 nm, not ") + arguments[2]),
                qPrintable(err));
            QCOMPARE(fixture.sim->received(), QStringList{});
        } else {
            QVERIFY2(status == CliSuccess, qPrintable(err));
            QCOMPARE(fixture.sim->received().value(0), sent);
        }
    }

    // Before anything moves, a scan of many points says how many, and what its pauses take.
    void longScanSaysItsSize_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("warning");  // empty: none
        // 260 to END in steps of 0.001, with END widened by 0.05 as the scan tool bar does
        QTest::newRow("100 000 points") << "359.949"
                                        << "";
        QTest::newRow("100 001 points")
            << "359.9501"
            << "this scan has 100001 points; its pauses alone take 27:46:41";
    }
    void longScanSaysItsSize() {
        QFETCH(QString, end);
        QFETCH(QString, warning);
        fixture.sim->unplug();  // the scan ends at the connection; the warning came before
        QCOMPARE(run({"--port", fixture.port(), "scan", "260", end, "0.001", "1"}),
                 int(CliConnectionError));
        QVERIFY2(err.contains(warning), qPrintable(err));
        if (warning.isEmpty()) {
            QVERIFY2(!err.contains(u"points"), qPrintable(err));
        } else {
            QVERIFY2(err.startsWith(QStringLiteral("halvorin-cli: ") + warning), qPrintable(err));
        }
    }

    // Nothing found is not a failure, but it is said, and JSON still reads as JSON.
    void emptyListing_data() {
        QTest::addColumn<bool>("json");
        QTest::addColumn<QString>("printed");
        QTest::newRow("text") << false << "";
        QTest::newRow("json") << true << "[]\n";
    }
    void emptyListing() {
        QFETCH(bool, json);
        QFETCH(QString, printed);
        qputenv("HALVORIN_EXTRA_PORTS", "");
        QStringList arguments{"list"};
        if (json) {
            arguments.append(QStringLiteral("--json"));
        }
        const int status = run(arguments);
        qunsetenv("HALVORIN_EXTRA_PORTS");
        if (QDir(QStringLiteral("/dev/serial/by-id")).exists()) {
            QSKIP("this machine has serial ports of its own to list");
        }
        QCOMPARE(status, int(CliSuccess));
        QCOMPARE(out, printed);
        QCOMPARE(err, QStringLiteral("halvorin-cli: no monochromator was found.\n"));
        if (json) {
            QVERIFY(QJsonDocument::fromJson(out.toUtf8()).isArray());
        }
    }
    // The fixed first line, then the system's reason, so the user knows what to fix.
    void connectionErrorSaysWhy_data() {
        QTest::addColumn<QString>("port");  // a path, or "FILE" for a plain file
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("reason");
        const QStringList position{"position"};
        const QStringList scan{"scan", "400", "410", "5", "0"};  // its homing meets the failure
        QTest::newRow("no such file")
            << "/dev/halvorin-no-such-port" << position << "No such file or directory";
        QTest::newRow("not a terminal")
            << "FILE" << position << "it is not a terminal, so not a serial port";
        QTest::newRow("permission denied") << "FILE 000" << position << "Permission denied";
        QTest::newRow("scan, no such file")
            << "/dev/halvorin-no-such-port" << scan << "No such file or directory";
    }
    void connectionErrorSaysWhy() {
        QFETCH(QString, port);
        QFETCH(QStringList, command);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        if (port.startsWith(u"FILE")) {
            if (port.endsWith(u"000") && ::geteuid() == 0) {
                QSKIP("root opens any file");
            }
            QFile file(dir.filePath(QStringLiteral("not-a-port")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (port.endsWith(u"000")) {
                QVERIFY(file.setPermissions({}));
            }
            port = file.fileName();
        }
        QCOMPARE(run(QStringList{"--port", port} + command), int(CliConnectionError));
        const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("halvorin-cli: Error communicating with monochromator "
                                          "at %1. Please check the connection and try again.")
                               .arg(port));
        QVERIFY2(lines[1].startsWith(u"halvorin-cli: ") && lines[1].contains(port) &&
                     lines[1].endsWith(reason),
                 qPrintable(err));
    }

    // A port another program holds is no connection failure: the tool says who holds it and
    // sends nothing, a scan included.
    void portInUseSaysWho_data() {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("position") << QStringList{"position"};
        QTest::newRow("scan") << QStringList{"scan", "400", "410", "5", "0"};
    }
    void portInUseSaysWho() {
        QFETCH(QStringList, command);
        QVERIFY(fixture.sim->holdPort(true));  // held by this process, through another handle
        QFile comm(QStringLiteral("/proc/self/comm"));
        QVERIFY(comm.open(QIODevice::ReadOnly));
        const QString holder = QStringLiteral("%1 (process %2)")
                                   .arg(QString::fromLocal8Bit(comm.readAll().trimmed()))
                                   .arg(QCoreApplication::applicationPid());
        QCOMPARE(run(QStringList{"--port", fixture.port()} + command), int(CliInstrumentError));
        QCOMPARE(err,
                 QStringLiteral("halvorin-cli: %1 is in use by %2.\n").arg(fixture.port(), holder));
        QCOMPARE(fixture.sim->received(), QStringList());
        fixture.sim->holdPort(false);
    }

    // The error reports of a dropped candidate, with the places they were raised at, go to
    // the tool's own log file, not to stderr among its messages; the console's log is left.
    void errorReportsGoToTheLog() {
        QTemporaryDir temp;
        fixture.sim->setGarbageOn(QStringLiteral("serial"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temp.path());
        environment.insert(QStringLiteral("HALVORIN_EXTRA_PORTS"), fixture.port());
        QProcess cli;
        cli.setProcessEnvironment(environment);
        cli.start(QStringLiteral(HALVORIN_CLI_PATH), {"list"});
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), int(CliSuccess));
        const QString printed = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(!printed.contains(u"Raised at"), qPrintable(printed));
        QVERIFY2(!printed.contains(u"Error parsing response"), qPrintable(printed));
        QFile log(QDir(temp.path()).filePath(QStringLiteral("halvorin-cli.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        QVERIFY2(logged.contains("Error parsing response from " + fixture.port().toUtf8()),
                 logged.constData());
        QVERIFY(logged.contains("Raised at"));
        QVERIFY(!QFile::exists(QDir(temp.path()).filePath(QStringLiteral("Tarvex Halvorin.log"))));
    }

    // A link or a named pipe planted at the tool's log name in the shared temporary folder is
    // left alone: the file the link names keeps its content, nothing waits for a reader, the
    // command runs as ever, and the log's absence is said once, not at every run.
    void plantedLogNames_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("printed");
        QTest::newRow("link, --version") << "link" << QStringList{"--version"} << "halvorin-cli ";
        QTest::newRow("fifo, --version") << "fifo" << QStringList{"--version"} << "halvorin-cli ";
        QTest::newRow("link, position")
            << "link" << QStringList{"--port", "PORT", "position"} << "position: 5000";
        QTest::newRow("fifo, position")
            << "fifo" << QStringList{"--port", "PORT", "position"} << "position: 5000";
    }
    void plantedLogNames() {
        QFETCH(QString, planted);
        QFETCH(QStringList, arguments);
        QFETCH(QString, printed);
        const QString log = files->filePath(QStringLiteral("halvorin-cli.log"));
        const QString victim = files->filePath(QStringLiteral("thesis.txt"));
        QFile precious(victim);
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.write("three years of work\n");
        precious.close();
        if (planted == u"link") {
            QVERIFY(QFile::link(victim, log));
        } else {
            QVERIFY(::mkfifo(QFile::encodeName(log).constData(), 0600) == 0);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), files->path());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                           files->filePath(QStringLiteral("cache")));
        QStringList said;
        for (int run = 0; run < 2; ++run) {
            QProcess cli;
            cli.setProcessEnvironment(environment);
            cli.start(QStringLiteral(HALVORIN_CLI_PATH), withPort(arguments));
            QVERIFY(cli.waitForFinished(20000));
            QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
            QCOMPARE(cli.exitCode(), int(CliSuccess));
            QVERIFY(QString::fromUtf8(cli.readAllStandardOutput()).startsWith(printed));
            said.append(QString::fromUtf8(cli.readAllStandardError()));
        }
        QVERIFY2(said[0].startsWith(
                     QStringLiteral("halvorin-cli: cannot write the log file %1 (").arg(log)),
                 qPrintable(said[0]));
        QCOMPARE(said[1], QString());
        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("three years of work\n"));
        QCOMPARE(QFileInfo(log).isSymLink(), planted == u"link");
    }

    // Points piped in, as `fit /dev/stdin < points.csv` or `fit <(...)` give them, are read as
    // far as the pipe goes, not taken for an empty file.
    void fitReadsAPipe() {
        QProcess cli;
        cli.start(QStringLiteral(HALVORIN_CLI_PATH), {"fit", "/dev/stdin", "--json"});
        QVERIFY(cli.waitForStarted());
        cli.write(
            "set_wavelength_nm,position_steps,measured_wavelength_nm\n"
            "400,8000,400.5\n500,10000,500.5\n600,12000,600.5\n700,14000,700.5\n");
        cli.closeWriteChannel();
        QVERIFY(cli.waitForFinished(20000));
        const QByteArray said = cli.readAllStandardError();
        QVERIFY2(cli.exitCode() == CliSuccess, said.constData());
        const QJsonObject fit = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
        QVERIFY(fit.contains(u"linear"));
        QVERIFY(std::isfinite(fit.value(u"linear").toDouble()));
    }

    // A single move has no stop: the first Ctrl+C says the tool waits for it and what a second
    // one does; the second leaves the grating moving.
    void interruptDuringAMove_data() {
        QTest::addColumn<int>("interrupts");
        QTest::newRow("one: waits for the move") << 1;
        QTest::newRow("two: leaves it moving") << 2;
    }
    void interruptDuringAMove() {
        QFETCH(int, interrupts);
        fixture.sim->setMotionTimeScale(1.0);  // 1000 steps at 500 a second: two seconds
        QProcess cli;
        cli.start(QStringLiteral(HALVORIN_CLI_PATH),
                  {"--port", fixture.port(), "move", "1000", "500"});
        QVERIFY(cli.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(fixture.sim->received().contains(u"<move 1000 500>"), 10000);
        QVERIFY(fixture.sim->isMoving());
        ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += cli.readAllStandardError())
                                     .contains("halvorin-cli: waiting for the move to end; a "
                                               "second Ctrl+C quits and leaves the grating "
                                               "moving."),
                                 5000);
        if (interrupts == 2) {
            ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
            QVERIFY(cli.waitForFinished(5000));
            QCOMPARE(cli.exitStatus(), QProcess::CrashExit);
            QVERIFY(fixture.sim->isMoving());
        } else {
            QVERIFY(cli.waitForFinished(10000));
            QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
            QCOMPARE(cli.exitCode(), int(CliSuccess));
            QCOMPARE(cli.readAllStandardOutput(), QByteArray("position: 6000\n"));
        }
    }
};

QTEST_GUILESS_MAIN(TestCliUsage)
#include "tst_cli_usage.moc"
