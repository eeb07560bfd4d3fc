#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <utility>

#include "CliApp.h"
#include "CliRun.h"
#include "HostileTargets.h"
#include "ScanFile.h"
#include "SimulatorFixture.h"

using namespace std::chrono_literals;

namespace {

// What a run of the executable left behind.
struct Ran {
    int status = -1;  // exit status, or -1 when it did not exit normally in time
    QByteArray out;
    QByteArray err;
};

// Runs halvorin-cli with its standard output on a pipe and its standard error on a
// pseudo-terminal (as in an interactive shell with the output redirected) or on a pipe.
Ran runExecutable(const QStringList& arguments, bool err_on_terminal) {
    Ran ran;
    int out_pipe[2];
    int err_fds[2];  // read end, write end
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        return ran;
    }
    if (err_on_terminal) {
        if (::openpty(&err_fds[0], &err_fds[1], nullptr, nullptr, nullptr) != 0) {
            return ran;
        }
        ::fcntl(err_fds[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(err_fds[1], F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(err_fds, O_CLOEXEC) != 0) {
        return ran;
    }
    // Everything the child needs is made before the fork: it only redirects and executes.
    QList<QByteArray> storage{QByteArray(HALVORIN_CLI_PATH)};
    for (const QString& a : arguments) {
        storage.append(a.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& a : storage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(null_input, STDIN_FILENO);
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_fds[1], STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(null_input);
    ::close(out_pipe[1]);
    ::close(err_fds[1]);

    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_fds[0], POLLIN, 0}};
    QByteArray* sinks[2] = {&ran.out, &ran.err};
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int open_count = 2;
    while (open_count > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(fds, 2, 100) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                // End of file; a terminal whose other side has closed reads EIO instead.
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    if (open_count > 0) {
        ::kill(pid, SIGKILL);
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) && open_count == 0 ? WEXITSTATUS(status) : -1;
    return ran;
}

// "time: T  wavelength: W  rest" as printed for each step.
const QRegularExpression kStepLine(QStringLiteral("^time: (\\S+)  wavelength: (\\S+)(?:  (.*))?$"));

}  // namespace

// halvorin-cli scan beyond its steps: the progress line on a terminal, the record written with
// --csv, and the command run at each wavelength with --then; against a simulated instrument.
class TestCliScan : public QObject {
    Q_OBJECT
    SimulatorFixture fixture;
    std::unique_ptr<QTemporaryDir> dir;  // the test's files
    QString out;
    QString err;

    int run(QStringList arguments) {
        arguments = QStringList{"--port", fixture.port()} + arguments;
        CliRun ran = runCliCaptured(arguments);
        out = std::move(ran.out);
        err = std::move(ran.err);
        return ran.status;
    }

    [[nodiscard]] QStringList sentWavelengths() const {
        QStringList sent;
        for (const QString& request : fixture.sim->received()) {
            if (request.startsWith(u"<wavelengthd ")) {
                sent.append(request.mid(13).chopped(1));
            }
        }
        return sent;
    }

    static QStringList lines(const QByteArray& bytes) {
        return QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void init() {
        fixture.start();
        fixture.sim->setPosition(5000, true);
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        fixture.stop();
        dir.reset();
    }

    // A scan of 21 steps with a 0.1 s pause, its error stream on a terminal and on a pipe: only
    // the terminal gets the progress, one line drawn over itself from "Scan 1 of 21" to
    // "Scan 21 of 21 · 0:00 left" and wiped at the end. The results are the same either way.
    void progressOnlyOnATerminal_data() {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("terminal") << true;
        QTest::newRow("pipe") << false;
    }
    void progressOnlyOnATerminal() {
        QFETCH(bool, terminal);
        const Ran ran =
            runExecutable({"--port", fixture.port(), "scan", "400", "420", "1", "0.1"}, terminal);
        QCOMPARE(ran.status, int(CliSuccess));

        const QStringList printed = lines(ran.out);
        QCOMPARE(printed.size(), 22);
        QCOMPARE(printed.filter(kStepLine).size(), 21);
        QCOMPARE(printed.last(), QStringLiteral("scan: completed  last_wavelength: 420.0"));
        QVERIFY(!ran.out.contains('\r'));
        if (!terminal) {
            QCOMPARE(ran.err, QByteArray());
            return;
        }

        // Each drawing starts with a carriage return; spaces wipe what a longer one left.
        const QString drawn = QString::fromUtf8(ran.err);
        QVERIFY2(!drawn.contains(u'\n'), qPrintable(drawn));
        QStringList texts;
        for (const QString& piece : drawn.split(u'\r', Qt::SkipEmptyParts)) {
            if (!piece.trimmed().isEmpty()) {
                texts.append(piece.trimmed());
            }
        }
        QVERIFY(!texts.isEmpty());
        QCOMPARE(texts.first(), QStringLiteral("Scan 1 of 21"));
        QCOMPARE(texts.last(), QStringLiteral("Scan 21 of 21 · 0:00 left"));
        const QRegularExpression format(
            QStringLiteral("^Scan (\\d+) of 21(?: · (\\d+):(\\d\\d) left)?$"));
        long long step = 0;
        bool some_time_left = false;
        for (const QString& text : texts) {
            const QRegularExpressionMatch match = format.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            QVERIFY2(match.captured(1).toLongLong() >= step, qPrintable(texts.join(u'|')));
            step = match.captured(1).toLongLong();
            some_time_left =
                some_time_left || match.captured(2).toInt() > 0 || match.captured(3).toInt() > 0;
        }
        QVERIFY2(some_time_left, qPrintable(texts.join(u'|')));
        // The terminal is left as it was: the last drawing wiped, the cursor at its start.
        QVERIFY(drawn.endsWith(u'\r'));
        QVERIFY(drawn.section(u'\r', -2, -2).trimmed().isEmpty());
    }

    // The file of --csv, read back, holds the wavelengths the instrument was sent with the
    // times the lines printed, and a header saying what ran and how it ended: a finished scan,
    // one stopped with Ctrl+C (from the step's command, at the third step) and one that could
    // not reach its instrument.
    void csvFileMatchesTheScan_data() {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("visited");
        QTest::addColumn<QString>("ended");  // the start of the "ended" comment
        QTest::newRow("finished") << QStringList{} << int(CliSuccess) << 11 << "completed";
        QTest::newRow("stopped at the third step")
            << QStringList{"--then", "test \"$HALVORIN_STEP\" -lt 3 || kill -INT $PPID"}
            << int(CliSuccess) << 3 << "stopped";
        QTest::newRow("unplugged") << QStringList{} << int(CliConnectionError) << 0
                                   << "connection error: Error communicating with monochromator";
    }
    void csvFileMatchesTheScan() {
        QFETCH(QStringList, extra);
        QFETCH(int, status);
        QFETCH(int, visited);
        QFETCH(QString, ended);
        const QString port = fixture.port();
        if (status == CliConnectionError) {
            fixture.sim->unplug();
        }
        const QString path = dir->filePath(QStringLiteral("scan.csv"));
        const Ran ran = runExecutable(
            QStringList{"--port", port, "scan", "400", "410", "1", "0", "--csv", path} + extra,
            false);
        QCOMPARE(ran.status, status);

        QStringList times;
        QStringList wavelengths;
        for (const QString& line : lines(ran.out)) {
            const QRegularExpressionMatch step = kStepLine.match(line);
            if (step.hasMatch()) {
                times.append(step.captured(1));
                wavelengths.append(step.captured(2));
            }
        }
        const ScanFile file = readScanFile(path);
        QVERIFY2(file.problem.isEmpty(), qPrintable(file.problem));
        QCOMPARE(file.columns.join(u','), QStringLiteral("time_iso8601,wavelength_nm"));
        QCOMPARE(file.column(1).size(), visited);
        QCOMPARE(file.column(1), sentWavelengths());
        QCOMPARE(file.column(1), wavelengths);
        QCOMPARE(file.column(0), times);
        for (const QString& time : file.column(0)) {
            QVERIFY2(QDateTime::fromString(time, Qt::ISODateWithMs).isValid(), qPrintable(time));
        }
        if (visited > 0) {
            QCOMPARE(file.header.value("product"), QStringLiteral("TMC300"));
            QCOMPARE(file.header.value("serial"), QStringLiteral("10231"));
            QCOMPARE(file.header.value("firmware"), QStringLiteral("1.2.0"));
            QCOMPARE(file.header.value("calibration"),
                     fixture.sim->usesUserCalibration() ? u"user" : u"factory");
        }
        QCOMPARE(file.header.value("port"), port);
        QCOMPARE(file.header.value("start_nm"), QStringLiteral("400.0"));
        QCOMPARE(file.header.value("end_nm"), QStringLiteral("410.0"));  // as given
        QCOMPARE(file.header.value("step_nm"), QStringLiteral("1.0"));
        QCOMPARE(file.header.value("steps_planned"), QStringLiteral("11"));
        QCOMPARE(file.header.value("steps_visited"), QString::number(visited));
        QVERIFY2(file.header.value("ended").startsWith(ended),
                 qPrintable(file.header.value("ended")));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"scan.csv"});
    }

    // What cannot run is refused before anything reaches the instrument, a file that cannot be
    // written included.
    void refusedBeforeTheScan_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing delay") << QStringList{"400", "410", "1"} << "START END STEP DELAY";
        QTest::newRow("step of 0") << QStringList{"400", "410", "0", "0"} << "STEP cannot be 0";
        QTest::newRow("unknown option")
            << QStringList{"400", "410", "1", "0", "--then-do", "x"} << "--then-do";
        QTest::newRow("csv without file")
            << QStringList{"400", "410", "1", "0", "--csv"} << "--csv needs a value";
        QTest::newRow("empty command")
            << QStringList{"400", "410", "1", "0", "--then", " "} << "--then needs a command";
        QTest::newRow("csv in a missing folder")
            << QStringList{"400", "410", "1", "0", "--csv", "missing/scan.csv"} << "Cannot write";
        QTest::newRow("csv is a folder")
            << QStringList{"400", "410", "1", "0", "--csv", "."} << "it is a folder";
    }
    void refusedBeforeTheScan() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        for (QString& a : arguments) {
            if (a == u"." || a.startsWith(u"missing/")) {
                a = dir->filePath(a);
            }
        }
        fixture.sim->clearReceived();
        QCOMPARE(run(QStringList{"scan"} + arguments), int(CliUsageError));
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(out.isEmpty());
        QCOMPARE(fixture.sim->received(), QStringList{});
        QVERIFY(QDir(dir->path()).isEmpty());
    }

