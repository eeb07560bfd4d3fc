#include <QTest>

#include "ScanProgress.h"

using namespace std::chrono_literals;
using Clock = ScanProgressEstimate::Clock;

Q_DECLARE_METATYPE(std::optional<double>)

// The progress text of a running scan and the time left from the pace measured between steps.
class TestScanProgress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void text_data() {
        QTest::addColumn<long long>("step");
        QTest::addColumn<long long>("count");
        QTest::addColumn<std::optional<double>>("left");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unknown") << 1LL << 21LL << std::optional<double>{} << "Scan 1 of 21";
        QTest::newRow("nothing left")
            << 21LL << 21LL << std::optional<double>{0.0} << "Scan 21 of 21 · 0:00 left";
        QTest::newRow("seconds padded")
            << 3LL << 21LL << std::optional<double>{65.0} << "Scan 3 of 21 · 1:05 left";
        QTest::newRow("rounded to the nearest second")
            << 3LL << 21LL << std::optional<double>{59.6} << "Scan 3 of 21 · 1:00 left";
        QTest::newRow("an hour and more")
            << 2LL << 8401LL << std::optional<double>{3998.0} << "Scan 2 of 8401 · 1:06:38 left";
        QTest::newRow("not a number shows no time")
            << 2LL << 5LL << std::optional<double>{std::nan("")} << "Scan 2 of 5";
        QTest::newRow("negative reads as none")
            << 4LL << 5LL << std::optional<double>{-3.0} << "Scan 4 of 5 · 0:00 left";
    }
    void text() {
        QFETCH(long long, step);
        QFETCH(long long, count);
        QFETCH(std::optional<double>, left);
        QFETCH(QString, shown);
        QCOMPARE(scanProgressText(step, count, left), shown);
    }

    // 21 steps a second apart: nothing is known at the first, the pace of the first interval
    // gives 19 s at the second, and the time counts down between steps but never below 0.
    void timeLeftFromThePace() {
        ScanProgressEstimate estimate;
        const Clock::time_point t0 = Clock::now();
        estimate.reached(1, 21, t0);
        QVERIFY(!estimate.secondsLeft(t0 + 500ms));
        QCOMPARE(estimate.text(t0), QStringLiteral("Scan 1 of 21"));

        estimate.reached(2, 21, t0 + 1s);
        QCOMPARE(*estimate.secondsLeft(t0 + 1s), 19.0);
        QCOMPARE(estimate.text(t0 + 5s), QStringLiteral("Scan 2 of 21 · 0:15 left"));
        QCOMPARE(*estimate.secondsLeft(t0 + 60s), 0.0);

        // A slower stretch shows in the pace, which is measured over the whole run so far.
        estimate.reached(11, 21, t0 + 20s);
        QCOMPARE(*estimate.secondsLeft(t0 + 20s), 20.0);
        estimate.reached(21, 21, t0 + 30s);
        QCOMPARE(estimate.text(t0 + 30s), QStringLiteral("Scan 21 of 21 · 0:00 left"));
    }

    // A new scan (its first step again, or another count) is measured afresh.
    void newScanStartsAfresh() {
        ScanProgressEstimate estimate;
        const Clock::time_point t0 = Clock::now();
        estimate.reached(1, 5, t0);
        estimate.reached(2, 5, t0 + 10s);
        estimate.reached(1, 5, t0 + 100s);
        QVERIFY(!estimate.secondsLeft(t0 + 100s));
        estimate.reached(2, 5, t0 + 101s);
        QCOMPARE(*estimate.secondsLeft(t0 + 101s), 3.0);
        estimate.reached(2, 9, t0 + 102s);
        QVERIFY(!estimate.secondsLeft(t0 + 102s));
    }

    // A count of one: the only step is the last.
    void singleStepScan() {
        ScanProgressEstimate estimate;
        estimate.reached(1, 1, Clock::now());
        QCOMPARE(estimate.text(Clock::now()), QStringLiteral("Scan 1 of 1 · 0:00 left"));
    }
};

QTEST_APPLESS_MAIN(TestScanProgress)
#include "tst_scanprogress.moc"
