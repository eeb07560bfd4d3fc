#include <QTest>

#include <chrono>
#include <vector>

#include "LocalTimeStamps.h"

using namespace std::chrono_literals;

// The scan's time stamps: local time with its offset, the offset looked up once per refresh.
class TestLocalTimeStamps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A zone east of UTC by a part of an hour, so that a stamp in UTC or with the offset rounded
    // to the hour shows; a POSIX zone text, so that no zone database is needed.
    void initTestCase() {
        qputenv("TZ", "HLV-5:30");
        QCOMPARE(QDateTime::currentDateTime().offsetFromUtc(), 5 * 3600 + 30 * 60);
    }

    void stampIsNowWithTheLocalOffset() {
        LocalTimeStamps stamps;
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const QDateTime stamp = stamps.now();
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QVERIFY(before <= stamp && stamp <= after);
        QCOMPARE(stamp.offsetFromUtc(), 5 * 3600 + 30 * 60);
        // As the scan record prints it: the local wall clock with its offset.
        QVERIFY(stamp.toString(Qt::ISODate).endsWith(QStringLiteral("+05:30")));
    }

    // The offset changes (daylight saving begins) after the first stamp: seen at the next
    // stamp when the refresh has passed, kept until then.
    void offsetLookedUpOncePerRefresh_data() {
        QTest::addColumn<int>("refresh_ms");
        QTest::addColumn<int>("lookups");
        QTest::addColumn<int>("last_offset");
        QTest::newRow("within the refresh") << 3600000 << 1 << 3600;
        QTest::newRow("refresh passed at every stamp") << 0 << 3 << 7200;
    }
    void offsetLookedUpOncePerRefresh() {
        QFETCH(int, refresh_ms);
        QFETCH(int, lookups);
        QFETCH(int, last_offset);
        std::vector<QDateTime> asked;
        LocalTimeStamps stamps(std::chrono::milliseconds(refresh_ms),
                               [&asked](const QDateTime& utc) {
                                   asked.push_back(utc);
                                   return asked.size() == 1 ? 3600 : 7200;
                               });
        const QDateTime first = stamps.now();
        (void)stamps.now();
        const QDateTime last = stamps.now();
        QCOMPARE(static_cast<int>(asked.size()), lookups);
        QCOMPARE(asked.front().timeSpec(), Qt::UTC);
        QCOMPARE(first.offsetFromUtc(), 3600);
        QCOMPARE(last.offsetFromUtc(), last_offset);
        QVERIFY(first <= last);
    }
};

QTEST_GUILESS_MAIN(TestLocalTimeStamps)
#include "tst_localtimestamps.moc"
