// A scan run from the console's scan tool bar, against a simulated instrument found by the
// device search: its progress in the status bar and its export from the File menu.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>

#include "MainWindowFixture.h"
#include "MenuBarView.h"
#include "ScanExportPresenter.h"
#include "TarvexWidgets/BoundedSpinBox.h"
#include "ToolBarView.h"

using namespace std::chrono_literals;

class TestMainWindowScan : public QObject {
    Q_OBJECT

    MainWindowFixture f;

    MainWindow& window() { return *f.window; }
    QLabel* progressField() { return window().statusBarView()->scan_progress; }

    // Every text the progress field shows as the steps are reached, read after the status bar
    // has taken each step (this connection is made after the window's own).
    QStringList shown;

    void openConnected() {
        f.open();
        QVERIFY(f.waitConnected());
        shown.clear();
        connect(window().instrumentPresenter(), &MonochromatorPresenter::scan_progress_signal, this,
                [this] {
                    QVERIFY(progressField()->isVisible());
                    shown.append(progressField()->text());
                });
    }

    void startScan(double start, double end, double step, double delay) {
        ScanToolBar* bar = window().scanToolBar();
        bar->start_spinbox->setValue(start);
        bar->end_spinbox->setValue(end);
        bar->step_spinbox->setValue(step);
        bar->delay_spinbox->setValue(delay);
        bar->scan_action->trigger();
    }

    [[nodiscard]] bool waitIdle() {
        return QTest::qWaitFor(
            [this] {
                return !window().instrumentPresenter()->isRunning() &&
                       window().statusBarView()->status_value->text() == u"Idle";
            },
            30000);
    }

    // "m:ss" of a progress text, in seconds; -1 when it shows no time left.
    static int secondsLeft(const QString& text) {
        static const QRegularExpression left(QStringLiteral("· (\\d+):(\\d\\d) left$"));
        const QRegularExpressionMatch m = left.match(text);
        return m.hasMatch() ? m.captured(1).toInt() * 60 + m.captured(2).toInt() : -1;
    }

private Q_SLOTS:
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void noProgressWhileIdle() {
        f.open();
        QVERIFY(f.waitConnected());
        QVERIFY(progressField()->isHidden());
        QVERIFY(!window().menuBarView()->export_scan_action->isEnabled());
    }

    // 400 to 420 nm by 1 nm is 21 steps; at a tenth of a second each the time left is measured
    // from the second step on and falls to nothing at the last.
    void progressCountsTheStepsAndGoesAtTheEnd() {
        openConnected();
        startScan(400.0, 420.0, 1.0, 0.1);
        QVERIFY(waitIdle());

        QCOMPARE(shown.size(), 21);
        QCOMPARE(shown.first(), QStringLiteral("Scan 1 of 21"));
        for (int i = 1; i < shown.size(); ++i) {
            QVERIFY2(shown[i].startsWith(QStringLiteral("Scan %1 of 21 · ").arg(i + 1)),
                     qPrintable(shown[i]));
            QVERIFY2(secondsLeft(shown[i]) >= 0, qPrintable(shown[i]));
        }
        // About 2 s to go after the second step, nothing after the last.
        QVERIFY2(secondsLeft(shown[1]) >= 1 && secondsLeft(shown[1]) <= 6, qPrintable(shown[1]));
        QCOMPARE(shown.last(), QStringLiteral("Scan 21 of 21 · 0:00 left"));

        QVERIFY(progressField()->isHidden());
        QVERIFY(progressField()->text().isEmpty());
    }

    // A long scan, agreed to; stopped, the status bar says where it ended.
    void progressGoesWhenTheScanIsStopped() {
        openConnected();
        f.prompter->answers = {QMessageBox::Yes};
        startScan(400.0, 1000.0, 1.0, 600.0);
        QCOMPARE(f.prompter->texts(), QStringList{"601 points, about 100 h 10 min. Start?"});
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 20000);
        QVERIFY(progressField()->isVisible());
        window().scanToolBar()->scan_action->trigger();  // stop
        QVERIFY(waitIdle());
        QCOMPARE(shown, QStringList{"Scan 1 of 601"});
        QVERIFY(progressField()->isHidden());
        QCOMPARE(window().statusBarView()->currentMessage(),
                 QStringLiteral("Scan stopped at 400.0 nm, 1 of 601"));
    }

    // The status bar never shows the last scan's ending beside a new scan's progress; a note
    // on the new scan given as it starts stays.
    void aNewScanTakesTheLastEndingAway() {
        f.open();
        QVERIFY(f.waitConnected());
        startScan(400.0, 402.0, 1.0, 0.0);
        QVERIFY(waitIdle());
        QCOMPARE(window().statusBarView()->currentMessage(),
                 QStringLiteral("Scan completed at 402.0 nm, 3 of 3"));

        QString beside_first_step;
        connect(window().instrumentPresenter(), &MonochromatorPresenter::scan_progress_signal, this,
                [&](long long step) {
                    if (step == 1) {
                        beside_first_step = window().statusBarView()->currentMessage();
                    }
                });
        startScan(400.0, 401.0, 1.0, 0.0);
        QVERIFY(waitIdle());
        QCOMPARE(beside_first_step, QString());

        startScan(400.0, 400.5, 5.0, 0.0);
        QVERIFY(waitIdle());
        QVERIFY2(beside_first_step.startsWith(u"The step is larger than the range"),
                 qPrintable(beside_first_step));
    }

    // The File menu's entry writes the scan that just ran, with the identity the device search
    // read (the firmware is known only to the search).
    void exportFromTheFileMenu() {
        openConnected();
        QAction* entry = window().menuBarView()->export_scan_action;
        QVERIFY(!entry->isEnabled());
        startScan(500.0, 502.0, 1.0, 0.0);
        QVERIFY(waitIdle());
        QVERIFY(entry->isEnabled());

        const QString path = f.temp.filePath(QStringLiteral("last.csv"));
        QString suggested;
        window().scanExportPresenter()->setFileChooser([&](const QString& s) {
            suggested = s;
            return path;
        });
        entry->trigger();
        QVERIFY(suggested.endsWith(u".csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        QVERIFY(lines.contains(u"# product: TMC300"));
        QVERIFY(lines.contains(u"# serial: 10231"));
        QVERIFY(lines.contains(u"# firmware: 1.2.0"));
        QVERIFY(lines.contains(QStringLiteral("# port: ") + f.linkPath()));
        QVERIFY(lines.contains(u"# ended: completed"));
        const qsizetype header = lines.indexOf(u"time_iso8601,wavelength_nm");
        QVERIFY(header > 0);
        QCOMPARE(lines.mid(header + 1).filter(QStringLiteral(",")).size(), 3);
        QVERIFY(window().statusBarView()->currentMessage().contains(u"last.csv"));
        QVERIFY(f.prompter->asked.isEmpty());
    }
};

QTEST_MAIN(TestMainWindowScan)
#include "tst_mainwindowscan.moc"
