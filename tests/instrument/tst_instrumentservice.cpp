// The instrument service against the simulated instrument: one command at a time, the snapshot
// and its notifications, stop, and the instrument lost, held by another program and found again.
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <memory>
#include <mutex>

#include "ExtraPorts.h"
#include "InstrumentService.h"
#include "Monochromator.h"
#include "SimulatorFixture.h"
#include "WavelengthScanRun.h"

using namespace std::chrono_literals;
using TarvexDeviceFinder::TarvexDeviceDetails;

namespace {

enum class Request { Wavelength, GoTo, Move, OutputOff, Home, Scan, UserCal, Equation, ZeroOrder };

// Sends `request` with the argument the rows use.
Acceptance sendRequest(InstrumentService& service, Request request) {
    switch (request) {
        case Request::Wavelength:
            return service.setWavelength(Number(600.0));
        case Request::GoTo:
            return service.goToPosition(1234);
        case Request::Move:
            return service.move(-10);
        case Request::OutputOff:
            return service.setOutput(false);
        case Request::Home:
            return service.home();
        case Request::Scan:
            return service.startScan(widenScanEnd(400, 410, 5, 0));
        case Request::UserCal:
            return service.useUserCalibration(true);
        case Request::Equation:
            return service.writeEquation(CalibrationEquation(Number(0), Number(0), 2.5, 100.0));
        case Request::ZeroOrder:
            return service.writeZeroOrderSteps(4321);
    }
    return Acceptance::no({});
}

// Records every snapshot it is given, with the thread it came on; read from the test thread.
struct SnapshotLog {
    mutable std::mutex mutex;
    QList<InstrumentSnapshot> snapshots;
    QList<QThread*> threads;

    void add(const InstrumentSnapshot& snapshot) {
        const std::lock_guard lock(mutex);
        snapshots.append(snapshot);
        threads.append(QThread::currentThread());
    }
    [[nodiscard]] QList<InstrumentSnapshot> all() const {
        const std::lock_guard lock(mutex);
        return snapshots;
    }
};

}  // namespace

Q_DECLARE_METATYPE(Request)

class TestInstrumentService : public QObject {
    Q_OBJECT

    SimulatorFixture simulator;
    QTemporaryDir links;
    QThreadPool pool;
    std::unique_ptr<InstrumentService> service;

    InstrumentSimulator& sim() { return *simulator.sim; }
    [[nodiscard]] QString secondLink() const { return links.filePath(QStringLiteral("second")); }
    [[nodiscard]] TarvexDeviceDetails device() const {
        return TarvexDeviceDetails(simulator.port(), QStringLiteral("TMC300"), 10231);
    }
    [[nodiscard]] InstrumentState state() const { return service->snapshot().state; }

    void makeService(bool calibrationDetails = false) {
        InstrumentServiceOptions options;
        options.read_calibration_details = calibrationDetails;
        options.check_interval = 50ms;
        service = std::make_unique<InstrumentService>(&pool, options);
    }
    // Selects the simulated instrument, waits until it has been read and forgets the requests.
    [[nodiscard]] bool connectIdle() {
        if (!service->select(device())) {
            return false;
        }
        const bool idle = QTest::qWaitFor([this] { return state() == InstrumentState::Idle; });
        sim().clearReceived();
        return idle;
    }
    [[nodiscard]] bool waitIdle(int ms = 10000) {
        return QTest::qWaitFor([this] { return state() == InstrumentState::Idle; }, ms);
    }

private Q_SLOTS:
    void init() {
        simulator.start();
        sim().setPosition(5000, true);
        // The link the instrument starts under and the one it comes back under are plugged-in
        // ports while something is there, as a device's would be.
        qputenv(EXTRA_PORTS_VARIABLE,
                QStringList{simulator.port(), secondLink()}.join(u':').toLocal8Bit());
        makeService();
    }
    void cleanup() {
        sim().setMotorNeverStops(false);  // a failed test may have left a command held
        service.reset();
        pool.waitForDone();
        simulator.stop();
        QFile::remove(secondLink());
        qunsetenv(EXTRA_PORTS_VARIABLE);
    }

