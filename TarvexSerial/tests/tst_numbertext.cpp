/*
 * Table-driven checks that numberText and Number::text give exact strings. A real always shows a
 * decimal point or an exponent and must read back to the same double. A whole number shows
 * neither. Number keeps its kind for its text, while comparing and hashing by value.
 */
#include <QTest>

#include <TarvexSerial/NumberText.h>

// The instrument parses these texts; a "0.0" where it expects "0", or a "1e-5" where it expects
// "1e-05", changes what it does.
class TestNumberText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void realText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole-valued real keeps a decimal") << 260.0 << "260.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("half") << 0.5 << "0.5";
        QTest::newRow("shortest round trip") << 0.1 << "0.1";
        // Shortest round trip needs all 17 significant digits here, because the sum differs from
        // 0.3.
        QTest::newRow("sum that is not 0.3") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("negative") << -2.5 << "-2.5";
        QTest::newRow("1e-4 is the smallest fixed") << 1e-4 << "0.0001";
        // Exponent form starts below 1e-4 and has at least two exponent digits, so the text is
        // "9.9e-05" and not "9.9e-5".
        QTest::newRow("just below 1e-4") << 9.9e-5 << "9.9e-05";
        QTest::newRow("1e-5 in exponent form") << 1e-5 << "1e-05";
        QTest::newRow("negative small") << -3.25e-7 << "-3.25e-07";
        // The largest value shown still uses fixed notation and keeps its ".0".
        QTest::newRow("below 1e16 stays fixed") << 1234567890123456.0 << "1234567890123456.0";
        QTest::newRow("1e16 in exponent form") << 1e16 << "1e+16";
        QTest::newRow("large with digits") << 2.5e20 << "2.5e+20";
        QTest::newRow("three-digit exponent") << 1e-300 << "1e-300";
    }
    void realText() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(numberText(value), text);
        // Reading the expected text back must give the value exactly, so every row is also a
        // round-trip test.
        QCOMPARE(text.toDouble(), value);
    }

    void wholeText_data() {
        QTest::addColumn<long long>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0LL << "0";
        QTest::newRow("negative") << -10LL << "-10";
        QTest::newRow("large") << 20000LL << "20000";
    }
    void wholeText() {
        QFETCH(long long, value);
        QFETCH(QString, text);
        QCOMPARE(numberText(value), text);
        QCOMPARE(Number(value).text(), text);
    }

    void numberKeepsItsKind() {
        QCOMPARE(Number(0).text(), QStringLiteral("0"));
        QCOMPARE(Number(0.0).text(), QStringLiteral("0.0"));
        // Number(0) and Number(0.0) are equal and hash alike, so as keys they are one key even
        // though their texts differ.
        QVERIFY(Number(0) == Number(0.0));
        QCOMPARE(qHash(Number(3)), qHash(Number(3.0)));
        // toWhole truncates toward zero: -2.9 gives -2, not -3.
        QCOMPARE(Number(2.9).toWhole(), 2LL);
        QCOMPARE(Number(-2.9).toWhole(), -2LL);
    }
};

QTEST_GUILESS_MAIN(TestNumberText)

#include "tst_numbertext.moc"
