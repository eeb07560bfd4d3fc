// The update check against a web server of the test's own on 127.0.0.1: how the latest-version
// file is read, how each failure of the fetch is told apart, and `halvorin-cli update-check`.
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <algorithm>
#include <atomic>

#include "CliApp.h"
#include "CliRun.h"
#include "Defaults.h"
#include "HalvorinVersion.h"
#include "LocalHttpServer.h"
#include "UpdateCheck.h"

using namespace std::chrono_literals;

namespace {

// Writes each UTF-16 code unit of the text low byte first, with no byte-order mark: "1" (unit
// 0x0031) becomes the bytes 0x31 0x00, so "1.0.1" gives 10 bytes, always an even count.
QByteArray utf16le(const QString& text) {
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// The same code units high byte first: "1" becomes 0x00 0x31. In the rows it is only ever paired
// with BE_BOM.
QByteArray utf16be(const QString& text) {
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() >> 8));
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return bytes;
}

// Built with an explicit length of 2 so each array holds exactly the two mark bytes; they are
// prefixed to utf16le or utf16be bodies, and the rows without them test how an unmarked body is
// read.
const QByteArray LE_BOM("\xFF\xFE", 2);
const QByteArray BE_BOM("\xFE\xFF", 2);

// How the test server behaves in checkFromTheCommandLine: Silent maps to
// LocalHttpServer::Mode::Silent, Refuses swaps the server's address for refusedUrl(), and Answers
// serves status and body as given.
enum class Server { Answers, Silent, Refuses };

using Mode = LocalHttpServer::Mode;

// A body that is one byte too many for a version file, but for its trailing white space a
// version.
QByteArray paddedVersion(qsizetype size) {
    // leftJustified pads with spaces up to size and, not asked to truncate, never cuts: with
    // MAX_BODY_BYTES + 1 the body is that long yet trims to "1.0.1", so only its length can make
    // it fail.
    return QByteArray("1.0.1").leftJustified(size, ' ');
}

}  // namespace

// Lets the enums sit in QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(Server)
Q_DECLARE_METATYPE(LocalHttpServer::Mode)

class TestUpdateCheck : public QObject {
    Q_OBJECT

    using Run = CliRun;

    // Runs the command line with the given arguments and returns its captured stdout, stderr and
    // exit status as out, err and status.
    static Run cli(const QStringList& arguments) { return runCliCaptured(arguments); }

private Q_SLOTS:
    // The URL variable is cleared so no test reaches an address from the outer environment; the
    // fetch time-out set here is what the command-line rows run under, so a silent server fails
    // them quickly.
    void initTestCase() {
        qunsetenv(update_check::URL_VARIABLE);
        update_check::setFetchTimeout(400ms);
    }

    // Two tests set the URL variable; clearing it after each test keeps it from redirecting the
    // ones that follow.
    void cleanup() { qunsetenv(update_check::URL_VARIABLE); }

    // Every expectation below is relative to 1.0.0: 1.0.1 and 2.0 are newer, 1.0, 1.0.0 and 0.9.7
    // are not.
    void runningVersionIsTheProjectVersion() {
        QCOMPARE(halvorinVersion().toString(), QStringLiteral("1.0.0"));
    }

