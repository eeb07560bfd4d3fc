// The Tango attribute detector of a measuring scan: the reader module loaded the way the console
// and halvorin-cli load it, reading a small detector device served in a child process without a
// database, at each step of the service's scan on the simulated instrument.
#include <tango.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <memory>
#include <optional>

#include "CliRun.h"
#include "ExtraPorts.h"
#include "InstrumentService.h"
#include "ScanRecord.h"
#include "ScanToItsEnd.h"
#include "SimulatorFixture.h"
#include "TangoReaderModule.h"
#include "TangoServerProcess.h"
#include "WavelengthScanRun.h"

using TarvexDeviceFinder::TarvexDeviceDetails;

namespace {

// The detector device the child server serves, also used to address it directly when nothing
// serves the port.
constexpr char kDevice[] = "halvorin/test/detector";
// 500 to 505 nm in 0.5 nm steps: 11 points.
const WavelengthScan kScan = widenScanEnd(500.0, 505.0, 0.5, 0.0);
// Must equal the point count of kScan; scanReadsTheAttributeAtEveryStep compares both the points
// and the device's Reads against it.
constexpr long long kSteps = 11;

}  // namespace

class TestTangoDetector : public QObject {
    Q_OBJECT

    SimulatorFixture simulator;
    // Runs the service's work; cleanup() waits on it after the service is gone.
    QThreadPool pool;
    std::unique_ptr<InstrumentService> service;
    std::unique_ptr<TangoServerProcess> server;

    // The attribute's address as a user writes it, from the device's.
    [[nodiscard]] QString attributeAddress(const QString& attribute) const {
        QString address = server->address();
        address.insert(address.indexOf(u'#'), u'/' + attribute);
        return address;
    }
    // The signal name given here is what a user typed; the record is expected to carry the
    // attribute's own label instead.
    [[nodiscard]] static DetectorSetting settingFor(const QString& address, double timeout = 5.0) {
        DetectorSetting setting;
        setting.kind = DetectorKind::TangoAttribute;
        setting.attribute = address;
        setting.signal_name = QStringLiteral("Signal as typed");
        setting.timeout_seconds = timeout;
        return setting;
    }
    // Reads through the server's own proxy, not through the scan's detector.
    [[nodiscard]] Tango::DevLong readLong(const char* name) {
        Tango::DevLong value = -2;
        server->device().read_attribute(name) >> value;
        return value;
    }
    // From the test rows, 3 lets three reads succeed and fails the fourth; -1 is used where the
    // attribute itself makes the read fail.
    void writeFailAfter(Tango::DevLong reads) {
        Tango::DeviceAttribute value("FailAfter", reads);
        server->device().write_attribute(value);
    }

    // Returns an empty record when no detector can be made or the scan gives none, so the caller's
    // comparisons fail there.
    ScanRecord runScan(const DetectorSetting& setting) {
        QString error;
        const std::shared_ptr<ScanDetector> detector = makeScanDetector(setting, &error);
        if (!detector) {
            qWarning("no detector: %s", qPrintable(error));
            return {};
        }
        return runScanToItsEnd(*service, kScan, detector).value_or(ScanRecord{});
    }

private Q_SLOTS:
    // A new simulator, server and service per test function, so the device's read count starts
    // afresh each time.
    void init() {
        simulator.start();
        // Set in this process's environment, which TangoServerProcess copies into its child
        // through the system environment.
        qputenv(EXTRA_PORTS_VARIABLE, simulator.port().toLocal8Bit());
        server = std::make_unique<TangoServerProcess>(QStringLiteral(HALVORIN_DETECTOR_SERVER_PATH),
                                                      QString::fromLatin1(kDevice));
        QVERIFY2(server->start({}), qPrintable(server->output()));
        service = std::make_unique<InstrumentService>(&pool);
        const TarvexDeviceDetails device(simulator.port(), QStringLiteral("TMC300"), 10231);
        QVERIFY(service->select(device));
        // The instrument must be idle before any scan starts.
        QTRY_COMPARE(service->snapshot().state, InstrumentState::Idle);
    }
    void cleanup() {
        // The service goes first and its queued work finishes before the server and simulator it
        // uses are stopped.
        service.reset();
        pool.waitForDone();
        server.reset();
        simulator.stop();
        qunsetenv(EXTRA_PORTS_VARIABLE);
    }

    // One read per step, each the device's value then; the label and unit are the attribute's.
    void scanReadsTheAttributeAtEveryStep() {
        const ScanRecord record = runScan(settingFor(attributeAddress(QStringLiteral("Signal"))));
        QCOMPARE(record.ending, ScanEnding::Completed);
        QCOMPARE(record.points.size(), kSteps);
        for (qsizetype i = 0; i < record.points.size(); ++i) {
            // The device's Signal rises by one per read from 1001, so point i holds 1001 + i.
            QCOMPARE(record.points[i].signal, std::optional<double>(1001.0 + double(i)));
        }
        // Exactly one read per step, none extra.
        QCOMPARE(readLong("Reads"), Tango::DevLong(kSteps));
        QCOMPARE(record.detector.signal_name, QStringLiteral("Photocurrent"));
        QCOMPARE(record.detector.unit, QStringLiteral("nA"));
        const QByteArray csv = ScanRecordCsv::format(record);
        QVERIFY(csv.contains("# signal: Photocurrent\n# unit: nA\n"));
        // The last point, at 505.0 nm, holds 1001 + 10.
        QVERIFY(csv.contains(QByteArray(",505.0,1011.0\n")));
    }

