// The start-up, from the log file to the shown window, and the handler of unhandled errors.
#include <sys/stat.h>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSplashScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

#include <TarvexSerial/Errors.h>

#include "Defaults.h"
#include "LoggingFunctions.h"
#include "PaletteTheme.h"
#include "Startup.h"
#include "TarvexWidgets/ErrorDialog.h"
#include "UnhandledErrors.h"

using namespace std::chrono_literals;

namespace {

// What the error dialog would have shown, recorded instead of shown.
struct ShownError {
    QString title;
    QString text;
    QString details;
};

QPalette paletteOf(QRgb window, QRgb text) {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor::fromRgb(window));
    palette.setColor(QPalette::WindowText, QColor::fromRgb(text));
    return palette;
}

// A receiver whose queued slot or timer event throws, as a faulty operation would.
class Faulty : public QObject {
    Q_OBJECT

public:
    int completed = 0;

public Q_SLOTS:
    void fail() { throw ValueError(QStringLiteral("The wavelength is out of range.")); }
    void succeed() { ++completed; }

protected:
    void timerEvent(QTimerEvent* event) override {
        killTimer(event->timerId());
        throw std::runtime_error("timer went wrong");
    }
};

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir temp;
    QList<ShownError> shown;

    // Log records as (logger, level, message) of the lines that carry a prefix.
    struct Record {
        QString logger;
        QString level;
        QString message;
    };
    static QList<Record> records(const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        static const QRegularExpression line(
            QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - (\S+) - (\w+) - (.*)$)"));
        QList<Record> out;
        for (const QString& text : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (const auto m = line.match(text); m.hasMatch()) {
                out.append({m.captured(1), m.captured(2), m.captured(3)});
            }
        }
        return out;
    }
    static bool splashShowing() {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget* w) {
            return qobject_cast<const QSplashScreen*>(w) && w->isVisible();
        });
    }
    static QString logText() {
        QFile file(logFilePath());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(temp.isValid());
        // The log goes where this test can read it, not into the shared temporary folder.
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        QVERIFY(logFilePath().startsWith(temp.path()));
        unhandled_errors::setDialogHook(
            [this](const QString& name, const QStringList& report, const QString& log_path) {
                const ErrorDialog dialog(name, report, log_path);
                shown.append({dialog.windowTitle(), dialog.text(), dialog.detailedText()});
            });
    }

    void init() {
        shown.clear();
        startup::prepareProcess();
    }

    void cleanup() {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    void environmentAndIdentity() {
        QCOMPARE(qgetenv("QT_AUTO_SCREEN_SCALE_FACTOR"), QByteArray("1"));
        const auto window = startup::startUp(*qApp, [] {
            auto w = std::make_unique<QMainWindow>();
            w->show();
            return w;
        });
        QVERIFY(window);
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Tarvex"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Halvorin"));
        QCOMPARE(QCoreApplication::organizationDomain(),
                 QString::fromLatin1(Defaults::ORGANISATION_DOMAIN));
        QCOMPARE(unhandled_errors::softwareName(), QStringLiteral("Tarvex Halvorin"));
    }

    // The window factory runs where the main window would be built: by then the splash screen
    // must read 13 of 13 and the first theme must follow the desktop's palette.
    void splashAndFirstTheme_data() {
        QTest::addColumn<QPalette>("desktop");
        QTest::addColumn<QString>("theme");
        QTest::newRow("light desktop") << paletteOf(0xF0F0F0, 0x101010) << "light";
        QTest::newRow("dark desktop") << paletteOf(0x202020, 0xE0E0E0) << "dark";
    }
    void splashAndFirstTheme() {
        QFETCH(QPalette, desktop);
        QFETCH(QString, theme);
        QApplication::setPalette(desktop);

        std::optional<int> progress;
        int maximum = 0;
        QString progress_text;
        QString style_sheet;
        QString palette_theme;
        QImage shown_picture;
        const auto window = startup::startUp(*qApp, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* splash = qobject_cast<QSplashScreen*>(w); splash && splash->isVisible()) {
                    auto* bar = splash->findChild<QProgressBar*>();
                    progress = bar->value();
                    progress_text = bar->text();
                    maximum = bar->maximum();
                    shown_picture = splash->pixmap().toImage();
                }
            }
            style_sheet = qApp->styleSheet();
            palette_theme = theme_from_palette(QApplication::palette());
            auto w = std::make_unique<QMainWindow>();
            w->show();
            return w;
        });
        QVERIFY(window);
        QCOMPARE(progress, 13);
        QCOMPARE(maximum, 13);
        QCOMPARE(progress_text, QStringLiteral("Loading module 13 of 13"));
        QCOMPARE(palette_theme, theme);
        // The picture is decoded apart from the screen that shows it: what shows is the whole
        // logo, pixel for pixel.
        const QImage logo = QImage(QStringLiteral(":/tarvex-logo-tagline.png"))
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!logo.isNull());
        QCOMPARE(shown_picture.convertToFormat(QImage::Format_ARGB32_Premultiplied), logo);
        QVERIFY2(style_sheet.startsWith(QStringLiteral("/* Halvorin %1 theme.").arg(theme)),
                 qPrintable(style_sheet.left(40)));
        // The splash screen goes once the window shows.
        QTRY_VERIFY(!splashShowing());
    }

    // What the splash screen's window holds once drawn is its picture wherever the progress bar
    // is not: an opaque picture is drawn without the background it covers, and whatever is not
    // covered, around an empty picture, is the theme's window colour.
    void splashDrawsItsPicture_data() {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QPalette>("desktop");
        const QImage logo = startup::read_splash_picture().image;
        QVERIFY(!logo.isNull());
        QTest::newRow("logo, light") << logo << paletteOf(0xF0F0F0, 0x101010);
        QTest::newRow("logo, dark") << logo << paletteOf(0x202020, 0xE0E0E0);
        QTest::newRow("no picture") << QImage() << paletteOf(0xF0F0F0, 0x101010);
    }
    void splashDrawsItsPicture() {
        QFETCH(QImage, picture);
        QFETCH(QPalette, desktop);
        QApplication::setPalette(desktop);
        const startup::SplashScreen splash = startup::create_splash_screen({picture, {}});
        QVERIFY(QTest::qWaitForWindowExposed(splash.screen.get()));
        QCoreApplication::processEvents();
        const QImage drawn = splash.screen->screen()
                                 ->grabWindow(splash.screen->winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        QVERIFY(!drawn.isNull());
        if (!picture.isNull()) {
            // The whole picture, at its own size.
            QCOMPARE(drawn.size(), picture.size());
        }
        const QRect bar = splash.progress->geometry();
        const QImage expected = picture.convertToFormat(QImage::Format_RGB32);
        const QRgb window = splash.screen->palette().color(QPalette::Window).rgb();
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb want = expected.rect().contains(x, y) ? expected.pixel(x, y) : window;
                differing += !bar.contains(x, y) && drawn.pixel(x, y) != want ? 1 : 0;
            }
        }
        QCOMPARE(differing, 0);
    }

    void startUpLinesInOrder() {
        const auto window = startup::startUp(*qApp, [] { return std::make_unique<QMainWindow>(); });
        QList<std::pair<QString, QString>> got;
        for (const Record& r : records(logFilePath())) {
            // Qt's own warnings (the offscreen platform has a few) go under root too.
            if ((r.logger == u"src" || r.logger == u"root") && r.level == u"INFO") {
                got.append({r.logger, r.message});
            }
        }
        const QList<std::pair<QString, QString>> expected{
            {"src", "Show splash screen"},       {"src", "Loading third party packages"},
            {"root", "Loading Tarvex packages"}, {"src", "Loading local packages"},
            {"src", "Loading main window"},      {"src", "Starting main window"}};
        QCOMPARE(got, expected);
    }

    // A failure while the window is built is shown, logged, and ends the program with status 1.
    void failureWhileBuildingTheWindow() {
        const int status = startup::runApplication(*qApp, []() -> std::unique_ptr<QMainWindow> {
            throw ConnectionError(QStringLiteral("The settings store cannot be read."));
        });
        QCOMPARE(status, 1);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("Tarvex Halvorin Error"));
        QVERIFY(shown[0].text.contains(logFilePath()));
        QVERIFY(shown[0].details.endsWith(
            QStringLiteral("ConnectionError: The settings store cannot be read.\n")));
        const QList<Record> written = records(logFilePath());
        QCOMPARE(written.last().logger, QStringLiteral("root"));
        QCOMPARE(written.last().level, QStringLiteral("ERROR"));
        QVERIFY(!splashShowing());
    }

    // An error that escapes an operation of the event loop is reported and the loop goes on.
    void errorEscapingTheEventLoop_data() {
        QTest::addColumn<bool>("timer");
        QTest::addColumn<QString>("last_line");
        QTest::newRow("queued slot") << false << "ValueError: The wavelength is out of range.";
        QTest::newRow("timer event") << true << "std::runtime_error: timer went wrong";
    }
    void errorEscapingTheEventLoop() {
        QFETCH(bool, timer);
        QFETCH(QString, last_line);
        Faulty faulty;
        if (timer) {
            faulty.startTimer(0);
        } else {
            QMetaObject::invokeMethod(&faulty, &Faulty::fail, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(&faulty, &Faulty::succeed, Qt::QueuedConnection);
        QTRY_COMPARE(faulty.completed, 1);

        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, QStringLiteral("Tarvex Halvorin Error"));
        QVERIFY2(shown[0].details.endsWith(last_line + u'\n'), qPrintable(shown[0].details));
        // One record under root whose message is the whole report.
        const QString log = logText();
        QVERIFY2(log.contains(QStringLiteral(" - root - ERROR - ")), qPrintable(log));
        QVERIFY(log.endsWith(last_line + u'\n'));
        QCOMPARE(records(logFilePath()).size(), 1);
    }

    // Two runs of the real program: the log holds the second run's records only.
    void secondRunEmptiesTheLog() {
#ifndef HALVORIN_PATH
        QSKIP("The program is not part of this build.");
#else
        QTemporaryDir runs;
        QTemporaryDir config;
        const QString log_path = runs.filePath(QStringLiteral("Tarvex Halvorin.log"));
        auto programLog = [&] {
            QFile file(log_path);
            file.open(QIODevice::ReadOnly);
            return QString::fromUtf8(file.readAll());
        };
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), runs.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HALVORIN_EXTRA_PORTS"), QString());
        environment.insert(QStringLiteral("HALVORIN_UPDATE_URL"),
                           QStringLiteral("http://127.0.0.1:9/latest-version.txt"));
        // Whether the log holds a run started at `since` that has got as far as its settings.
        auto runLogged = [&](const QDateTime& since) {
            const QString log = programLog();
            const QDateTime first =
                QDateTime::fromString(log.left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss,zzz"));
            return first.isValid() && first >= since && log.contains(u"Configuration loaded");
        };
        QDateTime second_start;
        for (int run = 0; run < 2; ++run) {
            QTest::qWait(20);
            const QDateTime start = QDateTime::currentDateTime().addMSecs(-1);
            if (run == 1) {
                second_start = start;
            }
            QProcess program;
            program.setProcessEnvironment(environment);
            program.start(QStringLiteral(HALVORIN_PATH), {});
            QVERIFY(program.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(runLogged(start), 20000);
            program.terminate();
            QVERIFY(program.waitForFinished(5000));
        }
        const QString log = programLog();
        QCOMPARE(log.count(u"Show splash screen"), 1);
        for (const QString& line : log.split(u'\n', Qt::SkipEmptyParts)) {
            const QDateTime stamp =
                QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss,zzz"));
            if (stamp.isValid()) {
                QVERIFY2(stamp >= second_start, qPrintable(line));
            }
        }
#endif
    }

    // A link or a named pipe planted at the log's name in the shared temporary folder: the
    // program leaves it (and the file the link names) alone, says once that it runs without a
    // log, and comes up as ever, its records going to stderr instead.
    void plantedLogNameIsLeftAlone_data() {
        QTest::addColumn<bool>("link");
        QTest::newRow("symbolic link") << true;
        QTest::newRow("named pipe") << false;
    }
    void plantedLogNameIsLeftAlone() {
#ifndef HALVORIN_PATH
        QSKIP("The program is not part of this build.");
#else
        QFETCH(bool, link);
        QTemporaryDir runs;
        QTemporaryDir config;
        const QString log_path = runs.filePath(QStringLiteral("Tarvex Halvorin.log"));
        const QString victim = runs.filePath(QStringLiteral("notes.txt"));
        QFile notes(victim);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("my notes\n");
        notes.close();
        if (link) {
            QVERIFY(QFile::link(victim, log_path));
        } else {
            QVERIFY(::mkfifo(QFile::encodeName(log_path).constData(), 0600) == 0);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), runs.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                           config.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HALVORIN_EXTRA_PORTS"), QString());
        environment.insert(QStringLiteral("HALVORIN_UPDATE_URL"),
                           QStringLiteral("http://127.0.0.1:9/latest-version.txt"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(HALVORIN_PATH), {});
        QVERIFY(program.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += program.readAllStandardError()).contains("Configuration loaded"), 20000);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished(5000));
        QCOMPARE(said.count("cannot write the log file"), 1);
        QVERIFY(notes.open(QIODevice::ReadOnly));
        QCOMPARE(notes.readAll(), QByteArray("my notes\n"));
        QCOMPARE(QFileInfo(log_path).isSymLink(), link);
#endif
    }
};

int main(int argc, char* argv[]) {
    // The real application object, so that its notify() stands between the event loop and
    // the receivers as in the program.
    HalvorinApplication application(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
