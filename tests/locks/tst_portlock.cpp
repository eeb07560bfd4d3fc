// One program drives an instrument at a time: the port held for a whole session by the console's
// presenter and by halvorin-cli, against the simulated instrument.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <memory>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/PortLock.h>

#include "FindDevices.h"
#include "MonochromatorPresenter.h"
#include "QueuedSpy.h"
#include "SimulatorFixture.h"

using namespace std::chrono_literals;

namespace {

// Another program holding the port locked, as a terminal program left running would: a child
// process that takes the lock and keeps it until it is let go. Between fork and _exit the
// child makes system calls only.
class ChildHolder {
public:
    explicit ChildHolder(const QString& port) {
        const QByteArray path = QFile::encodeName(port);
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
            qFatal("no pipe for the child holder");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);  // or the wait for the parent's end would never see it close
            const int fd = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            [[maybe_unused]] const auto written = ::write(ready[1], &ok, 1);
            char byte = 0;
            [[maybe_unused]] const auto got = ::read(release[0], &byte, 1);  // until let go
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char ok = '0';
        [[maybe_unused]] const auto got = ::read(ready[0], &ok, 1);
        ::close(ready[0]);
        locked_ = ok == '1';
        release_ = release[1];
    }
    ~ChildHolder() { letGo(); }
    ChildHolder(const ChildHolder&) = delete;
    ChildHolder& operator=(const ChildHolder&) = delete;

    [[nodiscard]] bool locked() const { return locked_; }
    [[nodiscard]] qint64 pid() const { return pid_; }
    void letGo() {
        if (release_ >= 0) {
            ::close(release_);
            release_ = -1;
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

// Whether another program could take the port now.
bool freeForOthers(const QString& port) {
    return ChildHolder(port).locked();
}

// How the lock table names a process of this test program.
QString thisProgram(qint64 pid) {
    QFile comm(QStringLiteral("/proc/self/comm"));
    const QString name =
        comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : "";
    return QStringLiteral("%1 (process %2)").arg(name).arg(pid);
}

// This process's descriptors that lead to `target` (also once it is gone: "PATH (deleted)"),
// with whether each is close-on-exec.
QList<bool> descriptorsTo(const QString& target) {
    QList<bool> closeOnExec;
    const QDir dir(QStringLiteral("/proc/self/fd"));
    for (const QString& name : dir.entryList(QDir::Files | QDir::System)) {
        const QString leads = QFile::symLinkTarget(dir.filePath(name));
        if (leads == target || leads.startsWith(target + u' ')) {
            closeOnExec.append((::fcntl(name.toInt(), F_GETFD) & FD_CLOEXEC) != 0);
        }
    }
    return closeOnExec;
}

struct CliOutcome {
    int status = -1;
    QString err;
};

CliOutcome runCli(const QStringList& arguments) {
    QProcess cli;
    cli.start(QStringLiteral(HALVORIN_CLI_PATH), arguments);
    if (!cli.waitForFinished(30000)) {
        cli.kill();
        cli.waitForFinished();
        return {};
    }
    return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
            QString::fromLocal8Bit(cli.readAllStandardError())};
}

}  // namespace

class TestPortLock : public QObject {
    Q_OBJECT

    SimulatorFixture f;
    QThreadPool pool;
    std::unique_ptr<MonochromatorPresenter> presenter;

    InstrumentSimulator& sim() { return *f.sim; }
    // The simulated instrument at `port` as the device search finds it.
    [[nodiscard]] static TarvexDeviceFinder::TarvexDeviceDetails device(const QString& port) {
        return {port, QStringLiteral("TMC300"), 10231};
    }
    [[nodiscard]] bool waitIdle() {
        return QTest::qWaitFor([this] { return !presenter->isRunning(); }, 20000);
    }

private Q_SLOTS:
    void init() {
        f.start();
        sim().setPosition(5000, true);
        presenter = std::make_unique<MonochromatorPresenter>(&pool);
    }
    void cleanup() {
        presenter.reset();
        pool.waitForDone();
        f.stop();
    }