    // Each row runs the command line twice, in words and as JSON; the words are the ones the
    // console's status bar shows.
    void checkFromTheCommandLine_data() {
        QTest::addColumn<Server>("server");
        QTest::addColumn<int>("http_status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("printed");
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("exit_status");

        // Each row made here is a server answering 200 with the given body; exit defaults to 0,
        // and the failing rows pass 1.
        const auto row = [](const char* name, const QByteArray& body, const char* printed,
                            const char* json, int exit = 0) {
            QTest::newRow(name) << Server::Answers << 200 << body << QString::fromUtf8(printed)
                                << QString::fromUtf8(json) << exit;
        };
        const char* const available = "Version 1.0.1 available";
        const char* const none = "No update available";
        const char* const error = "Error checking for updates";
        // The JSON is compared with startsWith, so these are prefixes; failed stops after the key
        // because the error's text varies from row to row.
        const char* const newer = R"({"update":"1.0.1"})";
        const char* const null = R"({"update":null})";
        const char* const failed = R"({"error":)";

        row("UTF-16 LE with byte-order mark", LE_BOM + utf16le("1.0.1\r\n"), available, newer);
        row("UTF-16 BE with byte-order mark", BE_BOM + utf16be("1.0.1"), available, newer);
        // Ten bytes, even length, no mark: read as little-endian UTF-16.
        row("UTF-16 without byte-order mark is little-endian", utf16le("1.0.1"), available, newer);
        row("white space around", LE_BOM + utf16le(" \t1.0.1 \n"), available, newer);
        row("v before the number", LE_BOM + utf16le("v1.0.1"), available, newer);
        row("dashes for dots", LE_BOM + utf16le("1-0-1"), available, newer);
        row("the running version", LE_BOM + utf16le("1.0.0"), none, null);
        // "1.0" counts as the running 1.0.0, so no update is offered.
        row("the running version, short", LE_BOM + utf16le("1.0"), none, null);
        row("an older version", LE_BOM + utf16le("0.9.7"), none, null);
        // A pre-release is not offered even though 1.1.0 would be newer than 1.0.0.
        row("a newer beta is never offered", LE_BOM + utf16le("1.1.0-beta.1"), none, null);
        row("a major release", LE_BOM + utf16le("2.0"), "Version 2.0 available",
            R"({"update":"2.0"})");
        row("not a version", LE_BOM + utf16le("latest"), error, failed, 1);
        row("empty file", QByteArray(), error, failed, 1);
        // Five bytes, an odd length, so the body cannot be UTF-16 and is read as UTF-8.
        row("UTF-8 of odd length", "1.0.1", available, newer);
        // Six bytes, even, yet still read as UTF-8 and found to hold 1.0.1.
        row("UTF-8 of even length", "1.0.1\n", available, newer);
        // Odd in length and not valid UTF-8, so the check fails with exit status 1.
        row("neither UTF-16 nor UTF-8", "\xFF\xFF\xFF", error, failed, 1);

        QTest::newRow("404") << Server::Answers << 404 << QByteArray("Not Found")
                             << QString::fromUtf8(error) << QString::fromUtf8(failed) << 1;
        // The body holds a newer version, but the 500 status alone makes the check fail.
        QTest::newRow("server error") << Server::Answers << 500 << LE_BOM + utf16le("1.0.1")
                                      << QString::fromUtf8(error) << QString::fromUtf8(failed) << 1;
        // The server takes the connection but never answers; the fetch time-out ends the check.
        QTest::newRow("no answer within the time-out")
            << Server::Silent << 200 << QByteArray() << QString::fromUtf8(error)
            << QString::fromUtf8(failed) << 1;
        QTest::newRow("connection refused")
            << Server::Refuses << 200 << QByteArray() << QString::fromUtf8(error)
            << QString::fromUtf8(failed) << 1;
    }
    void checkFromTheCommandLine() {
        QFETCH(Server, server);
        QFETCH(int, http_status);
        QFETCH(QByteArray, body);
        QFETCH(QString, printed);
        QFETCH(QString, json);
        QFETCH(int, exit_status);

        LocalHttpServer http;
        http.status = http_status;
        http.reason = http_status == 200 ? "OK" : "Not Found";
        http.body = body;
        // Only a silent server changes mode; Answers and Refuses both use Answer, and for Refuses
        // the server is simply never addressed.
        http.mode = server == Server::Silent ? LocalHttpServer::Mode::Silent
                                             : LocalHttpServer::Mode::Answer;
        const QString url =
            (server == Server::Refuses ? LocalHttpServer::refusedUrl() : http.url()).toString();

        // Two spellings of the option are covered: "--url" with the address as the next argument
        // here, "--url=" joined to it in the JSON run.
        const Run words = cli({QStringLiteral("update-check"), QStringLiteral("--url"), url});
        QCOMPARE(words.out, printed + u'\n');
        QCOMPARE(words.status, exit_status);
        // A failure says why on stderr; an answer says nothing there.
        QCOMPARE(words.err.isEmpty(), exit_status == 0);

        const Run object = cli({QStringLiteral("update-check"), QStringLiteral("--url=") + url,
                                QStringLiteral("--json")});
        QVERIFY2(object.out.startsWith(json), qPrintable(object.out));
        // Beyond the prefix, the whole output must parse as one JSON object.
        QVERIFY(QJsonDocument::fromJson(object.out.toUtf8()).isObject());
        QCOMPARE(object.status, exit_status);
        // A refused connection never reaches this server; otherwise each of the two runs made
        // exactly one request, so neither retried.
        if (server != Server::Refuses) {
            QCOMPARE(http.requests, 2);
        }
    }

    // Whatever the server does, the fetch ends within its deadline having taken at most one
    // byte more than a version file may hold; `outcome` is the version found, "not a version",
    // or the kind of failure.
    void fetchIsBounded_data() {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("outcome");

        // The expected timeout is confirmed below by the elapsed time reaching 950 ms.
        QTest::newRow("trickling a byte every 50 ms")
            << Mode::Trickle << QByteArray("1.0.1") << "TimeoutError";
        QTest::newRow("endless chunked body")
            << Mode::Endless << QByteArray() << "BodyTooLargeError";
        QTest::newRow("100 MB body") << Mode::Huge << QByteArray() << "BodyTooLargeError";
        // The limit's boundary: MAX_BODY_BYTES + 1 is refused by size, MAX_BODY_BYTES exactly is
        // accepted and trims to 1.0.1.
        QTest::newRow("one byte over the limit")
            << Mode::Answer << paddedVersion(update_check::MAX_BODY_BYTES + 1)
            << "BodyTooLargeError";
        QTest::newRow("right at the limit")
            << Mode::Answer << paddedVersion(update_check::MAX_BODY_BYTES) << "1.0.1";
        // Control bytes around the version make the body not a version; the row also runs the
        // printable check on what was found.
        QTest::newRow("terminal escape sequences") << Mode::Answer
                                                   << QByteArray(
                                                          "\x1b[2J\x1b]0;owned\x07\xC2\x9B"
                                                          "1.0.1\r\x1b[K")
                                                   << "not a version";
        // This row is recognised by its tag at the fetch and pointed at refusedUrl(); its mode and
        // body are never served.
        QTest::newRow("connection refused") << Mode::Answer << QByteArray() << "NetworkError";
        QTest::newRow("1.0.1 and a line feed") << Mode::Answer << QByteArray("1.0.1\n") << "1.0.1";
        QTest::newRow("1.0.10") << Mode::Answer << QByteArray("1.0.10") << "1.0.10";
        QTest::newRow("CR LF and spaces") << Mode::Answer << QByteArray(" 1.2\r\n") << "1.2";
        QTest::newRow("UTF-16LE without byte-order mark")
            << Mode::Answer << utf16le("1.0.10\n") << "1.0.10";
        QTest::newRow("UTF-16LE with byte-order mark")
            << Mode::Answer << LE_BOM + utf16le("1.0.10") << "1.0.10";
        QTest::newRow("UTF-16BE with byte-order mark")
            << Mode::Answer << BE_BOM + utf16be("1.0.10\r\n") << "1.0.10";
        QTest::newRow("UTF-8 with byte-order mark") << Mode::Answer
                                                    << QByteArray(
                                                           "\xEF\xBB\xBF"
                                                           "1.0.1\n")
                                                    << "1.0.1";
    }
    void fetchIsBounded() {
        QFETCH(Mode, mode);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        // The checks below allow 5 % early (elapsed at least 950) and up to 4000 ms late.
        constexpr auto deadline = 1000ms;

        LocalHttpServer http;
        http.mode = mode;
        http.body = body;
        // Picked by the data tag because the mode column has no value for a refused connection.
        const bool refused = QByteArray(QTest::currentDataTag()) == "connection refused";
        update_check::UpdateFetch fetch(refused ? LocalHttpServer::refusedUrl() : http.url(),
                                        deadline);
        QElapsedTimer clock;
        clock.start();
        fetch.start();
        // Far beyond the deadline, so that a fetch that ignores it fails here, not by hanging.
        QVERIFY(QTest::qWaitFor([&] { return fetch.isFinished(); }, 20000));
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(fetch.bytesRead() <= update_check::MAX_BODY_BYTES + 1,
                 qPrintable(QString::number(fetch.bytesRead())));

        QString seen;
        // A fetch that failed surfaces here as a HalvorinError, and its kindName becomes the
        // outcome compared, for example "TimeoutError".
        try {
            const update_check::Finding finding =
                update_check::assess(fetch.body(), halvorinVersion());
            // A NotAVersion finding is recorded as "not a version"; any other finding as the
            // version text it carries.
            seen = finding.kind == update_check::Finding::Kind::NotAVersion
                       ? QStringLiteral("not a version")
                       : finding.version;
            // Whatever was found must print without a single control character.
            const QString shown = update_check::printable(finding.version);
            QVERIFY(std::none_of(shown.cbegin(), shown.cend(),
                                 [](QChar c) { return c.category() == QChar::Other_Control; }));
        } catch (const HalvorinError& e) {
            seen = QString::fromLatin1(e.kindName());
        }
        QCOMPARE(seen, outcome);
        if (outcome == u"TimeoutError") {
            QVERIFY2(elapsed >= 950, qPrintable(QString::number(elapsed)));
        } else if (outcome == u"BodyTooLargeError") {
            // Stopped by the size, not by the clock: the rest of the stream was never read.
            QVERIFY2(http.streamed < http.stream_bytes, qPrintable(QString::number(http.streamed)));
        }
        // The deadline holds, with room for a loaded machine's late timer.
        QVERIFY2(elapsed < 1000 + 4000, qPrintable(QString::number(elapsed)));
    }

    // A bad file is quoted, cut short and with its control characters escaped, so neither a
    // terminal nor a log takes orders from the server.
    void badFileIsQuotedSafely() {
        LocalHttpServer http;
        // A body of control codes, 500 letters x and a line feed: far too long to quote whole.
        http.body = "\x1b]0;owned\x07\x1b[2J" + QByteArray(500, 'x') + "\n";
        const Run run =
            cli({QStringLiteral("update-check"), QStringLiteral("--url"), http.url().toString()});
        QCOMPARE(run.status, 1);
        QCOMPARE(run.out, QStringLiteral("Error checking for updates\n"));
        // Drops the line feed that ends the stderr message.
        const QString reason = run.err.chopped(1);
        QVERIFY2(std::none_of(reason.cbegin(), reason.cend(),
                              [](QChar c) { return c.category() == QChar::Other_Control; }),
                 qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("\\x1b]0;owned\\x07\\x1b[2J")), qPrintable(reason));
        // Takes the text between the first and the last double quote of the reason, which is the
        // quoted body.
        const QString quoted = reason.section(u'"', 1, -2);
        // 80 characters: 14 of codes (three escaped, each with an x of its own) and 66 of the x.
        QCOMPARE(quoted.count(u'x'), 66 + 3);
        // Cut short, the quote ends in an ellipsis.
        QVERIFY(quoted.endsWith(QStringLiteral("\u2026")));

        // Bytes that are no text are quoted byte by byte.
        http.body = "\xFF\x1b[31m\xC3";
        const Run bytes =
            cli({QStringLiteral("update-check"), QStringLiteral("--url"), http.url().toString()});
        QVERIFY2(bytes.err.contains(QStringLiteral("\"\\xff\\x1b[31m\\xc3\"")),
                 qPrintable(bytes.err));
    }

