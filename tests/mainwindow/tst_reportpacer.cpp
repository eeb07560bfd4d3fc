// The pacer between the instrument's reports and the user-interface thread: what it folds, what
// it never drops, and that the last report always arrives, also from another thread.
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "ReportPacer.h"

using namespace std::chrono_literals;

namespace {

// "p500" is a report at 500 nm with a position, "n500" one without.
WavelengthInfo reportOf(const QString& word) {
    const double nm = word.mid(1).toDouble();
    return word.startsWith(u'p') ? WavelengthInfo(nm, QColor(), static_cast<long long>(nm) * 10)
                                 : WavelengthInfo(nm, QColor());
}

QString wordOf(const WavelengthInfo& info) {
    return (info.position ? QStringLiteral("p") : QStringLiteral("n")) +
           QString::number(info.wavelength);
}

}  // namespace

class TestReportPacer : public QObject {
    Q_OBJECT

    // Every wavelength the pacer delivered, as words.
    static QStringList delivered(const QSignalSpy& spy) {
        QStringList words;
        for (const QList<QVariant>& args : spy) {
            words.append(wordOf(args.at(0).value<WavelengthInfo>()));
        }
        return words;
    }

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<WavelengthInfo>(); }

    // Reports made before the pacer's thread gets to them: one delivery, in which only the
    // reports without a position are folded into the next such one.
    void foldsWithinAFrame_data() {
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one") << QStringList{"n500"} << QStringList{"n500"};
        QTest::newRow("a run without positions")
            << QStringList{"n500", "n501", "n502"} << QStringList{"n502"};
        QTest::newRow("positions kept in their place")
            << QStringList{"p500", "n501", "n502", "p503", "n504"}
            << QStringList{"p500", "n502", "p503", "n504"};
        QTest::newRow("positions in a row")
            << QStringList{"p500", "p501", "p502"} << QStringList{"p500", "p501", "p502"};
        QTest::newRow("ends on a position")
            << QStringList{"n500", "n501", "p502"} << QStringList{"n501", "p502"};
    }
    void foldsWithinAFrame() {
        QFETCH(QStringList, reports);
        QFETCH(QStringList, expected);
        ReportPacer pacer(nullptr, 10s);
        QSignalSpy spy(&pacer, &ReportPacer::wavelength_signal);
        for (const QString& word : reports) {
            pacer.reportWavelength(reportOf(word));
        }
        QVERIFY(spy.isEmpty());  // delivered on the pacer's thread's turn, not by the caller
        QTRY_COMPARE(delivered(spy), expected);
    }

    // After a delivery the frame runs: what comes within it waits for its end or for a flush,
    // and the steps keep only the latest.
    void waitsForTheFrameOrAFlush() {
        ReportPacer pacer(nullptr, 10s);
        QSignalSpy wavelengths(&pacer, &ReportPacer::wavelength_signal);
        QSignalSpy steps(&pacer, &ReportPacer::progress_signal);
        pacer.reportWavelength(reportOf(QStringLiteral("n500")));
        pacer.reportProgress(1, 3);
        QTRY_COMPARE(steps.size(), 1);
        QCOMPARE(delivered(wavelengths), QStringList{"n500"});

        pacer.reportWavelength(reportOf(QStringLiteral("n501")));
        pacer.reportProgress(2, 3);
        pacer.reportWavelength(reportOf(QStringLiteral("n502")));
        pacer.reportProgress(3, 3);
        QTest::qWait(50);
        QCOMPARE(wavelengths.size(), 1);
        QCOMPARE(steps.size(), 1);

        pacer.flush();
        QCOMPARE(delivered(wavelengths), (QStringList{"n500", "n502"}));
        QCOMPARE(steps.size(), 2);
        QCOMPARE(steps.last(), (QList<QVariant>{3LL, 3LL}));
        pacer.flush();  // nothing waits: nothing again
        QCOMPARE(wavelengths.size(), 2);
        QCOMPARE(steps.size(), 2);
    }

    // A frame's end delivers what came within it; a quiet frame lets the next report through
    // at once.
    void theFrameEndDeliversAndAQuietOneLetsThrough() {
        ReportPacer pacer(nullptr, 100ms);
        QSignalSpy steps(&pacer, &ReportPacer::progress_signal);
        pacer.reportProgress(1, 9);
        QTRY_COMPARE(steps.size(), 1);
        pacer.reportProgress(2, 9);
        pacer.reportProgress(3, 9);
        QTRY_COMPARE_WITH_TIMEOUT(steps.size(), 2, 5000);
        QCOMPARE(steps.last(), (QList<QVariant>{3LL, 9LL}));

        QTest::qWait(300);  // two quiet frames
        pacer.reportProgress(4, 9);
        QCoreApplication::processEvents();
        QCOMPARE(steps.size(), 3);
        QCOMPARE(steps.last(), (QList<QVariant>{4LL, 9LL}));
    }

    // A scan's pace from another thread: every report with a position arrives, in order, and
    // the last report and step are the last delivered.
    void fromAnotherThread() {
        ReportPacer pacer;
        QSignalSpy wavelengths(&pacer, &ReportPacer::wavelength_signal);
        QSignalSpy steps(&pacer, &ReportPacer::progress_signal);
        constexpr int count = 5000;
        std::atomic_bool done{false};
        std::thread scan([&pacer, &done] {
            for (int i = 1; i <= count; ++i) {
                const double nm = 300.0 + i * 0.1;
                pacer.reportWavelength(i % 100 == 0 ? WavelengthInfo(nm, QColor(), i)
                                                    : WavelengthInfo(nm, QColor()));
                pacer.reportProgress(i, count);
            }
            done = true;
        });
        while (!done) {
            QTest::qWait(1);  // delivering while the reports come
        }
        scan.join();
        QTRY_VERIFY(!steps.isEmpty() && steps.last().at(0).toLongLong() == count);
        QTRY_COMPARE(wavelengths.last().at(0).value<WavelengthInfo>().position,
                     std::optional<long long>(count));
        QVERIFY(wavelengths.size() < count);

        QList<long long> positions;
        for (const QList<QVariant>& args : wavelengths) {
            if (const auto position = args.at(0).value<WavelengthInfo>().position) {
                positions.append(*position);
            }
        }
        QList<long long> expected;
        for (int i = 100; i <= count; i += 100) {
            expected.append(i);
        }
        QCOMPARE(positions, expected);
        for (qsizetype i = 1; i < steps.size(); ++i) {
            QVERIFY(steps[i].at(0).toLongLong() > steps[i - 1].at(0).toLongLong());
        }
    }
};

QTEST_GUILESS_MAIN(TestReportPacer)
#include "tst_reportpacer.moc"
