#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "HostileTargets.h"
#include "PresenterFixture.h"
#include "QueuedSpy.h"
#include "ScanExportPresenter.h"
#include "ScanFile.h"
#include "ScanRecord.h"
#include "ScriptedPrompter.h"
#include "WavelengthScanRun.h"

using namespace std::chrono_literals;

// What a scan leaves behind, through the instrument presenter against the simulated instrument,
// and its file as the File menu's export writes it.
Q_DECLARE_METATYPE(ScanEnding)

class TestScanRecord : public QObject {
    Q_OBJECT

    PresenterFixture f;
    // A folder per test function and data row: the tests look at what a folder holds.
    std::unique_ptr<QTemporaryDir> temp_dir;
    std::unique_ptr<QAction> entry;
    std::unique_ptr<ScanExportPresenter> exporter;
    std::unique_ptr<ScriptedPrompter> prompter;

    MonochromatorPresenter& presenter() { return *f.presenter; }
    InstrumentSimulator& sim() { return f.sim(); }

    [[nodiscard]] QList<double> sentWavelengths() const {
        QList<double> out;
        for (const QString& request : f.simulator.sim->received()) {
            if (request.startsWith(u"<wavelengthd ")) {
                out.append(request.mid(13).chopped(1).toDouble());
            }
        }
        return out;
    }

    // Exports the last record to `name` in the test's folder and returns the path.
    QString exportAs(const QString& name) {
        const QString path = temp_dir->filePath(name);
        exporter->setFileChooser([path](const QString&) { return path; });
        entry->trigger();
        return path;
    }

private Q_SLOTS:
    void init() {
        temp_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(temp_dir->isValid());
        f.start();
        f.select();  // as the search found it, its firmware among it
        entry = std::make_unique<QAction>();
        exporter = std::make_unique<ScanExportPresenter>(entry.get(), nullptr);
        connect(&presenter(), &MonochromatorPresenter::scan_record_signal, exporter.get(),
                &ScanExportPresenter::setScanRecord);
        prompter = std::make_unique<ScriptedPrompter>();
    }
    void cleanup() {
        f.stop();
        exporter.reset();
        entry.reset();
        prompter.reset();
        temp_dir.reset();
    }

