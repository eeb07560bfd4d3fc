// The instrument service's scan with a detector read at each step, against the simulated
// instrument and real shell commands as detectors.
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <memory>
#include <mutex>
#include <optional>

#include "ExtraPorts.h"
#include "InstrumentService.h"
#include "ScanRecord.h"
#include "ScanToItsEnd.h"
#include "SimulatorFixture.h"
#include "WavelengthScanRun.h"

using namespace std::chrono_literals;
using TarvexDeviceFinder::TarvexDeviceDetails;

namespace {

// 500 to 510 nm in 0.5 nm steps: 21 points.
const WavelengthScan kScan = widenScanEnd(500.0, 510.0, 0.5, 0.0);
// Must agree with kScan: (510 − 500) / 0.5 + 1 = 21, and the step numbers the detector sees run
// from 1 to 21.
constexpr long long kSteps = 21;

// The signal name and unit come back as the "# signal:" and "# unit:" lines of the CSV. Because
// the record's setting is compared with a fresh one, this must build the same setting each time
// for a given command and time-out.
DetectorSetting commandSetting(const QString& command, double timeout = 10.0) {
    DetectorSetting setting;
    setting.kind = DetectorKind::Command;
    setting.command = command;
    setting.signal_name = QStringLiteral("Photocurrent");
    setting.unit = QStringLiteral("nA");
    setting.timeout_seconds = timeout;
    return setting;
}

// What a scan's listeners saw, in order, from whatever thread.
struct ScanEvents {
    // Guards both lists: the handlers are connected directly, so they run on whatever thread the
    // service emits from, while the test reads the lists on its own thread.
    std::mutex mutex;
    QStringList order;  // "point k" and "progress k"
    QList<ScanPoint> points;

    // Numbers the point by the count after appending, so the first point is "point 1" and lines up
    // with "progress 1".
    void point(const ScanPoint& p) {
        const std::lock_guard lock(mutex);
        points.append(p);
        order.append(QStringLiteral("point %1").arg(points.size()));
    }
    void progress(long long step) {
        const std::lock_guard lock(mutex);
        order.append(QStringLiteral("progress %1").arg(step));
    }
};

}  // namespace

// Each test starts with a fresh service already selected and idle on the simulated instrument, and
// it drives the service only through its public requests and signals.
class TestMeasuredScan : public QObject {
    Q_OBJECT

    SimulatorFixture simulator;
    QThreadPool pool;
    std::unique_ptr<InstrumentService> service;
    // Holds the CSV files a test writes; it is removed along with the test object.
    QTemporaryDir folder;

    // Fails if the selection is refused, or if Idle is not reached within qWaitFor's default wait.
    [[nodiscard]] bool connectIdle() {
        const TarvexDeviceDetails device(simulator.port(), QStringLiteral("TMC300"), 10231);
        if (!service->select(device)) {
            return false;
        }
        return QTest::qWaitFor(
            [this] { return service->snapshot().state == InstrumentState::Idle; });
    }

    // Runs the scan with the detector to its end and returns its record.
    ScanRecord runScan(const DetectorSetting& setting, ScanEvents* events = nullptr) {
        // Left null when the setting is none, which makes the scan run without reading anything at
        // each step.
        std::shared_ptr<ScanDetector> detector;
        if (!setting.isNone()) {
            QString error;
            detector = makeScanDetector(setting, &error);
            // Returns an empty record instead of scanning, so the caller's comparisons on ending
            // and point count fail and show the warning.
            if (!detector) {
                qWarning("no detector: %s", qPrintable(error));
                return {};
            }
        }
        // Direct connections run the handlers in the order the service emits, which is what the
        // point-before-progress check relies on. They go away with the service in cleanup.
        if (events) {
            connect(
                service.get(), &InstrumentService::scan_point_signal, this,
                [events](const ScanPoint& p) { events->point(p); }, Qt::DirectConnection);
            connect(
                service.get(), &InstrumentService::scan_progress_signal, this,
                [events](long long step, long long) { events->progress(step); },
                Qt::DirectConnection);
        }
        // A scan that gives no record turns into a default record, and the caller's checks then
        // fail on it.
        return runScanToItsEnd(*service, kScan, detector).value_or(ScanRecord{});
    }

private Q_SLOTS:
    // Listing the simulator's port makes it count as plugged in, so selecting it can succeed.
    void init() {
        simulator.start();
        qputenv(EXTRA_PORTS_VARIABLE, simulator.port().toLocal8Bit());
        service = std::make_unique<InstrumentService>(&pool);
        QVERIFY(connectIdle());
    }
    // The service is destroyed and the pool drained before the simulator stops, so no job is left
    // talking to a closed port.
    void cleanup() {
        service.reset();
        pool.waitForDone();
        simulator.stop();
        qunsetenv(EXTRA_PORTS_VARIABLE);
    }

