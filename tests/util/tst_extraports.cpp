#include <QTest>

#include "ExtraPorts.h"

// HALVORIN_EXTRA_PORTS is read anew on every call, so a test can set it in between, and a user's
// slip in writing it (a doubled colon, a space after one) must not become a port named "" or " ".
class TestExtraPorts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { qunsetenv(EXTRA_PORTS_VARIABLE); }

    void unsetMeansNone() {
        qunsetenv(EXTRA_PORTS_VARIABLE);
        QVERIFY(extraPortPaths().isEmpty());
    }

    void pathsAsWritten_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("set but empty") << QByteArray("") << QStringList{};
        QTest::newRow("one") << QByteArray("/tmp/mono-1") << QStringList{"/tmp/mono-1"};
        QTest::newRow("two in order")
            << QByteArray("/tmp/b:/tmp/a") << QStringList{"/tmp/b", "/tmp/a"};
        QTest::newRow("empty pieces and blanks skipped")
            << QByteArray("::/tmp/a: :/tmp/b:") << QStringList{"/tmp/a", "/tmp/b"};
        QTest::newRow("trimmed") << QByteArray(" /tmp/a\t: /tmp/b ")
                                 << QStringList{"/tmp/a", "/tmp/b"};
        QTest::newRow("repetition kept for the finder to drop")
            << QByteArray("/tmp/a:/tmp/a") << QStringList{"/tmp/a", "/tmp/a"};
    }
    void pathsAsWritten() {
        QFETCH(QByteArray, value);
        QFETCH(QStringList, paths);
        qputenv(EXTRA_PORTS_VARIABLE, value);
        QCOMPARE(extraPortPaths(), paths);
    }

    void readAtEachCall() {
        qputenv(EXTRA_PORTS_VARIABLE, "/tmp/first");
        QCOMPARE(extraPortPaths(), QStringList{"/tmp/first"});
        qputenv(EXTRA_PORTS_VARIABLE, "/tmp/second");
        QCOMPARE(extraPortPaths(), QStringList{"/tmp/second"});
    }
};

QTEST_GUILESS_MAIN(TestExtraPorts)

#include "tst_extraports.moc"
