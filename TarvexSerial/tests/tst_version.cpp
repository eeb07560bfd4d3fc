/*
 * Checks Version parsing, printing and ordering. Accepted spellings print in one normal form with
 * the tags a, b, rc, .postN and .devN. A list of malformed or out-of-range texts must be refused
 * by both parse and fromString. Each ordering row lists versions in ascending order, and every
 * adjacent pair must compare strictly that way. Trailing zeros in the release do not count for
 * equality or hashing, but they stay in the printed text.
 */
#include <QTest>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/Version.h>

class TestVersion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void normalisedText_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain release") << "1.2.0"
                                       << "1.2.0";
        QTest::newRow("one number") << "7"
                                    << "7";
        // Each release part is read as an integer, so leading zeros are dropped: 01.002 prints as
        // 1.2.
        QTest::newRow("leading zeros") << "01.002"
                                       << "1.2";
        QTest::newRow("leading v") << "v2.0"
                                   << "2.0";
        QTest::newRow("beta short") << "1.1.0b1"
                                    << "1.1.0b1";
        QTest::newRow("beta spelled out with separators") << "1.1.0-beta.1"
                                                          << "1.1.0b1";
        QTest::newRow("alpha") << "1.0alpha2"
                               << "1.0a2";
        // c, pre and preview are all read as a release candidate.
        QTest::newRow("release candidate spelled c") << "3.1c1"
                                                     << "3.1rc1";
        QTest::newRow("preview is a candidate") << "3.1-preview2"
                                                << "3.1rc2";
        // A tag without a number counts as number 0, and the 0 is printed.
        QTest::newRow("tag without number") << "1.0b"
                                            << "1.0b0";
        QTest::newRow("post release") << "1.0.post2"
                                      << "1.0.post2";
        // A hyphen followed directly by a number is read as a post release.
        QTest::newRow("implicit post release") << "1.0-3"
                                               << "1.0.post3";
        QTest::newRow("dev release") << "1.0.dev3"
                                     << "1.0.dev3";
        QTest::newRow("pre and dev") << "2.0rc1.dev4"
                                     << "2.0rc1.dev4";
        // Matching ignores case and surrounding white space, and the output is lower case.
        QTest::newRow("upper case and spaces") << "  1.0RC1 "
                                               << "1.0rc1";
    }
    void normalisedText() {
        QFETCH(QString, input);
        QFETCH(QString, text);
        const auto v = Version::parse(input);
        QVERIFY2(v.has_value(), qPrintable(input));
        QCOMPARE(v->toString(), text);
    }

    void rejected_data() {
        QTest::addColumn<QString>("input");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "firmware";
        QTest::newRow("trailing dot") << "1.2.";
        QTest::newRow("leading dot") << ".1.2";
        QTest::newRow("two dots") << "1..2";
        QTest::newRow("sign") << "+1.2";
        // Non-ASCII decimal digits must be refused, even though Unicode counts them as digits.
        QTest::newRow("other digits") << QString::fromUtf8("\u0661.\u0662");
        QTest::newRow("unknown tag") << "1.0gamma1";
        QTest::newRow("garbage after") << "1.0 x";
        // Each number must fit in an int. An overflow in a release part or in any tag number
        // refuses the whole text; it is not read as 0.
        QTest::newRow("too large") << "99999999999.0";
        QTest::newRow("pre-release number too large") << "2.0rc99999999999";
        QTest::newRow("implicit post number too large") << "1.0-4444444444";
        // 2147483648 is one more than the largest 32-bit int.
        QTest::newRow("post number too large") << "1.0.post2147483648";
        QTest::newRow("dev number too large") << "1.0.dev3000000000";
    }
    void rejected() {
        QFETCH(QString, input);
        QVERIFY(!Version::parse(input).has_value());
        // fromString throws ValueError for exactly the texts that parse refuses.
        QVERIFY_THROWS_EXCEPTION(ValueError, (void)Version::fromString(input));
    }

    // Each row's versions are in ascending order.
    void ordering_data() {
        QTest::addColumn<QStringList>("ascending");
        // Parts compare as integers, so 1.10 comes after 1.2.
        QTest::newRow("release numbers") << QStringList{"0.9", "1.0", "1.0.1", "1.2", "1.10"};
        QTest::newRow("tags within one release")
            << QStringList{"1.0.dev1", "1.0a1.dev1",     "1.0a1",     "1.0b1",   "1.0rc1",
                           "1.0",      "1.0.post1.dev1", "1.0.post1", "1.1.dev0"};
        // Tag numbers compare as numbers, not as text: b10 comes after b2.
        QTest::newRow("tag numbers") << QStringList{"2.0b1", "2.0b2", "2.0b10"};
    }
    void ordering() {
        QFETCH(QStringList, ascending);
        for (qsizetype i = 1; i < ascending.size(); ++i) {
            const Version lower = Version::fromString(ascending[i - 1]);
            const Version higher = Version::fromString(ascending[i]);
            // Each adjacent pair checks <, the reverse and !=, so an ordering that reports equal
            // or contradicts itself fails.
            QVERIFY2(lower < higher, qPrintable(ascending[i - 1] + " < " + ascending[i]));
            QVERIFY(!(higher < lower));
            QVERIFY(lower != higher);
        }
    }

    void trailingZerosAreEqual() {
        const Version a = Version::fromString(u"1.0");
        const Version b = Version::fromString(u"1.0.0");
        QVERIFY(a == b);
        // qHash also ignores trailing zeros, so versions that compare equal hash alike, as QHash
        // needs.
        QCOMPARE(qHash(a), qHash(b));
        QCOMPARE(a.toString(), QStringLiteral("1.0"));  // the text keeps what was given
    }
};

QTEST_GUILESS_MAIN(TestVersion)

#include "tst_version.moc"