    // The command runs once per wavelength, before the pause, and what it prints follows the
    // step: `echo $HALVORIN_WAVELENGTH` repeats each wavelength on its own line.
    void thenOutputFollowsEachStep() {
        const int status =
            run({"scan", "400", "404", "1", "0", "--then", "echo $HALVORIN_WAVELENGTH"});
        QVERIFY2(status == CliSuccess, qPrintable(err));
        const QStringList printed = out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(printed.size(), 6);
        const QStringList expected{"400.0", "401.0", "402.0", "403.0", "404.0"};
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QRegularExpressionMatch step = kStepLine.match(printed[i]);
            QVERIFY2(step.hasMatch(), qPrintable(printed[i]));
            QCOMPARE(step.captured(2), expected[i]);
            QCOMPARE(step.captured(3), expected[i]);
        }
        QCOMPARE(sentWavelengths(), expected);
        QVERIFY(err.isEmpty());
    }

    // The values come through the environment only: the command text is handed to the shell as
    // typed, so a quoted "$HALVORIN_WAVELENGTH" stays as it is. With --json the output is the
    // object's "then", its lines kept; in text its lines join the step's line.
    void thenGetsItsValuesFromTheEnvironment_data() {
        QTest::addColumn<bool>("json");
        QTest::newRow("text") << false;
        QTest::newRow("json") << true;
    }
    void thenGetsItsValuesFromTheEnvironment() {
        QFETCH(bool, json);
        const QString command = QStringLiteral(
            "echo '$HALVORIN_WAVELENGTH'; env | grep -E '^HALVORIN_(STEP|WAVELENGTH)=' | sort; "
            "echo to-err >&2");
        QStringList arguments{"scan", "550", "551", "1", "0", "--then", command};
        if (json) {
            arguments.append(QStringLiteral("--json"));
        }
        const int status = run(arguments);
        QVERIFY2(status == CliSuccess, qPrintable(err));
        const QStringList printed = out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(printed.size(), 3);
        const QString first_then =
            QStringLiteral("$HALVORIN_WAVELENGTH\nHALVORIN_STEP=1\nHALVORIN_WAVELENGTH=550.0");
        if (json) {
            const QJsonObject step = QJsonDocument::fromJson(printed[1].toUtf8()).object();
            QCOMPARE(step.value(u"then").toString(),
                     QStringLiteral("$HALVORIN_WAVELENGTH\nHALVORIN_STEP=2\n"
                                    "HALVORIN_WAVELENGTH=551.0"));
            QCOMPARE(
                QJsonDocument::fromJson(printed[0].toUtf8()).object().value(u"then").toString(),
                first_then);
        } else {
            QCOMPARE(kStepLine.match(printed[0]).captured(3),
                     QString(first_then).replace(u'\n', u' '));
        }
        // Its own messages reach the error stream, a line each.
        QCOMPARE(err, QStringLiteral("to-err\nto-err\n"));
    }

    // A command that fails ends the scan at its step, with a message naming the step; the
    // step's line is printed, no later step is made.
    void failedThenEndsTheScan_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reason");
        QTest::newRow("exit 3") << "exit 3"
                                << "exited with status 3";
        QTest::newRow("killed") << "kill -KILL $$"
                                << "was ended by signal 9";
        QTest::newRow("no such program") << "halvorin-no-such-program"
                                         << "exited with status 127";
    }
    void failedThenEndsTheScan() {
        QFETCH(QString, command);
        QFETCH(QString, reason);
        const QString path = dir->filePath(QStringLiteral("failed.csv"));
        QCOMPARE(run({"scan", "400", "404", "1", "0", "--then", command, "--csv", path}),
                 int(CliCommandFailed));
        QCOMPARE(sentWavelengths(), QStringList{"400.0"});
        const QStringList printed = out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(printed.size(), 1);
        QCOMPARE(kStepLine.match(printed[0]).captured(2), QStringLiteral("400.0"));
        QVERIFY2(err.contains(QStringLiteral("step 1 (400.0 nm) %1").arg(reason)), qPrintable(err));
        const ScanFile file = readScanFile(path);
        QCOMPARE(file.column(1), QStringList{"400.0"});
        QVERIFY2(file.header.value("ended").startsWith(u"command failed: "),
                 qPrintable(file.header.value("ended")));
    }

    // Ctrl+C while the command runs ends it, what it started in the background too, and the
    // scan; the tool exits as a stopped scan does.
    void interruptEndsTheCommandAndTheScan() {
        const QString pid_file = dir->filePath(QStringLiteral("pid"));
        QProcess cli;
        cli.start(QStringLiteral(HALVORIN_CLI_PATH),
                  {"--port", fixture.port(), "scan", "400", "410", "1", "0", "--then",
                   QStringLiteral("sleep 60 & echo $! > '%1'; wait").arg(pid_file)});
        QVERIFY(cli.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile(pid_file).size() > 0, 10000);
        QFile file(pid_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto sleeper = static_cast<pid_t>(file.readAll().trimmed().toInt());
        QVERIFY(sleeper > 0);
        ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), int(CliSuccess));
        const QStringList printed =
            QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(printed.size(), 2);
        QCOMPARE(printed.last(), QStringLiteral("scan: stopped  last_wavelength: 400.0"));
        QCOMPARE(sentWavelengths(), QStringList{"400.0"});
        // The background sleeper is gone (or a zombie no one is left to wait for).
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(sleeper));
                return !stat.open(QIODevice::ReadOnly) || stat.readAll().split(' ').value(2) == "Z";
            }(),
            5000);
    }

    // A --csv target that is not a regular file is refused before anything moves, with what it
    // is; one that fails at the end (a full disk) keeps its old content and says why in the
    // system's words. Either way the exit status says so, and nothing else is touched.
    void csvTargetsThatCannotBeWritten_data() { addHostileTargetRows(); }
    void csvTargetsThatCannotBeWritten() {
        QFETCH(HostileKind, kind);
        QFETCH(QString, reason);
        HostileTargets targets(dir->path());
        QString skip;
        const QString path = targets.make(kind, skip);
        if (path.isEmpty()) {
            QSKIP(qPrintable(skip));
        }
        const QStringList before =
            QDir(dir->path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        const Ran ran = runExecutable(
            {"--port", fixture.port(), "scan", "400", "402", "1", "0", "--csv", path}, false);
        const QString said = QString::fromUtf8(ran.err);
        if (kind == HostileKind::FullDisk) {
            QCOMPARE(ran.status, int(CliCommandFailed));
            QCOMPARE(sentWavelengths(), (QStringList{"400.0", "401.0", "402.0"}));
            QVERIFY2(said.contains(QStringLiteral("Could not write %1: %2.").arg(path, reason)),
                     qPrintable(said));
        } else {
            QCOMPARE(ran.status, int(CliUsageError));
            QVERIFY2(said.contains(QStringLiteral("Cannot write %1: %2").arg(path, reason)),
                     qPrintable(said));
            QCOMPARE(fixture.sim->received(), QStringList{});
        }
        QVERIFY(targets.unchanged());
        QCOMPARE(
            QDir(dir->path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            before);
    }

    // The standard output named as the file, as a user might try: it is a pipe here, and is
    // refused as one rather than called "not writable".
    void csvToStandardOutputIsRefused() {
        const QString link = dir->filePath(QStringLiteral("stdout.csv"));
        QVERIFY(QFile::link(QStringLiteral("/dev/stdout"), link));
        const Ran ran = runExecutable(
            {"--port", fixture.port(), "scan", "400", "402", "1", "0", "--csv", link}, false);
        QCOMPARE(ran.status, int(CliUsageError));
        QVERIFY2(ran.err.contains("it is a named pipe (FIFO), not a regular file"),
                 ran.err.constData());
        QCOMPARE(ran.out, QByteArray());
        QCOMPARE(fixture.sim->received(), QStringList{});
    }

    // SIGTERM and SIGHUP stop a scan as Ctrl+C does: the step's command and everything in its
    // group end, the file holds the steps visited and says which signal ended the scan, and the
    // exit status is the conventional 128 + the signal.
    void terminationKeepsTheRecord_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
    }
    void terminationKeepsTheRecord() {
        QFETCH(int, signal);
        QFETCH(QString, name);
        const QString group_file = dir->filePath(QStringLiteral("group"));
        const QString path = dir->filePath(QStringLiteral("scan.csv"));
        QProcess cli;
        cli.start(QStringLiteral(HALVORIN_CLI_PATH),
                  {"--port", fixture.port(), "scan", "400", "410", "1", "0", "--csv", path,
                   "--then", QStringLiteral("echo $$ > '%1'; sleep 100").arg(group_file)});
        QVERIFY(cli.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile(group_file).size() > 0, 10000);
        QFile file(group_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray group = file.readAll().trimmed();
        QVERIFY(group.toInt() > 0);
        ::kill(static_cast<pid_t>(cli.processId()), signal);
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 128 + signal);
        const ScanFile record = readScanFile(path);
        QCOMPARE(record.column(1), QStringList{"400.0"});
        QCOMPARE(record.header.value("ended"), QStringLiteral("stopped: ended by %1").arg(name));
        // No process of the command's group is left, bar zombies no one is left to wait for.
        const auto groupAlive = [&] {
            for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                if (!pid.front().isDigit() || !stat.open(QIODevice::ReadOnly)) {
                    continue;
                }
                // pid (comm) state ppid pgrp ...: the fields after the command's closing paren
                const QByteArray text = stat.readAll();
                const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                if (fields.value(2) == group && fields.value(0) != "Z") {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!groupAlive(), 5000);
    }

    // A step's command that floods its output costs no more than 64 KiB a step: the first
    // 64 KiB follow the step, and the rest is counted and said to be discarded.
    void thenOutputIsBounded() {
        const int status =
            run({"scan", "400", "401", "1", "0", "--then", "yes x | head -c 200000"});
        QVERIFY2(status == CliSuccess, qPrintable(err));
        const QStringList printed = out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(printed.size(), 3);
        const QString kept = kStepLine.match(printed[0]).captured(3);
        QCOMPARE(kept.size(), 65536 - 1);  // "x\n" pairs, the last line feed dropped
        QCOMPARE(kept.count(u'x'), 32768);
        QCOMPARE(err.count(QStringLiteral("printed 134464 bytes more than the 64 KiB a step keeps; "
                                          "they were discarded.")),
                 2);
    }
};

QTEST_GUILESS_MAIN(TestCliScan)
#include "tst_cli_scan.moc"