    // A second program is refused at once, told who holds the port, and sends nothing, while
    // the console is connected or another halvorin-cli scans; the scan goes on to its last step.
    void secondProgramIsRefused_data() {
        QTest::addColumn<bool>("consoleHolds");  // otherwise a halvorin-cli scan does
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("word");  // what the command would send first
        for (const bool console : {true, false}) {
            const char* holder = console ? "console" : "scan";
            QTest::addRow("%s holds, position", holder)
                << console << QStringList{"position"} << "<pos?>";
            QTest::addRow("%s holds, goto", holder)
                << console << QStringList{"goto", "30000"} << "<goto 30000>";
            QTest::addRow("%s holds, scan", holder)
                << console << QStringList{"scan", "600", "602", "1", "0"} << "<wavelengthd 600.0>";
        }
    }
    void secondProgramIsRefused() {
        QFETCH(bool, consoleHolds);
        QFETCH(QStringList, command);
        QFETCH(QString, word);
        QProcess scan;
        QString holder;
        if (consoleHolds) {
            presenter->setMonochromator(device(f.port()));
            holder = thisProgram(::getpid());
        } else {
            // Five steps with pauses, so that the other program comes while it runs.
            scan.start(QStringLiteral(HALVORIN_CLI_PATH),
                       {"--port", f.port(), "scan", "400", "404", "1", "0.4"});
            QVERIFY(scan.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(sim().received().contains(u"<wavelengthd 400.0>"), 10000);
            holder = QStringLiteral("halvorin-cli (process %1)").arg(scan.processId());
        }
        const qsizetype homingsBefore = sim().received().count(QStringLiteral("<home>"));
        // The console's own connection reads the position too: only what came after counts.
        const qsizetype sentBefore = sim().received().count(word);

        const CliOutcome second = runCli(QStringList{"--port", f.port()} + command);
        QVERIFY2(second.status > 0, qPrintable(second.err));
        QVERIFY2(second.err.contains(QStringLiteral("%1 is in use by %2.").arg(f.port(), holder)),
                 qPrintable(second.err));

        if (!consoleHolds) {
            QVERIFY(scan.waitForFinished(20000));
            QCOMPARE(scan.exitCode(), 0);
            QCOMPARE(
                sim().received().filter(QStringLiteral("<wavelengthd")),
                (QStringList{"<wavelengthd 400.0>", "<wavelengthd 401.0>", "<wavelengthd 402.0>",
                             "<wavelengthd 403.0>", "<wavelengthd 404.0>"}));
        }
        QVERIFY2(sim().received().count(word) == sentBefore,
                 qPrintable(sim().received().join(u' ')));
        QCOMPARE(sim().received().count(QStringLiteral("<home>")), homingsBefore);
    }

    // Another program holding the port is no lost connection: the console says who holds it,
    // at connection and at every command, sends nothing meanwhile, and takes the port once free.
    void consoleTakesABusyPortForNoLostConnection() {
        auto other = std::make_unique<ChildHolder>(f.port());
        QVERIFY(other->locked());
        const QString told =
            QStringLiteral("%1 is in use by %2.").arg(f.port(), thisProgram(other->pid()));
        QSignalSpy warnings(presenter.get(), &MonochromatorPresenter::warning_signal);
        QSignalSpy lost(presenter.get(), &MonochromatorPresenter::connection_lost_signal);
        QSignalSpy errors(presenter.get(), &MonochromatorPresenter::error_signal);
        QueuedSpy reached(presenter.get(), &MonochromatorPresenter::wavelength_signal);

        presenter->setMonochromator(device(f.port()));
        presenter->wavelengthClicked(Number(500.0));
        QVERIFY(waitIdle());
        QCoreApplication::processEvents();
        QCOMPARE(warnings.size(), 2);
        QCOMPARE(warnings[0].at(0).toString(), told);
        QCOMPARE(warnings[1].at(0).toString(), told);
        QCOMPARE(lost.size(), 0);
        QCOMPARE(errors.size(), 0);
        QCOMPARE(sim().received(), QStringList());

        other->letGo();
        presenter->wavelengthClicked(Number(510.0));
        QVERIFY(waitIdle());
        QTRY_COMPARE(reached.size(), 1);
        QCOMPARE(warnings.size(), 2);
        QVERIFY(sim().received().contains(u"<wavelength 510.0>"));
        QVERIFY(!freeForOthers(f.port()));  // held by the console from then on
    }

    // The finder neither questions a port another program holds nor fails on it: it lists it as
    // in use. The port this process holds for its own session is passed over unasked.
    void finderListsAHeldPortAsInUse() {
        InstrumentSimulator free;
        InstrumentSimulator own;
        const auto entry = [](const QString& port) {
            return TarvexDeviceFinder::SerialPortEntry{
                port, TarvexDeviceFinder::TARVEX_VIDS.front(),
                TarvexDeviceFinder::MONOCHROMATOR_PIDS.front()};
        };
        const QList<TarvexDeviceFinder::SerialPortEntry> ports{
            entry(f.port()), entry(free.portName()), entry(own.portName())};
        ChildHolder other(f.port());
        QVERIFY(other.locked());
        const PortLock session(own.portName());

        const TarvexDeviceFinder::DeviceMap found =
            TarvexDeviceFinder::find_monochromators([&] { return ports; });
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].first, f.port());
        QCOMPARE(found[0].second, TarvexDeviceFinder::TarvexDeviceDetails::inUse(
                                      f.port(), thisProgram(other.pid())));
        QCOMPARE(found[1].first, free.portName());
        QCOMPARE(found[1].second.serial_no(), 10231);
        QCOMPARE(sim().received(), QStringList());
        QCOMPARE(own.received(), QStringList());