    void connectionReadsTheInstrument() {
        QVERIFY(service->select(device()));
        QCOMPARE(state(), InstrumentState::Connecting);
        QVERIFY(waitIdle());
        const InstrumentSnapshot s = service->snapshot();
        QCOMPARE(s.identity.port, simulator.port());
        QCOMPARE(s.identity.serial, QStringLiteral("10231"));
        QCOMPARE(s.position, 5000LL);
        QVERIFY(s.wavelength.has_value());
        QCOMPARE(s.output_on, true);
        QCOMPARE(s.user_calibration, false);
        QVERIFY(s.reason.isEmpty());
        // Without the option, the calibration is not read.
        QVERIFY(!s.equation.has_value());
        QVERIFY(!s.zero_order_steps.has_value());
    }

    // Moving before the request returns, Idle only once the new value is in the snapshot.
    void requestMovesThenIdleWithTheNewValue_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<long long>("position");  // expected; -1: as the instrument says
        QTest::addColumn<double>("wavelength");   // expected; -1: not checked
        QTest::addColumn<bool>("output");
        QTest::newRow("wavelength") << Request::Wavelength << -1LL << 600.0 << true;
        QTest::newRow("go to") << Request::GoTo << 1234LL << -1.0 << true;
        QTest::newRow("move") << Request::Move << 4990LL << -1.0 << true;
        QTest::newRow("output off") << Request::OutputOff << 20000LL << -1.0 << false;
        QTest::newRow("home") << Request::Home << -1LL << -1.0 << true;
    }
    void requestMovesThenIdleWithTheNewValue() {
        QFETCH(Request, request);
        QFETCH(long long, position);
        QFETCH(double, wavelength);
        QFETCH(bool, output);
        QVERIFY(connectIdle());
        SnapshotLog log;
        connect(
            service.get(), &InstrumentService::snapshot_changed, this,
            [&log](const InstrumentSnapshot& s) { log.add(s); }, Qt::DirectConnection);
        // The first reply cannot come before the snapshot has been read.
        sim().setReplyDelay(150ms);
        QVERIFY(sendRequest(*service, request));
        QCOMPARE(state(), InstrumentState::Moving);
        QVERIFY(waitIdle());
        const InstrumentSnapshot s = service->snapshot();
        QCOMPARE(s.position, position < 0 ? sim().position() : position);
        QCOMPARE(sim().position(), s.position.value());
        QVERIFY(!sim().isMoving());
        if (wavelength >= 0) {
            QCOMPARE(s.wavelength, wavelength);
        }
        QCOMPARE(s.output_on, output);
        // Every change was told, in order, the last being the one read.
        const QList<InstrumentSnapshot> told = log.all();
        QVERIFY(!told.isEmpty());
        QCOMPARE(told.front().state, InstrumentState::Moving);
        QCOMPARE(told.back(), s);
        for (qsizetype i = 1; i < told.size(); ++i) {
            QCOMPARE(told[i].revision, told[i - 1].revision + 1);
            if (i + 1 < told.size()) {
                QCOMPARE(told[i].state, InstrumentState::Moving);
            }
        }
    }

    // One command at a time: a second request is refused, says why, and sends nothing.
    void requestWhileBusyIsRefused_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<QString>("word");  // the command word it would have sent
        QTest::newRow("wavelength") << Request::Wavelength << "<wavelength 600";
        QTest::newRow("go to") << Request::GoTo << "<goto 1234>";
        QTest::newRow("move") << Request::Move << "<move -10";
        QTest::newRow("output off") << Request::OutputOff << "<goto 20000>";
        QTest::newRow("home") << Request::Home << "<home>";
        QTest::newRow("scan") << Request::Scan << "<home>";
        QTest::newRow("user calibration") << Request::UserCal << "<usercal 1>";
        QTest::newRow("equation") << Request::Equation << "<cubic";
        QTest::newRow("zeroth order") << Request::ZeroOrder << "<zeroordersteps 4321>";
    }
    void requestWhileBusyIsRefused() {
        QFETCH(Request, request);
        QFETCH(QString, word);
        QVERIFY(connectIdle());
        sim().setMotorNeverStops(true);
        QVERIFY(service->goToPosition(7000));
        QVERIFY(sim().waitForReceived(2, 5s));  // the goto and a poll: the motor runs
        QCOMPARE(state(), InstrumentState::Moving);

        const Acceptance second = sendRequest(*service, request);
        QVERIFY(!second);
        QVERIFY2(second.reason.contains(u"busy"), qPrintable(second.reason));
        QCOMPARE(state(), InstrumentState::Moving);

        sim().setMotorNeverStops(false);
        QVERIFY(waitIdle());
        QCOMPARE(service->snapshot().position, 7000LL);
        for (const QString& sent : sim().received()) {
            QVERIFY2(!sent.startsWith(word), qPrintable(sent));
        }
        // Free again once idle.
        QVERIFY(service->goToPosition(7100));
        QVERIFY(waitIdle());
    }

    void requestWithoutInstrumentIsRefused() {
        const Acceptance refused = service->goToPosition(100);
        QVERIFY(!refused);
        QVERIFY(!refused.reason.isEmpty());
        QCOMPARE(state(), InstrumentState::NoInstrument);
        QVERIFY(sim().received().isEmpty());
    }

    void wavelengthOutsideTheOutputIsRefused_data() {
        QTest::addColumn<double>("wavelength");
        QTest::newRow("below the range") << 259.9;
        QTest::newRow("above the range") << 1100.1;
        QTest::newRow("negative") << -1.0;
        QTest::newRow("not a number") << std::nan("");
    }
    void wavelengthOutsideTheOutputIsRefused() {
        QFETCH(double, wavelength);
        QVERIFY(connectIdle());
        const Acceptance refused = service->setWavelength(Number(wavelength));
        QVERIFY(!refused);
        QVERIFY(!refused.reason.isEmpty());
        QCOMPARE(state(), InstrumentState::Idle);
        QVERIFY(sim().received().isEmpty());
    }

    // Each listener gets every change on its own thread.
    void snapshotChangesReachAListenerOnItsThread() {
        QThread thread;
        QObject listener;
        listener.moveToThread(&thread);
        thread.start();
        SnapshotLog log;
        connect(service.get(), &InstrumentService::snapshot_changed, &listener,
                [&log](const InstrumentSnapshot& s) { log.add(s); });
        QVERIFY(connectIdle());
        QVERIFY(service->setWavelength(Number(700.0)));
        QVERIFY(waitIdle());
        QTRY_VERIFY(!log.all().isEmpty() && log.all().back() == service->snapshot());
        thread.quit();
        QVERIFY(thread.wait(5000));
        const std::lock_guard lock(log.mutex);
        for (QThread* on : std::as_const(log.threads)) {
            QCOMPARE(on, &thread);
        }
        QCOMPARE(log.snapshots.back().wavelength, 700.0);
        QCOMPARE(log.snapshots.back().state, InstrumentState::Idle);
    }

    // Reading the snapshot is no exchange; nor is the idle check, which only lists the ports.
    void snapshotReadsSendNothing() {
        QVERIFY(connectIdle());
        for (int i = 0; i < 1000; ++i) {
            QCOMPARE(service->snapshot().state, InstrumentState::Idle);
        }
        QTest::qWait(300);  // several check intervals
        QVERIFY(sim().received().isEmpty());
        QCOMPARE(state(), InstrumentState::Idle);
    }

    // Stop makes a homing wait return, for homing on its own and for a scan's.
    void stopEndsAHomingWait_data() {
        QTest::addColumn<Request>("request");
        QTest::newRow("home") << Request::Home;
        QTest::newRow("scan") << Request::Scan;
    }
    void stopEndsAHomingWait() {
        QFETCH(Request, request);
        QVERIFY(connectIdle());
        QSignalSpy records(service.get(), &InstrumentService::scan_record_signal);
        sim().setMotionTimeScale(1.0);    // real speeds
        sim().setPosition(30000, false);  // homing from there takes some 15 s
        QVERIFY(sendRequest(*service, request));
        QVERIFY(sim().waitForReceived(1, 5s));
        QCOMPARE(sim().received().value(0), QStringLiteral("<home>"));
        QVERIFY(sim().isMoving());
        service->stop();
        QVERIFY2(waitIdle(3000), qPrintable(sim().received().join(u' ')));
        QVERIFY(sim().received().filter(QStringLiteral("<wavelengthd")).isEmpty());
        if (request == Request::Scan) {
            QTRY_COMPARE(records.size(), 1);
            QCOMPARE(records.front().front().value<ScanRecord>().ending, ScanEnding::Stopped);
        }
    }

    // Lost while idle (seen by the idle check) or during a command: Fault, then Idle again by
    // itself when the same instrument answers, under another port, without moving.
    void lostInstrumentComesBackUnmoved_data() {
        QTest::addColumn<bool>("duringCommand");
        QTest::newRow("unplugged while idle") << false;
        QTest::newRow("unplugged during a command") << true;
    }
    void lostInstrumentComesBackUnmoved() {
        QFETCH(bool, duringCommand);
        QVERIFY(connectIdle());
        const long long position = sim().position();
        QSignalSpy lost(service.get(), &InstrumentService::connection_lost_signal);
        if (duringCommand) {
            sim().setUnplugOnRequest(1);
            QVERIFY(service->setWavelength(Number(650.0)));
        } else {
            sim().unplug();
        }
        QTRY_COMPARE_WITH_TIMEOUT(state(), InstrumentState::Fault, 10000);
        const InstrumentSnapshot fault = service->snapshot();
        QVERIFY2(fault.reason.contains(simulator.port()), qPrintable(fault.reason));
        QCOMPARE(lost.size(), duringCommand ? 1 : 0);
        // Refused while lost, and nothing sent.
        QVERIFY(!service->goToPosition(100));

        sim().clearReceived();
        QVERIFY(sim().plugIn(secondLink()));
        QTRY_COMPARE_WITH_TIMEOUT(state(), InstrumentState::Idle, 10000);
        const InstrumentSnapshot back = service->snapshot();
        QCOMPARE(back.identity.port, secondLink());
        QVERIFY(back.reason.isEmpty());
        QCOMPARE(back.position, position);
        QCOMPARE(sim().position(), position);
        for (const QString& sent : sim().received()) {
            // Questions only: every request that moves carries an argument.
            QVERIFY2(sent.contains(u'?') || sent.startsWith(u"<serial") ||
                         sent.startsWith(u"<product") || sent.startsWith(u"<version"),
                     qPrintable(sent));
        }
        QVERIFY(service->goToPosition(position + 10));
        QVERIFY(waitIdle());
        QCOMPARE(sim().position(), position + 10);
    }

    // Another program holding the port: Fault "in use", nothing sent; Idle once it lets go.
    void portInUseIsAFaultUntilFreed() {
        QVERIFY(sim().holdPort(true));
        QVERIFY(service->select(device()));
        QTRY_COMPARE(state(), InstrumentState::Fault);
        const QString reason = service->snapshot().reason;
        QVERIFY2(reason.contains(u"in use"), qPrintable(reason));
        QVERIFY(sim().received().isEmpty());
        QVERIFY(!service->setWavelength(Number(500.0)));

        QVERIFY(sim().holdPort(false));
        QTRY_COMPARE_WITH_TIMEOUT(state(), InstrumentState::Idle, 20000);
        QCOMPARE(service->snapshot().position, 5000LL);
    }

    // With the option, the equation and zeroth order of the calibration in use are read at
    // connection and after each calibration write.
    void calibrationDetailsAreRead() {
        CalibrationEquation factory;
        long long factoryZero = 0;
        {
            TarvexMonochromator reader(simulator.port());
            factory = reader.getFactoryEquation();
            factoryZero = reader.factory_zero_order();
        }
        service.reset();
        makeService(true);
        QVERIFY(connectIdle());
        InstrumentSnapshot s = service->snapshot();
        QCOMPARE(s.user_calibration, false);
        QCOMPARE(s.equation, factory);
        QCOMPARE(s.zero_order_steps, factoryZero);

        QVERIFY(service->useUserCalibration(true));
        QVERIFY(waitIdle());
        const CalibrationEquation written(Number(0), Number(0), 2.5, 100.0);
        QVERIFY(service->writeEquation(written));
        QVERIFY(waitIdle());
        QVERIFY(service->writeZeroOrderSteps(4321));
        QVERIFY(waitIdle());
        s = service->snapshot();
        QCOMPARE(s.user_calibration, true);
        QCOMPARE(s.equation, written);
        QCOMPARE(s.zero_order_steps, 4321LL);
        QVERIFY(sim().usesUserCalibration());
    }

    void equationThatIsNotFiniteIsRefused() {
        QVERIFY(connectIdle());
        const Acceptance refused = service->writeEquation(
            CalibrationEquation(Number(0), Number(std::nan("")), 2.5, 100.0));
        QVERIFY(!refused);
        QVERIFY(refused.reason.contains(u"finite"));
        QVERIFY(sim().received().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestInstrumentService)
#include "tst_instrumentservice.moc"