    // However the scan ends, the file holds the wavelengths it reached, in order, each with the
    // time it was reached, and says how it ended.
    void exportedFileMatchesTheScan_data() {
        QTest::addColumn<QString>("ending");  // how the test ends it
        QTest::addColumn<bool>("user");       // the calibration in use
        QTest::addColumn<double>("delay");
        QTest::addColumn<int>("visited");
        QTest::addColumn<QString>("ended");  // the start of the "ended" comment
        QTest::newRow("finished") << "none" << true << 0.0 << 11 << "completed";
        QTest::newRow("finished on the factory calibration")
            << "none" << false << 0.0 << 11 << "completed";
        QTest::newRow("stopped in the first pause")
            << "stop in pause" << true << 600.0 << 1 << "stopped";
        QTest::newRow("stopped after the third step") << "stop" << true << 0.0 << 3 << "stopped";
        QTest::newRow("instrument unplugged after the fourth step")
            << "unplug" << true << 0.0 << 4
            << "connection error: Error communicating with monochromator at";
        QTest::newRow("instrument rejects the sixth step")
            << "reject" << true << 0.0 << 5 << "instrument error: ";
    }
    void exportedFileMatchesTheScan() {
        QFETCH(QString, ending);
        QFETCH(bool, user);
        QFETCH(double, delay);
        QFETCH(int, visited);
        QFETCH(QString, ended);

        presenter().useUserCalibration(user);
        QueuedSpy progress(&presenter(), &MonochromatorPresenter::scan_progress_signal);
        QueuedSpy records(&presenter(), &MonochromatorPresenter::scan_record_signal);
        // The end comes on the scan's own thread as the step is reported, before its pause:
        // the scan ends at the same place however fast or busy the machine is.
        const QMetaObject::Connection end_it = connect(
            &presenter(), &MonochromatorPresenter::scan_progress_signal, this,
            [this, ending, visited](long long step, long long) {
                if (step != visited) {
                    return;
                }
                if (ending == u"stop") {
                    presenter().stopWavelengthScan();
                } else if (ending == u"unplug") {
                    sim().unplug();
                } else if (ending == u"reject") {
                    sim().setErrorOn(QStringLiteral("wavelengthd"));
                }
            },
            Qt::DirectConnection);
        const WavelengthScan scan = widenScanEnd(400.0, 410.0, 1.0, delay);
        const QDateTime before = QDateTime::currentDateTime();
        presenter().startWavelengthScan(scan);
        if (ending == u"stop in pause") {
            // The pause is ten minutes long: only a stop seen inside it ends the scan in time.
            QTRY_COMPARE_WITH_TIMEOUT(progress.size(), visited, 10000);
            presenter().stopWavelengthScan();
        }
        QVERIFY(f.waitIdle());
        disconnect(end_it);
        QCOMPARE(records.size(), 1);
        const QList<double> sent = sentWavelengths();

        const ScanFile file = readScanFile(exportAs(QStringLiteral("scan.csv")));
        QVERIFY2(file.problem.isEmpty(), qPrintable(file.problem));
        QCOMPARE(file.columns, (QStringList{"time_iso8601", "wavelength_nm"}));
        QCOMPARE(file.numbers(1).size(), visited);
        QCOMPARE(file.numbers(1), sent.mid(0, visited));
        QCOMPARE(progress.size(), visited);
        QCOMPARE(progress.back().value(0).toLongLong(), visited);
        QCOMPARE(progress.back().value(1).toLongLong(), 11);
        const QList<QDateTime> times = file.times();
        for (qsizetype i = 0; i < times.size(); ++i) {
            QVERIFY(times[i] >= before.addMSecs(-1));
            QVERIFY(i == 0 || times[i] >= times[i - 1]);
            if (delay == 0.0) {
                QVERIFY(times[i] <= QDateTime::currentDateTime());
            }
        }
        QCOMPARE(file.header.value("product"), QStringLiteral("TMC300"));
        QCOMPARE(file.header.value("serial"), QStringLiteral("10231"));
        QCOMPARE(file.header.value("firmware"), QStringLiteral("1.2.0"));
        QCOMPARE(file.header.value("port"), f.simulator.port());
        QCOMPARE(file.header.value("calibration"), user ? u"user" : u"factory");
        QCOMPARE(file.header.value("start_nm"), QStringLiteral("400.0"));
        QCOMPARE(file.header.value("end_nm"), QStringLiteral("410.0"));  // as chosen
        QCOMPARE(file.header.value("step_nm"), QStringLiteral("1.0"));
        QCOMPARE(file.header.value("delay_s").toDouble(), delay);
        QCOMPARE(file.header.value("steps_planned"), QStringLiteral("11"));
        QCOMPARE(file.header.value("steps_visited"), QString::number(visited));
        QVERIFY2(file.header.value("ended").startsWith(ended),
                 qPrintable(file.header.value("ended")));
        QVERIFY(QDateTime::fromString(file.header.value("started"), Qt::ISODateWithMs).isValid());
        QVERIFY(prompter->asked.isEmpty());
    }

    // A scan that could not even home is a record too: nothing visited, and why.
    void scanThatCannotHomeIsRecorded() {
        sim().unplug();
        QueuedSpy records(&presenter(), &MonochromatorPresenter::scan_record_signal);
        presenter().startWavelengthScan(widenScanEnd(400.0, 410.0, 5.0, 0.0));
        QVERIFY(f.waitIdle());
        QCOMPARE(records.size(), 1);
        const ScanFile file = readScanFile(exportAs(QStringLiteral("homing.csv")));
        QVERIFY(file.numbers(1).isEmpty());
        QCOMPARE(file.header.value("steps_visited"), QStringLiteral("0"));
        QVERIFY(file.header.value("ended").startsWith(u"connection error while homing"));
    }

    // The entry is shut until a scan has run; a cancelled choice writes nothing.
    void entryFollowsTheRecord() {
        QVERIFY(!entry->isEnabled());
        QVERIFY(!exporter->lastScan());
        presenter().startWavelengthScan(widenScanEnd(400.0, 402.0, 1.0, 0.0));
        QVERIFY(f.waitIdle());
        QTRY_VERIFY(entry->isEnabled());
        QCOMPARE(exporter->lastScan()->points.size(), 3);

        QString suggested;
        exporter->setFileChooser([&suggested](const QString& s) {
            suggested = s;
            return QString();
        });
        QSignalSpy exported(exporter.get(), &ScanExportPresenter::exported_signal);
        entry->trigger();
        QVERIFY(QRegularExpression(QStringLiteral("scan-\\d{8}-\\d{6}\\.csv$"))
                    .match(suggested)
                    .hasMatch());
        QVERIFY(exported.isEmpty());
        QVERIFY(QDir(temp_dir->path()).isEmpty());

        // The next scan replaces the record, and the file written over an old one is whole.
        const QString path = exportAs(QStringLiteral("again.csv"));
        QCOMPARE(readScanFile(path).numbers(1).size(), 3);
        presenter().startWavelengthScan(widenScanEnd(500.0, 500.0, 1.0, 0.0));
        QVERIFY(f.waitIdle());
        QCOMPARE(readScanFile(exportAs(QStringLiteral("again.csv"))).numbers(1),
                 QList<double>{500.0});
        QCOMPARE(exported.size(), 2);
    }