    void printableText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "1.0.1" << 80 << "1.0.1";
        // Carriage return, line feed and tab take their short backslash forms, not \x codes.
        QTest::newRow("line ends and tabs") << "1\r\n\t" << 80 << "1\\r\\n\\t";
        QTest::newRow("quote and backslash") << "a\"b\\c" << 80 << "a\\\"b\\\\c";
        QTest::newRow("C1 control and bidirectional override")
            << QStringLiteral("a\u009b\u202eb") << 80 << "a\\x9b\\u{202e}b";
        QTest::newRow("non-Latin letters stay")
            << QStringLiteral("\u00e9\u4e2d") << 80 << QStringLiteral("\u00e9\u4e2d");
        // The limit counts characters: "abcdef" at 4 keeps "abcd" and adds the ellipsis; at
        // exactly 4 nothing is added.
        QTest::newRow("cut after the limit") << "abcdef" << 4 << QStringLiteral("abcd\u2026");
        QTest::newRow("exactly the limit") << "abcd" << 4 << "abcd";
        // A surrogate pair is one character, so a limit of 1 keeps the whole pair and cuts the x.
        QTest::newRow("a pair of surrogates is one character")
            << QStringLiteral("\U0001F600x") << 1 << QStringLiteral("\U0001F600\u2026");
        // A limit of -1 keeps all 200 characters.
        QTest::newRow("no limit") << QString(200, u'a') << -1 << QString(200, u'a');
    }
    void printableText() {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, shown);
        QCOMPARE(update_check::printable(text, limit), shown);
    }

    void commandLineTakesTheAddressFromTheEnvironment() {
        LocalHttpServer http;
        http.body = LE_BOM + utf16le("1.2.3");
        // toEncoded gives the percent-encoded bytes the environment variable holds.
        qputenv(update_check::URL_VARIABLE, http.url().toEncoded());
        const Run run = cli({QStringLiteral("update-check")});
        QCOMPARE(run.out, QStringLiteral("Version 1.2.3 available\n"));
        QCOMPARE(run.status, 0);
        // The --json option is also accepted before the subcommand.
        const Run object = cli({QStringLiteral("--json"), QStringLiteral("update-check")});
        QCOMPARE(object.out, QStringLiteral(R"({"update":"1.2.3"})"
                                            "\n"));
    }

    void commandLineRejectsUnknownArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option") << QStringList{"update-check", "--bogus"};
        QTest::newRow("url without address") << QStringList{"update-check", "--url"};
    }
    void commandLineRejectsUnknownArguments() {
        QFETCH(QStringList, arguments);
        const Run run = cli(arguments);
        // A usage error exits with CliUsageError, prints nothing on stdout and names the
        // subcommand on stderr.
        QCOMPARE(run.status, int(CliUsageError));
        QVERIFY(run.out.isEmpty());
        QVERIFY(run.err.contains(u"update-check"));
    }

    // The failures the console tells apart: the first two are reported in the status bar, the
    // others are not the check's to handle.
    void fetchFailuresByKind() {
        LocalHttpServer http;
        http.status = 404;
        http.reason = "Not Found";
        try {
            (void)update_check::fetch(http.url());
            QFAIL("a 404 read as a file");
        } catch (const update_check::HttpStatusError& e) {
            QVERIFY2(e.message().startsWith(u"HTTP Error 404: Not Found"), qPrintable(e.message()));
        }

        LocalHttpServer silent;
        silent.mode = LocalHttpServer::Mode::Silent;
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(update_check::FetchTimeoutError,
                                 (void)update_check::fetch(silent.url(), 300ms));
        QVERIFY(clock.elapsed() >= 280);  // a coarse timer may fire 5 % early
        // One request only: the fetch does not retry after its time-out.
        QCOMPARE(silent.requests, 1);

        QVERIFY_THROWS_EXCEPTION(update_check::NetworkError,
                                 (void)update_check::fetch(LocalHttpServer::refusedUrl()));
        // A file address is turned away as a NetworkError, not read from disk.
        QVERIFY_THROWS_EXCEPTION(update_check::NetworkError,
                                 (void)update_check::fetch(QUrl("file:///etc/hostname")));
    }

    // The thread's events go on being handled while the answer is awaited, so the windows keep
    // painting.
    void eventsRunWhileWaiting() {
        LocalHttpServer http;
        http.body = "1.0.1";
        // The answer arrives after 250 ms while a 20 ms timer runs, so about a dozen ticks fit; at
        // least three show the event loop kept running during the wait.
        http.answer_delay_ms = 250;
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(20);
        QCOMPARE(update_check::fetch(http.url(), 1000ms), QByteArray("1.0.1"));
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    }

    void addressFromTheEnvironment_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        // The built-in address from Defaults, expected whenever the variable is unset or refused.
        const QString fallback = QString::fromLatin1(Defaults::REMOTE_UPDATE_URL);
        QTest::newRow("unset") << QByteArray() << fallback;
        QTest::newRow("http") << QByteArray("http://127.0.0.1:8123/v.txt")
                              << "http://127.0.0.1:8123/v.txt";
        QTest::newRow("https") << QByteArray("https://example.org/v.txt")
                               << "https://example.org/v.txt";
        // Only http and https addresses are taken; a file address, a bare word or an empty value
        // falls back.
        QTest::newRow("file address ignored") << QByteArray("file:///etc/passwd") << fallback;
        QTest::newRow("not an address ignored") << QByteArray("latest") << fallback;
        QTest::newRow("empty ignored") << QByteArray("") << fallback;
    }
    void addressFromTheEnvironment() {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        // A null array stands for an unset variable; QByteArray("") is empty but not null, so the
        // "empty ignored" row does set the variable, to nothing.
        if (!value.isNull()) {
            qputenv(update_check::URL_VARIABLE, value);
        }
        QCOMPARE(update_check::updateUrl().toString(), expected);
    }
};

// A main with a QCoreApplication and no GUI, which is all these tests need.
QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