    // Every step's reading is what the command printed at that step, in the record and in its
    // file; only the last non-empty line counts.
    void eachStepCarriesItsReading() {
        // Each step prints "warming up", a note on stderr, the reading and an empty line. Only the
        // last non-empty stdout line counts, so step 3 reads 3e-9.
        ScanEvents events;
        const ScanRecord record = runScan(
            commandSetting(QStringLiteral(
                "echo 'warming up'; echo 'a note' >&2; echo \"${HALVORIN_STEP}e-9\"; echo")),
            &events);
        QCOMPARE(record.ending, ScanEnding::Completed);
        QCOMPARE(record.points.size(), kSteps);
        for (qsizetype i = 0; i < record.points.size(); ++i) {
            // Parses the same text the shell printed. For example, i = 0 gives "1e-9" for step 1.
            const double expected = (QByteArray::number(i + 1) + "e-9").toDouble();
            QCOMPARE(record.points[i].signal, std::optional<double>(expected));
            // The points follow kScan, so i = 20 gives 500 + 10 = 510 nm.
            QCOMPARE(record.points[i].wavelength, 500.0 + 0.5 * static_cast<double>(i));
        }
        QCOMPARE(record.detector, commandSetting(record.detector.command));

        const QString path = folder.filePath(QStringLiteral("scan.csv"));
        QVERIFY(ScanRecordCsv::write(path, record).isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        // The header must come after at least one metadata comment line.
        const qsizetype header = lines.indexOf(QByteArray(ScanRecordCsv::HEADER_WITH_SIGNAL));
        QVERIFY(header > 0);
        QVERIFY(lines.contains("# signal: Photocurrent"));
        QVERIFY(lines.contains("# unit: nA"));
        // After the header there is exactly one line per step, with no extra or trailing rows.
        QCOMPARE(lines.size() - header - 1, kSteps);
        for (long long step = 1; step <= kSteps; ++step) {
            const QList<QByteArray> cells = lines[header + step].split(',');
            // Each line has three cells, and the reading is the third.
            QCOMPARE(cells.size(), 3);
            QCOMPARE(cells[2].toDouble(), (QByteArray::number(step) + "e-9").toDouble());
        }

        // Each point reaches its listeners before the step's progress.
        QStringList expected;
        for (long long step = 1; step <= kSteps; ++step) {
            expected << QStringLiteral("point %1").arg(step)
                     << QStringLiteral("progress %1").arg(step);
        }
        // The scan has ended, but the lock still matches the one the handlers take.
        const std::lock_guard lock(events.mutex);
        QCOMPARE(events.order, expected);
        QCOMPARE(events.points.size(), kSteps);
        QCOMPARE(events.points.back().signal, record.points.back().signal);
    }

    // Without a detector the points still reach their listeners, with no reading.
    void pointsWithoutADetectorHaveNoReading() {
        ScanEvents events;
        const ScanRecord record = runScan(DetectorSetting{}, &events);
        QCOMPARE(record.ending, ScanEnding::Completed);
        QVERIFY(record.detector.isNone());
        const std::lock_guard lock(events.mutex);
        QCOMPARE(events.points.size(), kSteps);
        for (const ScanPoint& point : events.points) {
            QVERIFY(!point.signal.has_value());
        }
        // With no detector, the CSV has neither the signal column nor the signal metadata.
        QVERIFY(!ScanRecordCsv::format(record).contains("signal"));
    }

    // A reading that fails ends the scan at its step, naming the step, the wavelength and the
    // reason; the readings before it are kept.
    void failedReadingEndsTheScan_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<double>("timeout");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("message");
        // Step k is at 500 + 0.5·(k − 1) nm, so step 4 is at 501.5. Steps 1 to 3 print 12.5 and
        // are kept.
        QTest::newRow("prints no number")
            << "if [ \"$HALVORIN_STEP\" = 4 ]; then echo abc; else echo 12.5; fi" << 10.0 << 4
            << "step 4 at 501.5 nm: printed no number: \"abc\"";
        // Printing nothing counts as no number, and the message quotes the empty text.
        QTest::newRow("prints nothing") << "[ \"$HALVORIN_STEP\" = 2 ] || echo 12.5" << 10.0 << 2
                                        << "step 2 at 500.5 nm: printed no number: \"\"";
        // The shell exits with 3 only at step 7, which is 500 + 3 = 503.0 nm.
        QTest::newRow("exits 3") << "[ \"$HALVORIN_STEP\" = 7 ] && exit 3; echo 12.5" << 10.0 << 7
                                 << "step 7 at 503.0 nm: exited with status 3";
        // The last test becomes the shell's exit status. At step 3 it is false, so the shell exits
        // 1 even though 12.5 was printed.
        QTest::newRow("a number but exits 1") << "echo 12.5; [ \"$HALVORIN_STEP\" != 3 ]" << 10.0
                                              << 3 << "step 3 at 501.0 nm: exited with status 1";
        // The time-outs appear as "0.5 s" and "1 s", with no trailing ".0" on whole seconds.
        QTest::newRow("outlives its time-out")
            << "[ \"$HALVORIN_STEP\" = 5 ] && sleep 30; echo 12.5" << 0.5 << 5
            << "step 5 at 502.0 nm: ran longer than 0.5 s";
        QTest::newRow("outlives a whole time-out")
            << "[ \"$HALVORIN_STEP\" = 2 ] && sleep 30; echo 12.5" << 1.0 << 2
            << "step 2 at 500.5 nm: ran longer than 1 s";
    }
    void failedReadingEndsTheScan() {
        QFETCH(QString, command);
        QFETCH(double, timeout);
        QFETCH(int, step);
        QFETCH(QString, message);
        // A failure at step k keeps the k − 1 readings before it and adds no point for the failed
        // step.
        const ScanRecord record = runScan(commandSetting(command, timeout));
        QCOMPARE(record.ending, ScanEnding::DetectorFailed);
        QCOMPARE(record.ending_message, message);
        QCOMPARE(record.points.size(), step - 1);
        for (const ScanPoint& point : record.points) {
            QCOMPARE(point.signal, std::optional<double>(12.5));
        }
        QVERIFY(ScanRecordCsv::format(record).contains(
            QStringLiteral("# ended: detector failed: %1\n").arg(message).toUtf8()));
        // The service is ready for the next command.
        QTRY_COMPARE(service->snapshot().state, InstrumentState::Idle);
    }

