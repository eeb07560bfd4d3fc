/*
 * Checks the error types and their reports: a CommandError is caught as a ValueError, while a
 * ConnectionError is outside that family. ErrorInfo taken inside a catch-all block keeps the chain
 * of causes, the place each one was raised and a kind name with a message. The report text puts
 * the cause first, then a linking sentence, then the outer error. The test also takes a
 * standard-library exception and a thrown int.
 */
#include <QTest>
#include <map>

#include <TarvexSerial/Errors.h>

class TestErrors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void kindsFollowTheFamilies() {
        // The runner sorts by catching ValueError: a CommandError must be one.
        try {
            throw CommandError(QStringLiteral("rejected"));
        } catch (const ValueError& e) {
            QCOMPARE(QString::fromUtf8(e.kindName()), QStringLiteral("CommandError"));
            QCOMPARE(e.message(), QStringLiteral("rejected"));
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("rejected"));
        }
        // Checked at compile time: a handler that catches ValueError lets a ConnectionError pass.
        static_assert(!std::is_base_of_v<ValueError, ConnectionError>);
    }

    void reportPutsTheCauseFirst() {
        ErrorInfo info;
        try {
            try {
                throw SerialError(QStringLiteral("Could not open /dev/none"));
            } catch (const SerialError&) {
                // Passing std::current_exception() while the SerialError is still being handled
                // makes it the cause, which gives the two-entry chain checked below.
                throw ConnectionError(QStringLiteral("Error communicating with monochromator at "
                                                     "/dev/none. Please check the connection and "
                                                     "try again."),
                                      std::current_exception());
            }
        } catch (...) {
            // fromCurrentException reads the exception now being handled, so it is called inside
            // the catch block.
            info = ErrorInfo::fromCurrentException();
        }
        QCOMPARE(info.kind(), QStringLiteral("ConnectionError"));
        QCOMPARE(info.chain.size(), 2);
        QVERIFY(info.chain[1].where.contains(QStringLiteral("tst_errors.cpp:")));

        const QStringList pieces = errorReport(info);
        for (const QString& piece : pieces) {
            QVERIFY2(piece.endsWith(u'\n'), qPrintable(piece));
        }
        const QString text = errorReportText(info);
        const qsizetype cause = text.indexOf(u"SerialError: Could not open /dev/none\n");
        const qsizetype link = text.indexOf(u"direct cause of the following error");
        const qsizetype outer = text.indexOf(u"ConnectionError: Error communicating");
        // Each offset must exceed the one before it, which fixes the order cause, link, outer
        // error; any piece left out gives -1 and fails.
        QVERIFY(cause >= 0 && link > cause && outer > link);
        QVERIFY(text.endsWith(u"try again.\n"));
        // The place each error was raised is named before its message.
        QVERIFY(text.indexOf(u"Raised at tests/util/tst_errors.cpp:") < cause);
    }

    void foreignErrorsKeepKindAndMessage() {
        ErrorInfo info;
        try {
            const std::map<int, int> empty;
            (void)empty.at(1);
        } catch (...) {
            info = ErrorInfo::fromCurrentException();
        }
        QCOMPARE(info.kind(), QStringLiteral("std::out_of_range"));
        QVERIFY(!info.message().isEmpty());
        const QString text = errorReportText(info);
        // The standard library records no place where it raised, so the report says the place is
        // unknown.
        QVERIFY(text.contains(u"Raised at an unknown place\n"));
        QVERIFY(text.endsWith(QStringLiteral("std::out_of_range: %1\n").arg(info.message())));
    }

    void unknownThrownValue() {
        ErrorInfo info;
        try {
            // An int brings no kind or message of its own, yet it still gives one chain entry with
            // a non-empty message.
            throw 42;
        } catch (...) {
            info = ErrorInfo::fromCurrentException();
        }
        QCOMPARE(info.chain.size(), 1);
        QVERIFY(!info.message().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestErrors)

#include "tst_errors.moc"