    // A target that cannot be written leaves nothing behind (no part file, no temporary) and
    // says so in a warning; the record stays for another try.
    void failedWriteLeavesNothing_data() {
        QTest::addColumn<QString>("target");  // relative to the test's folder
        QTest::newRow("folder that is a file") << "plain/scan.csv";
        QTest::newRow("folder that does not exist") << "missing/scan.csv";
        QTest::newRow("target is a folder") << "folder";
    }
    void failedWriteLeavesNothing() {
        QFETCH(QString, target);
        QFile plain(temp_dir->filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(QDir(temp_dir->path()).mkdir(QStringLiteral("folder")));
        const QStringList before =
            QDir(temp_dir->path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        presenter().startWavelengthScan(widenScanEnd(400.0, 402.0, 1.0, 0.0));
        QVERIFY(f.waitIdle());
        QTRY_VERIFY(entry->isEnabled());

        QSignalSpy exported(exporter.get(), &ScanExportPresenter::exported_signal);
        const QString path = exportAs(target);
        QCOMPARE(prompter->titles(), QStringList{"Export Last Scan"});
        QVERIFY2(prompter->texts().value(0).contains(path), qPrintable(prompter->texts().value(0)));
        QVERIFY(prompter->texts().value(0).endsWith(u"Nothing was written."));
        QCOMPARE(prompter->asked.value(0).icon, QMessageBox::Warning);
        QVERIFY(exported.isEmpty());
        QCOMPARE(QDir(temp_dir->path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 before);
        QVERIFY(QDir(temp_dir->filePath(QStringLiteral("folder"))).isEmpty());
        QVERIFY(entry->isEnabled());
    }

    // A target that is not a regular file, or a disk that fills up: the warning says why, the
    // target is as it was, and nothing is left beside it.
    void exportToHostileTargets_data() { addHostileTargetRows(); }
    void exportToHostileTargets() {
        QFETCH(HostileKind, kind);
        QFETCH(QString, reason);
        HostileTargets targets(temp_dir->path());
        QString skip;
        const QString path = targets.make(kind, skip);
        if (path.isEmpty()) {
            QSKIP(qPrintable(skip));
        }
        const QStringList before =
            QDir(QFileInfo(path).path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        presenter().startWavelengthScan(widenScanEnd(400.0, 402.0, 1.0, 0.0));
        QVERIFY(f.waitIdle());
        QTRY_VERIFY(entry->isEnabled());
        QSignalSpy exported(exporter.get(), &ScanExportPresenter::exported_signal);
        exporter->setFileChooser([path](const QString&) { return path; });
        entry->trigger();
        QCOMPARE(prompter->titles(), QStringList{"Export Last Scan"});
        QCOMPARE(prompter->texts().value(0),
                 QStringLiteral("Could not write %1: %2. Nothing was written.").arg(path, reason));
        QVERIFY(exported.isEmpty());
        QVERIFY(targets.unchanged());
        QCOMPARE(
            QDir(QFileInfo(path).path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            before);
    }

    // Whatever a port name or an instrument's reply holds, it stays inside its comment line.
    void headerValuesStayOnTheirLine() {
        ScanRecord record;
        record.instrument = {QStringLiteral("TMC\n300"), QStringLiteral("1\r\n2"), QString(),
                             QStringLiteral("/dev/tty\nUSB0,400.0")};
        record.scan = widenScanEnd(400.0, 400.0, 1.0, 0.0);
        record.points.append({QDateTime::currentDateTime(), 400.0, std::nullopt});
        const QStringList lines = QString::fromUtf8(ScanRecordCsv::format(record)).split(u'\n');
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^[^#]"))),
                 (QStringList{"time_iso8601,wavelength_nm", lines.value(lines.size() - 2)}));
        QVERIFY(lines.contains(u"# product: TMC 300"));
        QVERIFY(lines.contains(u"# firmware: unknown"));
        QVERIFY(lines.contains(u"# calibration: unknown"));
    }

    // A measured scan's file: the detector, its signal and unit in the comments (a command of
    // several lines kept on one), the signal column with the shortest digits that read back,
    // and an empty cell for a point without a reading.
    void measuredFileCarriesTheReadings() {
        ScanRecord record;
        record.scan = widenScanEnd(400.0, 403.0, 1.0, 0.0);
        record.detector.kind = DetectorKind::Command;
        record.detector.command = QStringLiteral("meter --once\necho 5");
        record.detector.signal_name = QStringLiteral("Photocurrent");
        record.detector.unit = QStringLiteral("nA");
        const QDateTime time = QDateTime::currentDateTime();
        record.points = {{time, 400.0, 0.1},
                         {time, 401.0, 4.1e-9},
                         {time, 402.0, std::nullopt},
                         {time, 403.0, -1234567.0}};
        const QStringList lines = QString::fromUtf8(ScanRecordCsv::format(record)).split(u'\n');
        QVERIFY(lines.contains(u"# detector: command: meter --once echo 5"));
        QVERIFY(lines.contains(u"# signal: Photocurrent"));
        QVERIFY(lines.contains(u"# unit: nA"));
        const QStringList rows = lines.filter(QRegularExpression(QStringLiteral("^[^#]")));
        QCOMPARE(rows.value(0), QStringLiteral("time_iso8601,wavelength_nm,signal"));
        QStringList signals_written;
        for (const QString& row : rows.mid(1)) {
            signals_written << row.section(u',', 1);
        }
        QCOMPARE(signals_written,
                 (QStringList{"400.0,0.1", "401.0,4.1e-09", "402.0,", "403.0,-1234567.0"}));
    }

    // Where a scan ended, for the status bar: the last wavelength reached and how far it came.
    void endSummarySaysWhereTheScanEnded_data() {
        QTest::addColumn<ScanEnding>("ending");
        QTest::addColumn<int>("visited");
        QTest::addColumn<QString>("summary");
        QTest::newRow("stopped") << ScanEnding::Stopped << 9 << "Scan stopped at 416.0 nm, 9 of 51";
        QTest::newRow("lost") << ScanEnding::ConnectionError << 3
                              << "Scan failed at 404.0 nm, 3 of 51";
        QTest::newRow("refused") << ScanEnding::InstrumentError << 1
                                 << "Scan failed at 400.0 nm, 1 of 51";
        QTest::newRow("homing failed")
            << ScanEnding::HomingFailed << 0 << "Scan failed before its first point, 0 of 51";
        QTest::newRow("completed")
            << ScanEnding::Completed << 51 << "Scan completed at 500.0 nm, 51 of 51";
    }
    void endSummarySaysWhereTheScanEnded() {
        QFETCH(ScanEnding, ending);
        QFETCH(int, visited);
        QFETCH(QString, summary);
        ScanRecord record;
        record.scan = widenScanEnd(400.0, 500.0, 2.0, 0.0);
        record.ending = ending;
        for (int i = 0; i < visited; ++i) {
            record.points.append({QDateTime::currentDateTime(), 400.0 + 2.0 * i, std::nullopt});
        }
        QCOMPARE(record.endSummary(), summary);
    }

    // Times carry their offset from UTC, so that files from different places compare.
    void timesCarryTheirOffset_data() {
        QTest::addColumn<int>("offset");  // seconds east of UTC
        QTest::addColumn<QString>("text");
        QTest::newRow("UTC") << 0 << "2026-12-15T18:02:07.412+00:00";
        QTest::newRow("east") << 3600 << "2026-12-15T19:02:07.412+01:00";
        QTest::newRow("west, half hours") << -(3 * 3600 + 1800) << "2026-12-15T14:32:07.412-03:30";
    }
    void timesCarryTheirOffset() {
        QFETCH(int, offset);
        QFETCH(QString, text);
        const QDateTime utc(QDate(2026, 12, 15), QTime(18, 2, 7, 412), Qt::UTC);
        QCOMPARE(isoTimeWithOffset(utc.toOffsetFromUtc(offset)), text);
        QCOMPARE(QDateTime::fromString(text, Qt::ISODateWithMs), utc);
        // The local time of this machine prints with its own offset.
        const QString local = isoTimeWithOffset(utc.toLocalTime());
        QVERIFY2(QRegularExpression(QStringLiteral("[+-]\\d\\d:\\d\\d$")).match(local).hasMatch(),
                 qPrintable(local));
        QCOMPARE(QDateTime::fromString(local, Qt::ISODateWithMs), utc);
    }
};

QTEST_MAIN(TestScanRecord)
#include "tst_scanrecord.moc"