    // A stop while the detector reads ends the reading at once and the scan as stopped, without
    // a point for the reading cut short.
    void stopDuringAReadingStopsTheScan() {
        // The receiver lives on the test thread, so the record arrives queued and is delivered
        // while qWaitFor spins the event loop.
        QObject receiver;
        std::optional<ScanRecord> ended;
        connect(service.get(), &InstrumentService::scan_record_signal, &receiver,
                [&ended](const ScanRecord& record) { ended = record; });
        // Step 3 sleeps 60 s under a 120 s time-out, so only the stop can end it within the 5 s
        // allowed below.
        const std::shared_ptr<ScanDetector> detector = makeScanDetector(commandSetting(
            QStringLiteral("[ \"$HALVORIN_STEP\" = 3 ] && sleep 60; echo 1"), 120.0));
        QVERIFY(detector);
        QSignalSpy progress(service.get(), &InstrumentService::scan_progress_signal);
        QVERIFY(service->startScan(kScan, detector));
        // Two progress signals mean steps 1 and 2 are done and step 3's reading is next.
        QTRY_COMPARE(progress.size(), 2);
        QTest::qWait(200);  // the third reading has begun
        QElapsedTimer stopping;
        stopping.start();
        service->stop();
        QVERIFY(QTest::qWaitFor([&ended] { return ended.has_value(); }, 10000));
        // Ending the reading must not wait for the 60 s sleep.
        QVERIFY2(stopping.elapsed() < 5000, "the reading was not ended");
        QCOMPARE(ended->ending, ScanEnding::Stopped);
        // Only steps 1 and 2 have points; the reading that was cut short adds none.
        QCOMPARE(ended->points.size(), 2);
    }

    // A setting that cannot make a detector says why, before any scan.
    void unusableSettingsAreRefused_data() {
        // A custom type used as a data column needs Q_DECLARE_METATYPE somewhere in the headers
        // this file includes.
        QTest::addColumn<DetectorSetting>("setting");
        QTest::addColumn<QString>("error");
        QTest::newRow("no command")
            << commandSetting(QStringLiteral("  ")) << "The detector has no command to run.";
        QTest::newRow("time-out of 0")
            << commandSetting(QStringLiteral("echo 1"), 0.0)
            << "The detector's time-out must be a number of seconds above 0, not 0.";
        DetectorSetting attribute;
        attribute.kind = DetectorKind::TangoAttribute;
        attribute.attribute = QStringLiteral("tango://host:10000/a/b/Attribute");
        QTest::newRow("attribute of three names")
            << attribute << "\"tango://host:10000/a/b/Attribute\" is not a Tango attribute address";
    }
    void unusableSettingsAreRefused() {
        QFETCH(DetectorSetting, setting);
        QFETCH(QString, error);
        QString why;
        QVERIFY(!makeScanDetector(setting, &why));
        // Checked with startsWith, so the message may carry more text after the expected opening.
        QVERIFY2(why.startsWith(error), qPrintable(why));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestMeasuredScan)
#include "tst_measuredscan.moc"
