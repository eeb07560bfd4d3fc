/*
 * Runs the simulator program as a child process and checks its command-line contract: a help
 * listing, the port path printed as the first line of output, options that shape one reply, usage
 * errors that exit with status 2, and a clean exit on SIGTERM or SIGINT. Most tests go through
 * start, which launches the program and waits for that first line. They then talk to the printed
 * port with exchange and end with stop, which signals the process and accepts only exit code 0.
 */
#include "PtyClient.h"

#include <signal.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// The halvorin-sim program as scripts use it: options in, port out, a signal to end it.
class TestSimulatorCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void helpListsEveryOption();
    void linkAndStopSignal_data();
    void linkAndStopSignal();
    void knobOptions_data();
    void knobOptions();
    void disconnectAfterRemovesTheLink();
    void badValueIsAUsageError_data();
    void badValueIsAUsageError();

private:
    // Starts the program and reads the port from its first line.
    static QString start(QProcess& process, const QStringList& arguments);
    // Sends `signal` with kill() to the child's pid and succeeds only on a normal exit with code 0
    // within five seconds; a hang, a nonzero code or a death by the signal itself all give false.
    static bool stop(QProcess& process, int signal = SIGTERM);
};

// An empty result means the process did not start within five seconds; if no whole line arrives,
// whatever readLine holds after the last wait is returned, so callers compare the result instead
// of trusting it.
QString TestSimulatorCli::start(QProcess& process, const QStringList& arguments) {
    process.start(QStringLiteral(HALVORIN_SIM), arguments);
    if (!process.waitForStarted(5000)) {
        return {};
    }
    // canReadLine is checked first because the line may already be buffered; waitForReadyRead
    // returns false on time-out or exit, which ends the loop.
    while (!process.canReadLine() && process.waitForReadyRead(5000)) {
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

bool TestSimulatorCli::stop(QProcess& process, int signal) {
    ::kill(static_cast<pid_t>(process.processId()), signal);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// --help must exit 0, and each option's literal text must appear somewhere in standard output;
// neither order nor descriptions are checked.
void TestSimulatorCli::helpListsEveryOption() {
    QProcess process;
    process.start(QStringLiteral(HALVORIN_SIM), {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    for (const char* option :
         {"--link", "--product", "--serial", "--firmware", "--homed", "--time-scale",
          "--reply-delay", "--silent", "--garbage", "--non-utf8", "--error", "--invalid",
          "--override", "--undef-forever", "--disconnect-after", "--never-stop", "--chunks"}) {
        // The failure message is the option itself, so a failed run names the missing one.
        QVERIFY2(help.contains(QLatin1String(option)), option);
    }
}

void TestSimulatorCli::linkAndStopSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

// With --link the printed port is the link path itself, a symbolic link that must be gone once
// either stop signal has ended the program.
void TestSimulatorCli::linkAndStopSignal() {
    QFETCH(int, signal);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("mono"));
    QProcess process;
    const QString port = start(
        process, {"--link", link, "--serial", "77", "--product", "TMC-X", "--firmware", "3.1.0"});
    QCOMPARE(port, link);
    QVERIFY(QFileInfo(link).isSymLink());
    // Each reply repeats the identity given on the command line exactly, closed by CR LF.
    QCOMPARE(exchange(link, "<serial?>"), QByteArray("<serial 77>\r\n"));
    QCOMPARE(exchange(link, "<device?>"), QByteArray("<device TMC-X>\r\n"));
    QCOMPARE(exchange(link, "<firmware?>"), QByteArray("<firmware 3.1.0>\r\n"));
    QVERIFY(stop(process, signal));
    QVERIFY(!QFileInfo(link).isSymLink());
}

// Each row gives options, one request and the exact reply bytes; an empty reply means nothing
// arrived within the 500 ms wait used in knobOptions.
void TestSimulatorCli::knobOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    const auto row = [](const char* name, QStringList arguments, const char* request,
                        const char* reply) {
        QTest::newRow(name) << arguments << QByteArray(request) << QByteArray(reply);
    };
    row("error", {"--error", "pos"}, "<pos?>", "<pos error>\r\n");
    row("invalid", {"--invalid", "*"}, "<serial?>", "<invalid command>\r\n");
    row("silent", {"--silent", "serial"}, "<serial?>", "");
    // The override text comes back as given, followed by a bare newline rather than the usual CR
    // LF.
    row("override", {"--override", "pos=<pos 12.5>"}, "<pos?>", "<pos 12.5>\n");
    row("homed", {"--homed", "2500"}, "<pos?>", "<pos 2500>\r\n");
    // 36000 is the highest start position accepted; 36001 is a usage error in
    // badValueIsAUsageError_data.
    row("homed at the travel's end", {"--homed", "36000"}, "<pos?>", "<pos 36000>\r\n");
    // Without --homed a goto is answered with undef.
    row("not homed", {}, "<goto 100>", "<goto undef>\r\n");
    // --undef-forever keeps goto answering undef even though --homed 0 sets a position.
    row("undef forever", {"--homed", "0", "--undef-forever"}, "<goto 100>", "<goto undef>\r\n");
    row("never stops", {"--never-stop"}, "<motorstatus?>", "<motorstatus 2>\r\n");
    // --chunks and --reply-delay change only how the reply arrives, so the bytes are the default
    // serial reply.
    row("chunks", {"--chunks", "3:5"}, "<serial?>", "<serial 10231>\r\n");
    row("reply delay", {"--reply-delay", "50"}, "<serial?>", "<serial 10231>\r\n");
    // A time scale of 0 is accepted, and the goto to 3000 is still answered with its target.
    row("time scale", {"--homed", "0", "--time-scale", "0"}, "<goto 3000>", "<goto 3000>\r\n");
}

void TestSimulatorCli::knobOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QProcess process;
    // No --link is given, so the port is whatever path the program prints.
    const QString port = start(process, arguments);
    QVERIFY(!port.isEmpty());
    QCOMPARE(exchange(port, request, 500ms), reply);
    QVERIFY(stop(process));
}

// With --disconnect-after 1 the first request still gets its full reply, and the program then
// removes the link on its own while it keeps running; QTRY_VERIFY polls because the removal may
// lag the reply.
void TestSimulatorCli::disconnectAfterRemovesTheLink() {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("mono"));
    QProcess process;
    QCOMPARE(start(process, {"--link", link, "--disconnect-after", "1"}), link);
    QCOMPARE(exchange(link, "<serial?>"), QByteArray("<serial 10231>\r\n"));
    QTRY_VERIFY(!QFileInfo(link).isSymLink());
    // A fresh open of the path must fail once the link is gone.
    QVERIFY(!PtyClient(link).isOpen());
    // The process outlives the disconnect and must still exit 0 on SIGTERM.
    QVERIFY(stop(process));
}

// Every row must make the program exit with status 2 and print nothing on standard output, so no
// port line is ever produced.
void TestSimulatorCli::badValueIsAUsageError_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("time scale not a number") << QStringList{"--time-scale", "fast"};
    QTest::newRow("chunks without a pause") << QStringList{"--chunks", "4"};
    QTest::newRow("override without text") << QStringList{"--override", "pos"};
    QTest::newRow("stray argument") << QStringList{"extra"};
    // Start positions outside 0 to 36000 are rejected at both ends.
    QTest::newRow("start before home") << QStringList{"--homed", "-1"};
    QTest::newRow("start beyond the travel") << QStringList{"--homed", "36001"};
    // The time scale must be a finite number that is not negative; 0 itself is accepted in
    // knobOptions_data.
    QTest::newRow("negative time scale") << QStringList{"--time-scale", "-0.5"};
    QTest::newRow("time scale nan") << QStringList{"--time-scale", "nan"};
    QTest::newRow("time scale inf") << QStringList{"--time-scale", "inf"};
    QTest::newRow("negative reply delay") << QStringList{"--reply-delay", "-1"};
    QTest::newRow("negative chunk pause") << QStringList{"--chunks", "4:-1"};
}

void TestSimulatorCli::badValueIsAUsageError() {
    QFETCH(QStringList, arguments);
    QProcess process;
    process.start(QStringLiteral(HALVORIN_SIM), arguments);
    // No signal is sent: a usage error must end the program on its own within five seconds.
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

QTEST_GUILESS_MAIN(TestSimulatorCli)
#include "tst_simulator_cli.moc"
