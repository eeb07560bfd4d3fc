// The update check against a web server of the test's own on 127.0.0.1: how the latest-version
// file is read, how each failure of the fetch is told apart, and `halvorin-cli update-check`.
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <atomic>

#include "CliApp.h"
#include "CliRun.h"
#include "Defaults.h"
#include "HalvorinVersion.h"
#include "LocalHttpServer.h"
#include "UpdateCheck.h"

using namespace std::chrono_literals;

namespace {

QByteArray utf16le(const QString& text) {
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

QByteArray utf16be(const QString& text) {
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() >> 8));
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return bytes;
}

const QByteArray LE_BOM("\xFF\xFE", 2);
const QByteArray BE_BOM("\xFE\xFF", 2);

enum class Server { Answers, Silent, Refuses };

}  // namespace

Q_DECLARE_METATYPE(Server)

class TestUpdateCheck : public QObject {
    Q_OBJECT

    using Run = CliRun;

    static Run cli(const QStringList& arguments) { return runCliCaptured(arguments); }

private Q_SLOTS:
    void initTestCase() {
        qunsetenv(update_check::URL_VARIABLE);
        update_check::setFetchTimeout(400ms);
    }

    void cleanup() { qunsetenv(update_check::URL_VARIABLE); }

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

        const auto row = [](const char* name, const QByteArray& body, const char* printed,
                            const char* json, int exit = 0) {
            QTest::newRow(name) << Server::Answers << 200 << body << QString::fromUtf8(printed)
                                << QString::fromUtf8(json) << exit;
        };
        const char* const available = "Version 1.0.1 available";
        const char* const none = "No update available";
        const char* const error = "Error checking for updates";
        const char* const newer = R"({"update":"1.0.1"})";
        const char* const null = R"({"update":null})";
        const char* const failed = R"({"error":)";

        row("UTF-16 LE with byte-order mark", LE_BOM + utf16le("1.0.1\r\n"), available, newer);
        row("UTF-16 BE with byte-order mark", BE_BOM + utf16be("1.0.1"), available, newer);
        row("UTF-16 without byte-order mark is little-endian", utf16le("1.0.1"), available, newer);
        row("white space around", LE_BOM + utf16le(" \t1.0.1 \n"), available, newer);
        row("v before the number", LE_BOM + utf16le("v1.0.1"), available, newer);
        row("dashes for dots", LE_BOM + utf16le("1-0-1"), available, newer);
        row("the running version", LE_BOM + utf16le("1.0.0"), none, null);
        row("the running version, short", LE_BOM + utf16le("1.0"), none, null);
        row("an older version", LE_BOM + utf16le("0.9.7"), none, null);
        row("a newer beta is never offered", LE_BOM + utf16le("1.1.0-beta.1"), none, null);
        row("a major release", LE_BOM + utf16le("2.0"), "Version 2.0 available",
            R"({"update":"2.0"})");
        row("not a version", LE_BOM + utf16le("latest"), error, failed, 1);
        row("empty file", QByteArray(), error, failed, 1);
        row("UTF-8 of odd length", "1.0.1", available, newer);
        row("UTF-8 of even length reads as UTF-16", "1.0.1\n", error, failed, 1);
        row("neither UTF-16 nor UTF-8", "\xFF\xFF\xFF", error, failed, 1);

        QTest::newRow("404") << Server::Answers << 404 << QByteArray("Not Found")
                             << QString::fromUtf8(error) << QString::fromUtf8(failed) << 1;
        QTest::newRow("server error") << Server::Answers << 500 << LE_BOM + utf16le("1.0.1")
                                      << QString::fromUtf8(error) << QString::fromUtf8(failed) << 1;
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
        http.mode = server == Server::Silent ? LocalHttpServer::Mode::Silent
                                             : LocalHttpServer::Mode::Answer;
        const QString url =
            (server == Server::Refuses ? LocalHttpServer::refusedUrl() : http.url()).toString();

        const Run words = cli({QStringLiteral("update-check"), QStringLiteral("--url"), url});
        QCOMPARE(words.out, printed + u'\n');
        QCOMPARE(words.status, exit_status);
        // A failure says why on stderr; an answer says nothing there.
        QCOMPARE(words.err.isEmpty(), exit_status == 0);

        const Run object = cli({QStringLiteral("update-check"), QStringLiteral("--url=") + url,
                                QStringLiteral("--json")});
        QVERIFY2(object.out.startsWith(json), qPrintable(object.out));
        QVERIFY(QJsonDocument::fromJson(object.out.toUtf8()).isObject());
        QCOMPARE(object.status, exit_status);
        if (server != Server::Refuses) {
            QCOMPARE(http.requests, 2);
        }
    }

    void commandLineTakesTheAddressFromTheEnvironment() {
        LocalHttpServer http;
        http.body = LE_BOM + utf16le("1.2.3");
        qputenv(update_check::URL_VARIABLE, http.url().toEncoded());
        const Run run = cli({QStringLiteral("update-check")});
        QCOMPARE(run.out, QStringLiteral("Version 1.2.3 available\n"));
        QCOMPARE(run.status, 0);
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
        QCOMPARE(silent.requests, 1);

        QVERIFY_THROWS_EXCEPTION(update_check::NetworkError,
                                 (void)update_check::fetch(LocalHttpServer::refusedUrl()));
        QVERIFY_THROWS_EXCEPTION(update_check::NetworkError,
                                 (void)update_check::fetch(QUrl("file:///etc/hostname")));
    }

    // The time-out bounds each wait, not the whole fetch, and the thread's events go on being
    // handled while the answer is awaited, so the windows keep painting.
    void eventsRunWhileWaiting() {
        LocalHttpServer http;
        http.body = "1.0.1";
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
        const QString fallback = QString::fromLatin1(Defaults::REMOTE_UPDATE_URL);
        QTest::newRow("unset") << QByteArray() << fallback;
        QTest::newRow("http") << QByteArray("http://127.0.0.1:8123/v.txt")
                              << "http://127.0.0.1:8123/v.txt";
        QTest::newRow("https") << QByteArray("https://example.org/v.txt")
                               << "https://example.org/v.txt";
        QTest::newRow("file address ignored") << QByteArray("file:///etc/passwd") << fallback;
        QTest::newRow("not an address ignored") << QByteArray("latest") << fallback;
        QTest::newRow("empty ignored") << QByteArray("") << fallback;
    }
    void addressFromTheEnvironment() {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        if (!value.isNull()) {
            qputenv(update_check::URL_VARIABLE, value);
        }
        QCOMPARE(update_check::updateUrl().toString(), expected);
    }
};

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
