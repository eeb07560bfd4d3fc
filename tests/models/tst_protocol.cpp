/*
 * Tests the instrument's text protocol in CommandProtocol: formatCommand frames a word and its
 * arguments as "<word args>", parseReply splits one reply line into a word and values or throws,
 * and replyText decodes the raw bytes. Failures come in two kinds: a CommandError with an exact
 * message when the reply says invalid or error, and a ValueError when the reply is missing, empty,
 * cut short or not UTF-8. Each _data function fills the columns that its paired slot fetches row
 * by row.
 */
#include <QTest>

#include <TarvexSerial/Errors.h>

#include "CommandProtocol.h"

class TestProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatCommand_data() {
        QTest::addColumn<QByteArray>("framed");
        QTest::addColumn<QByteArray>("expected");
        using CP = CommandArgument;
        QTest::newRow("bare") << CommandProtocol::formatCommand("home", {}) << QByteArray("<home>");
        QTest::newRow("query") << CommandProtocol::formatCommand("pos", {"?"})
                               << QByteArray("<pos?>");
        // Any "?" argument turns the frame into a query and drops the others, so {5, "?", 7} gives
        // "<move?>".
        QTest::newRow("query wins over other arguments")
            << CommandProtocol::formatCommand("move", {CP(5), CP("?"), CP(7)})
            << QByteArray("<move?>");
        // An absent argument is left out, and the rest are joined with single spaces.
        QTest::newRow("absent arguments dropped")
            << CommandProtocol::formatCommand("move", {CP(5), CP(std::nullopt), CP(7)})
            << QByteArray("<move 5 7>");
        QTest::newRow("move with default speed")
            << CommandProtocol::formatCommand("move", {CP(-10), CP(500)})
            << QByteArray("<move -10 500>");
        // The argument's type, not its value, picks the form: a double always keeps a decimal, as
        // 260.0 does, while the integer 0 prints as "0".
        QTest::newRow("real wavelength keeps a decimal")
            << CommandProtocol::formatCommand("wavelength", {CP(260.0)})
            << QByteArray("<wavelength 260.0>");
        QTest::newRow("whole zeroth order") << CommandProtocol::formatCommand("wavelength", {CP(0)})
                                            << QByteArray("<wavelength 0>");
        // 1e-5 goes out in exponent form with a two-digit exponent, while 1e-4 stays fixed as
        // "0.0001".
        QTest::newRow("small coefficient in exponent form")
            << CommandProtocol::formatCommand("cubic", {CP(1e-5)}) << QByteArray("<cubic 1e-05>");
        QTest::newRow("1e-4 in fixed form")
            << CommandProtocol::formatCommand("cubic", {CP(1e-4)}) << QByteArray("<cubic 0.0001>");
        QTest::newRow("text unchanged")
            << CommandProtocol::formatCommand("device", {CP("abc")}) << QByteArray("<device abc>");
    }
    void formatCommand() {
        QFETCH(QByteArray, framed);
        QFETCH(QByteArray, expected);
        QCOMPARE(framed, expected);
    }

    // The rows expect leading blanks and any number of '<' dropped, text after the first '>'
    // dropped, a line without '>' used whole, and values split on runs of white space.
    void parseReply_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("plain") << QByteArray("<pos 1234>\n") << "pos" << QStringList{"1234"};
        QTest::newRow("carriage return")
            << QByteArray("<pos 1234>\r\n") << "pos" << QStringList{"1234"};
        QTest::newRow("several leading brackets")
            << QByteArray("<<<pos 1234>\n") << "pos" << QStringList{"1234"};
        QTest::newRow("text after closing bracket dropped")
            << QByteArray("<pos 1234> trailing words\n") << "pos" << QStringList{"1234"};
        QTest::newRow("no closing bracket used whole")
            << QByteArray("<goto 5 undef\n") << "goto" << QStringList{"5", "undef"};
        QTest::newRow("runs of white space") << QByteArray("  <maxspeed \t 500.0   2 >  \n")
                                             << "maxspeed" << QStringList{"500.0", "2"};
        QTest::newRow("word alone") << QByteArray("<home>\n") << "home" << QStringList{};
    }
    void parseReply() {
        QFETCH(QByteArray, line);
        QFETCH(QString, word);
        QFETCH(QStringList, values);
        // The request is used only in error messages; none of these rows fail, so a placeholder is
        // passed.
        const CommandReply reply = CommandProtocol::parseReply(line, "<x?>");
        QCOMPARE(reply.word, word);
        QCOMPARE(reply.values, values);
    }

    void rejectedReplies_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("isCommandError");
        QTest::addColumn<QString>("message");  // the whole message, or a part of a value error's
        // The check for "invalid command" ignores case, and the message names the request passed
        // in, not the reply.
        QTest::newRow("invalid command in capitals")
            << QByteArray("<INVALID COMMAND>\n") << true << "Invalid command: command = <pos?>";
        // A reply holding both "invalid" and "error" is reported as an invalid command.
        QTest::newRow("invalid wins over error") << QByteArray("<error: invalid command>\n") << true
                                                 << "Invalid command: command = <pos?>";
        // "error" counts even inside a longer word, and the response is given without brackets or
        // line end.
        QTest::newRow("error inside a longer word")
            << QByteArray("<pos motorerror 5>\n") << true
            << "Error executing command: command = <pos?>; response = pos motorerror 5";
        // An empty array stands for no bytes before the read time-out.
        QTest::newRow("nothing arrived") << QByteArray() << false << "in time";
        QTest::newRow("only brackets and blanks") << QByteArray(" <> \r\n") << false << "empty";
        QTest::newRow("not UTF-8") << QByteArray("<pos \xff\xfe>\n") << false << "UTF-8";
        // The read time-out fell between two digits: the 12 may have been 1234.
        QTest::newRow("cut off before its line feed")
            << QByteArray("<pos 12") << false << "cut short";
        // A line counts as whole only once its line feed arrives; a CR after the closing bracket
        // is not enough.
        QTest::newRow("cut off after the closing bracket")
            << QByteArray("<pos 1234>\r") << false << "cut short";
        // This line is both cut short and broken UTF-8, and the UTF-8 fault is the one reported.
        QTest::newRow("character cut off at the end")
            << QByteArray("<pos 12\xe2\x82") << false << "UTF-8";
    }
    void rejectedReplies() {
        QFETCH(QByteArray, line);
        QFETCH(bool, isCommandError);
        QFETCH(QString, message);
        try {
            (void)CommandProtocol::parseReply(line, "<pos?>");
            QFAIL("no error raised");
        } catch (const CommandError& e) {
            QVERIFY(isCommandError);
            // A CommandError message must match in full; a ValueError need only contain the given
            // part.
            QCOMPARE(e.message(), message);
        } catch (const ValueError& e) {
            QVERIFY2(!isCommandError, qPrintable(e.message()));
            // These reach the user in a warning box: a sentence naming the request.
            QVERIFY(e.message().contains(u"<pos?>"));
            // A ValueError must also name the request and end with a full stop.
            QVERIFY(e.message().endsWith(u'.'));
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    // The reply text alone, without the line-end check: a character whose last bytes never
    // came is an error, not silently dropped.
    void replyTextRejectsBrokenCharacters_data() {
        QTest::addColumn<QByteArray>("line");
        // The final character lacks its last byte; the test expects a ValueError, not the text
        // with that character dropped.
        QTest::newRow("sequence cut off at the end") << QByteArray("<pos 12\xe2\x82");
        QTest::newRow("lead byte alone at the end") << QByteArray("<pos 12>\xc3");
        QTest::newRow("invalid byte inside") << QByteArray("<pos \xff 12>\n");
    }
    void replyTextRejectsBrokenCharacters() {
        QFETCH(QByteArray, line);
        // replyText is called alone, so a line without a line feed fails here only on its bytes,
        // not for being cut short.
        QVERIFY_THROWS_EXCEPTION(ValueError, (void)CommandProtocol::replyText(line, "<pos?>"));
        // A whole character is read as such.
        QCOMPARE(CommandProtocol::replyText("<pos 12\xe2\x82\xac>\n", "<pos?>"),
                 QStringLiteral("pos 12\u20ac"));
    }
};

// QTEST_GUILESS_MAIN runs the slots in a QCoreApplication, with no display needed.
QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
