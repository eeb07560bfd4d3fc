/*
 * Tests that installLogFile sends Qt log records to a file as one timestamped line per record,
 * with the category, the level and the message. The tests also check that debug records are
 * dropped, that a traceback continues on lines without the prefix, and that a new install empties
 * the file. They check that records from several threads never mix within a line, and that a
 * folder or path that cannot be used only costs the log, never the program. init installs the log
 * at a fixed path before each test and cleanup removes it, so every test reads only its own lines.
 * StderrCapture points descriptor 2 at a file while it lives, so the refusal message can be
 * compared word for word.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "LoggingFunctions.h"

// Records in this category carry this name in their lines, while records sent through the plain
// qInfo() show up as "root".
Q_LOGGING_CATEGORY(lcUnit, "src.presenters.MonochromatorPresenter")

namespace {

// What this process writes to its standard error while it lives, kept in a file.
class StderrCapture {
public:
    // stderr is flushed before the swap so that text still buffered goes to the old target. The
    // original descriptor is kept as a duplicate, and the opened file is closed once dup2 has
    // copied it onto descriptor 2.
    explicit StderrCapture(const QString& path) : path_(path) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Flushes first so that everything stdio still holds is in the file before it is read. An
    // unreadable file gives an empty string, which compares equal to "nothing said".
    [[nodiscard]] QString text() const {
        std::fflush(stderr);
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    // The guard makes a second call do nothing. Flushing before the swap back keeps the captured
    // text in the file rather than sending it to the real stderr.
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }
    QString path_;
    // A duplicate of the original descriptor 2, or -1 once it has been put back.
    int saved_ = -1;
};

}  // namespace

class TestLogging : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Tarvex Halvorin.log")); }
    QStringList lines() const {
        QFile file(path());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void init() { QVERIFY(installLogFile(path())); }
    void cleanup() { uninstallLogFile(); }

    void defaultPlace() { QVERIFY(logFilePath().endsWith(QStringLiteral("/Tarvex Halvorin.log"))); }

    // Four records are sent and three lines are expected, because the qCDebug record is not
    // written. Each line must start with the date, the time and the milliseconds after a comma.
    void lineFormatAndLevels() {
        log_message(lcUnit(), QStringLiteral("Setting wavelength: 550.0"));
        qCDebug(lcUnit) << "not written";
        qCWarning(lcUnit).noquote() << "careful";
        qInfo().noquote() << "Loading Tarvex packages";
        const QStringList written = lines();
        QCOMPARE(written.size(), 3);
        static const QRegularExpression stamp(
            QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - )"));
        for (const QString& line : written) {
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        }
        QVERIFY(written[0].endsWith(
            u" - src.presenters.MonochromatorPresenter - INFO - Setting wavelength: 550.0"));
        QVERIFY(
            written[1].endsWith(u" - src.presenters.MonochromatorPresenter - WARNING - careful"));
        QVERIFY(written[2].endsWith(u" - root - INFO - Loading Tarvex packages"));
    }

    // One error in the chain gives two lines. The first has the full prefix and "Raised at" with
    // the location, and the second is the bare "Type: message" with no timestamp.
    void reportContinuesWithoutPrefix() {
        ErrorInfo info;
        info.chain.append({QStringLiteral("CommandError"), QStringLiteral("rejected"),
                           QStringLiteral("x.cpp:1, in f")});
        log_traceback(lcUnit(), info);
        const QStringList written = lines();
        QCOMPARE(written.size(), 2);
        QVERIFY(written[0].endsWith(u" - ERROR - Raised at x.cpp:1, in f"));
        QCOMPARE(written[1], QStringLiteral("CommandError: rejected"));
    }

    void reinstallEmptiesTheFile() {
        log_message(lcUnit(), QStringLiteral("first run"));
        uninstallLogFile();
        QVERIFY(installLogFile(path()));
        log_message(lcUnit(), QStringLiteral("second run"));
        const QStringList written = lines();
        QCOMPARE(written.size(), 1);
        QVERIFY(written[0].endsWith(u"second run"));
    }

    // 4 threads write 200 records each, so 800 lines are expected. Every line must match the whole
    // pattern up to its end, which fails if two records are spliced into one line.
    void recordsFromThreadsStayWhole() {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < 200; ++i) {
                    log_message(lcUnit(), QStringLiteral("thread %1 record %2 %3")
                                              .arg(t)
                                              .arg(i)
                                              .arg(QString(40, u'x')));
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        const QStringList written = lines();
        QCOMPARE(written.size(), 800);
        static const QRegularExpression whole(
            QStringLiteral(R"( - INFO - thread \d record \d+ x{40}$)"));
        for (const QString& line : written) {
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
        }
    }

    // The log's folder is shared with every user of the machine, so what stands at its name is
    // not trusted: a planted link, a named pipe with no reader, or another user's file is left
    // as it is, the program goes on without a log, and says so once: not again while the
    // complaint stays the same, again once the log had worked in between.
    void plantedNamesAreLeftAlone_data() {
        // The reason is the text shown in parentheses in the one-line complaint. For the pipe
        // without a reader it is the system's own error text.
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link to a file of the user") << "link"
                                                    << "it is a symbolic link";
        QTest::newRow("named pipe without a reader") << "fifo"
                                                     << "No such device or address";
        QTest::newRow("named pipe with a reader") << "fifo, read"
                                                  << "it is not a regular file";
        QTest::newRow("another user's file") << "foreign"
                                             << "it belongs to another user";
        QTest::newRow("hard link to a file of the user") << "hard link"
                                                         << "it has other names (hard links)";
    }
    void plantedNamesAreLeftAlone() {
        QFETCH(QString, planted);
        QFETCH(QString, reason);
        uninstallLogFile();
        QTemporaryDir place;
        const QString log = place.filePath(QStringLiteral("Tarvex Halvorin.log"));
        const QString victim = place.filePath(QStringLiteral("precious.txt"));
        const QString marker = place.filePath(QStringLiteral("cache/Tarvex/complaint"));
        QFile precious(victim);
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.write("keep me\n");
        precious.close();
        int reader = -1;
        if (planted == u"link") {
            QVERIFY(QFile::link(victim, log));
        } else if (planted.startsWith(u"fifo")) {
            QVERIFY(::mkfifo(QFile::encodeName(log).constData(), 0600) == 0);
            if (planted.endsWith(u"read")) {
                // Opening non-blocking lets the read end open at once instead of waiting for a
                // writer, and keeps it open until the checks are done.
                reader = ::open(QFile::encodeName(log).constData(), O_RDONLY | O_NONBLOCK);
                QVERIFY(reader >= 0);
            }
        } else if (planted == u"hard link") {
            QVERIFY(::link(QFile::encodeName(victim).constData(),
                           QFile::encodeName(log).constData()) == 0);
        } else {
            if (::geteuid() != 0) {
                QSKIP("only root can give a file to another user");
            }
            QVERIFY(QFile::copy(victim, log));
            // The copy is given to an owner other than the test's user, which only root may do.
            QVERIFY(::chown(QFile::encodeName(log).constData(), 65534, 65534) == 0);
        }
        QFileInfo before(log);
        // stderr is captured only around this one install call, so the text holds exactly what
        // that call printed. The capture is read before it goes out of scope and puts stderr back.
        const auto attempt = [&] {
            const StderrCapture capture(place.filePath(QStringLiteral("stderr")));
            // The third argument is the marker path. It must not exist after a successful install
            // (see below), and it decides whether the same complaint is printed again.
            const bool opened = installLogFile(log, QStringLiteral("Halvorin"), marker);
            return std::pair{opened, capture.text()};
        };
        const auto [first_opened, first_said] = attempt();
        QVERIFY(!first_opened);
        QCOMPARE(first_said, QStringLiteral("Halvorin: cannot write the log file %1 (%2); going on "
                                            "without it.\n")
                                 .arg(log, reason));
        // With no log installed, a record must still be accepted without error.
        log_message(lcUnit(), QStringLiteral("goes nowhere"));
        const auto [second_opened, second_said] = attempt();
        QVERIFY(!second_opened);
        QCOMPARE(second_said, QString());  // said once, not at every start
        if (reader >= 0) {
            ::close(reader);
        }
        // The planted name's target keeps its content, and the planted entry keeps its kind, owner
        // and size, so the refused install neither wrote through it nor replaced it.
        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep me\n"));
        const QFileInfo after(log);
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.ownerId(), before.ownerId());
        QCOMPARE(after.size(), before.size());

        // Once the log works again, a later failure is told again.
        QVERIFY(QFile::remove(log));
        // A successful install removes the marker, so after a link is planted again the next
        // attempt must complain once more.
        QVERIFY(installLogFile(log, QStringLiteral("Halvorin"), marker));
        uninstallLogFile();
        QVERIFY(!QFile::exists(marker));
        QVERIFY(QFile::remove(log));
        QVERIFY(QFile::link(victim, log));
        QVERIFY(!attempt().second.isEmpty());
    }

    void unwritablePlaceIsNotFatal() {
        uninstallLogFile();
        // A path whose folders do not exist gives false rather than an abort.
        QVERIFY(!installLogFile(dir.filePath(QStringLiteral("missing/dir/x.log"))));
        log_message(lcUnit(), QStringLiteral("goes nowhere"));  // must not crash
    }
};

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