        // The search the reconnect watch makes leaves a held port out, to be asked again later.
        const TarvexDeviceFinder::DeviceMap watched = TarvexDeviceFinder::find_photonics_devices(
            TarvexDeviceFinder::MONOCHROMATOR_PIDS, std::nullopt, [&] { return ports; });
        QCOMPARE(watched.size(), 1);
        QCOMPARE(watched[0].first, free.portName());
    }

    // A command keeps one line open from its request to its read-back: nobody else comes in
    // meanwhile, the line goes with the command, and a line lost between two of its stillness
    // cycles is a lost connection that lets the port go, as a failed exchange always was.
    void commandLineLastsTheCommand_data() {
        QTest::addColumn<bool>("unplugMidway");
        QTest::newRow("the move ends") << false;
        QTest::newRow("unplugged between stillness cycles") << true;
    }
    void commandLineLastsTheCommand() {
        QFETCH(bool, unplugMidway);
        const QString slave = QFile::symLinkTarget(f.port());
        presenter->setMonochromator(device(f.port()));
        const qsizetype sessionDescriptors = descriptorsTo(slave).size();
        QSignalSpy lost(presenter.get(), &MonochromatorPresenter::connection_lost_signal);
        QSignalSpy warnings(presenter.get(), &MonochromatorPresenter::warning_signal);
        QueuedSpy reached(presenter.get(), &MonochromatorPresenter::wavelength_signal);
        QueuedSpy positions(presenter.get(), &MonochromatorPresenter::position_signal);

        sim().setMotionTimeScale(1.0);  // a move long enough for many cycles
        presenter->wavelengthClicked(Number(900.0));
        QTRY_VERIFY_WITH_TIMEOUT(sim().received().count(QStringLiteral("<motorstatus?>")) >= 3,
                                 10000);
        QVERIFY(sim().isMoving());
        QVERIFY(!freeForOthers(f.port()));
        QCOMPARE(descriptorsTo(slave).size(), sessionDescriptors + 1);
        if (unplugMidway) {
            sim().unplug();
        }
        QVERIFY(waitIdle());
        QCoreApplication::processEvents();

        if (unplugMidway) {
            QTRY_COMPARE(lost.size(), 1);
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.front().front().toString().contains(f.port()),
                     qPrintable(warnings.front().front().toString()));
            QCOMPARE(reached.size(), 0);
            QCOMPARE(descriptorsTo(slave), QList<bool>());
            return;
        }
        QCOMPARE(lost.size(), 0);
        QCOMPARE(warnings.size(), 0);
        // The reading the console shows, with the position that the spectral calibration keeps.
        QTRY_COMPARE(reached.size(), 1);
        const auto info = reached.front().front().value<WavelengthInfo>();
        QCOMPARE(info.wavelength, 900.0);
        QCOMPARE(info.position, std::optional<long long>(sim().position()));
        QCOMPARE(positions.size(), 0);
        QCOMPARE(sim().received().back(), QStringLiteral("<pos?>"));
        // Between commands only the session's own hold stays.
        QCOMPARE(descriptorsTo(slave).size(), sessionDescriptors);
        QVERIFY(!freeForOthers(f.port()));
    }

    // The console holds the port from connection on, through a descriptor no child inherits,
    // and lets it go with the session: on a disconnection, another selection, a lost line and
    // when it goes away.
    void lockGoesWithTheSession_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("disconnection") << "disconnect";
        QTest::newRow("another instrument selected") << "select another";
        QTest::newRow("line lost") << "unplug";
        QTest::newRow("console gone") << "quit";
    }
    void lockGoesWithTheSession() {
        QFETCH(QString, ending);
        const QString slave = QFile::symLinkTarget(f.port());
        presenter->setMonochromator(device(f.port()));
        QVERIFY(!freeForOthers(f.port()));
        QVERIFY(sim().received().contains(u"<wavelength?>"));
        // Only the simulator's own end and the console's held descriptor lead there now; a
        // command's children (halvorin-cli scan --then) must not inherit the lock.
        const QList<bool> held = descriptorsTo(slave);
        QVERIFY(held.size() >= 2);
        QVERIFY(!held.contains(false));

        InstrumentSimulator another;
        if (ending == u"disconnect") {
            presenter->setMonochromator(std::nullopt);
        } else if (ending == u"select another") {
            presenter->setMonochromator(device(another.portName()));
            QVERIFY(!freeForOthers(another.portName()));
        } else if (ending == u"unplug") {
            sim().unplug();
            QSignalSpy lost(presenter.get(), &MonochromatorPresenter::connection_lost_signal);
            presenter->wavelengthClicked(Number(500.0));
            QVERIFY(waitIdle());
            QTRY_COMPARE(lost.size(), 1);
            QCOMPARE(descriptorsTo(slave), QList<bool>());
            QVERIFY(sim().plugIn(f.port()));
        } else {
            presenter.reset();
        }
        QVERIFY(freeForOthers(f.port()));
    }
};

QTEST_GUILESS_MAIN(TestPortLock)
#include "tst_portlock.moc"