    // A read that fails ends the scan at its step with the reason; the readings before stay.
    void failingReadEndsTheScan_data() {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<int>("failAfter");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read throws at the fourth step")
            << "Signal" << 3 << 4 << "step 4 at 501.5 nm: read failed: Detector saturated";
        QTest::newRow("invalid quality")
            << "Invalid" << -1 << 1
            << "step 1 at 500.0 nm: the attribute Invalid has invalid quality";
        QTest::newRow("not a number")
            << "Name" << -1 << 1 << "step 1 at 500.0 nm: the attribute Name is not a number";
        QTest::newRow("no such attribute")
            << "Missing" << -1 << 1 << "step 1 at 500.0 nm: read failed: ";
    }
    void failingReadEndsTheScan() {
        QFETCH(QString, attribute);
        QFETCH(int, failAfter);
        QFETCH(int, step);
        QFETCH(QString, reason);
        writeFailAfter(failAfter);
        const ScanRecord record = runScan(settingFor(attributeAddress(attribute)));
        QCOMPARE(record.ending, ScanEnding::DetectorFailed);
        QVERIFY2(record.ending_message.startsWith(reason), qPrintable(record.ending_message));
        // A failure at step n keeps the n - 1 readings before it.
        QCOMPARE(record.points.size(), step - 1);
        for (qsizetype i = 0; i < record.points.size(); ++i) {
            QCOMPARE(record.points[i].signal, std::optional<double>(1001.0 + double(i)));
        }
    }

    // Nobody at the address: the first reading fails within the time-out, saying so.
    void unreachableDeviceFailsWithinTheTimeout() {
        QTcpServer probe;  // a port nobody serves once it is closed
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        // Closing frees the port, so a connection to it finds nobody.
        probe.close();
        QElapsedTimer took;
        took.start();
        const ScanRecord record = runScan(settingFor(
            QStringLiteral("tango://127.0.0.1:%1/%2/Signal#dbase=no").arg(port).arg(kDevice), 1.0));
        QCOMPARE(record.ending, ScanEnding::DetectorFailed);
        QVERIFY2(
            record.ending_message.startsWith(QStringLiteral("step 1 at 500.0 nm: read failed: ")),
            qPrintable(record.ending_message));
        QVERIFY(record.points.isEmpty());
        QVERIFY2(took.elapsed() < 15000, "the time-out did not bound the read");
    }

    // halvorin-cli scan --measure-attribute: the reading on each step's line and in the file.
    void commandLineReadsTheAttribute() {
        // 500 to 501 nm in 0.5 nm steps: 500, 500.5 and 501, three steps.
        const CliRun run = runCliCaptured(
            {QStringLiteral("--port"), simulator.port(), QStringLiteral("--json"),
             QStringLiteral("scan"), QStringLiteral("500"), QStringLiteral("501"),
             QStringLiteral("0.5"), QStringLiteral("0"), QStringLiteral("--measure-attribute"),
             attributeAddress(QStringLiteral("Signal"))});
        QCOMPARE(run.status, int(CliSuccess));
        const QStringList lines = run.out.trimmed().split(u'\n');
        QCOMPARE(lines.size(), 4);  // three steps and the summary
        for (int i = 0; i < 3; ++i) {
            // This test function's own server counts from 1001, so step i shows 1001 + i.
            QVERIFY2(lines[i].contains(QStringLiteral("\"signal\":%1").arg(1001 + i)),
                     qPrintable(lines[i]));
        }
    }

    // Without the reader module the tool says what could not be loaded, before anything moves.
    void missingReaderIsAClearError() {
        // The folder is empty, so the module path names a file that does not exist.
        QTemporaryDir folder;
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(TangoReaderModule::PATH_VARIABLE),
                           folder.filePath(QStringLiteral("libhalvorin-tango-reader.so")));
        cli.setProcessEnvironment(environment);
        // Cleared so the final check sees only the requests of this run.
        simulator.sim->clearReceived();
        cli.start(QStringLiteral(HALVORIN_CLI_PATH),
                  {QStringLiteral("--port"), simulator.port(), QStringLiteral("scan"),
                   QStringLiteral("500"), QStringLiteral("501"), QStringLiteral("0.5"),
                   QStringLiteral("0"), QStringLiteral("--measure-attribute"),
                   attributeAddress(QStringLiteral("Signal"))});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), int(CliDetectorFailed));
        const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
        QVERIFY2(
            err.startsWith(QStringLiteral("halvorin-cli: The Tango reader could not be loaded: ")),
            qPrintable(err));
        // The error names where the module was looked for.
        QVERIFY(err.contains(folder.path()));
        // No homing request reached the instrument: the tool stopped before any motion.
        QVERIFY(simulator.sim->received().filter(QStringLiteral("<home")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTangoDetector)
#include "tst_tangodetector.moc"
