#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <thread>
#include <vector>

#include "LoggingFunctions.h"

Q_LOGGING_CATEGORY(lcUnit, "src.presenters.MonochromatorPresenter")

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

    void unwritablePlaceIsNotFatal() {
        uninstallLogFile();
        QVERIFY(!installLogFile(dir.filePath(QStringLiteral("missing/dir/x.log"))));
        log_message(lcUnit(), QStringLiteral("goes nowhere"));  // must not crash
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
