// The live spectrum: a detector chosen on the scan tool bar, scans that read it against a
// simulated instrument found by the device search, and the plot beside the wavelength display.
#include <QAction>
#include <QLabel>
#include <QToolButton>
#include <cmath>
#include <thread>

#include "FakeDetectors.h"
#include "InstrumentService.h"
#include "MainWindowFixture.h"
#include "MeasurePresenter.h"
#include "SpectrumView.h"
#include "TarvexPlotWidgets/SpectrumPlot.h"
#include "TarvexWidgets/BoundedSpinBox.h"
#include "ToolBarPresenter.h"
#include "ToolBarView.h"

class TestMainWindowSpectrum : public QObject {
    Q_OBJECT

    MainWindowFixture f;
    FakeDetectors detectors;

    MainWindow& window() { return *f.window; }

    void openConnected() {
        f.open(detectors.factory());
        QVERIFY(f.waitConnected());
    }

    void startScan(double start, double end, double step) {
        ScanToolBar* bar = window().scanToolBar();
        bar->start_spinbox->setValue(start);
        bar->end_spinbox->setValue(end);
        bar->step_spinbox->setValue(step);
        bar->delay_spinbox->setValue(0.0);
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

    // WCAG 2.1 contrast ratio of two colours.
    [[nodiscard]] static double contrast(const QColor& a, const QColor& b) {
        const auto luminance = [](const QColor& colour) {
            const auto channel = [](double c) {
                return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
                   0.0722 * channel(colour.blueF());
        };
        const double la = luminance(a);
        const double lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    [[nodiscard]] static QList<QPointF> pointsOf(const QCPGraph* graph) {
        QList<QPointF> out;
        for (const QCPGraphData& point : *graph->data()) {
            out.append({point.key, point.value});
        }
        return out;
    }

private Q_SLOTS:
    void init() {
        detectors.refusal.clear();
        detectors.reads = 0;
        detectors.made = 0;
        detectors.answer = [](double wavelength, long long) {
            return DetectorReading{wavelength / 100.0, {}};
        };
        f.start();
    }
    void cleanup() { f.stop(); }

    // The start is cut to what it needs: without a detector nothing of the plot is built, and
    // the display has the window to itself.
    void withoutADetectorNoPlotIsBuilt() {
        openConnected();
        QVERIFY(window().spectrumView() == nullptr);
        QVERIFY(!window().centralView()->spectrumShown());
        QVERIFY(window().centralView()->findChild<SpectrumPlot*>() == nullptr);
        QCOMPARE(window().scanToolBar()->measure_button->text(), QStringLiteral("None"));

        // A scan without one reads nothing and draws nothing.
        startScan(500.0, 502.0, 1.0);
        QVERIFY(waitIdle());
        QCOMPARE(detectors.made, 0);
        QVERIFY(window().spectrumView() == nullptr);
    }

    void choosingADetectorShowsThePlotAndNoneHidesIt() {
        openConnected();
        MeasurePresenter* measure = window().measurePresenter();
        CentralWidget* central = window().centralView();
        // The same text before and after, so that only the plot can move it.
        central->updateWavelength(550.0, Qt::green);
        QTest::qWait(50);
        const QRect alone = central->wavelength_label->geometry();
        const double alone_scale = central->currentTypeScale();
        measure->setSetting(FakeDetectors::command());
        SpectrumView* view = window().spectrumView();
        QVERIFY(view != nullptr);
        QVERIFY(view->isVisible());
        QCOMPARE(view->plot->yAxis->label(), QStringLiteral("Photocurrent (nA)"));
        QCOMPARE(view->plot->xAxis->label(), QStringLiteral("Wavelength (nm)"));
        // It stands beside the display, not over it.
        const QRect display = window().centralView()->wavelength_label->geometry();
        QVERIFY(view->geometry().left() >= display.right());

        measure->setSetting({});
        QVERIFY(!view->isVisible());
        QVERIFY(!window().centralView()->spectrumShown());
        // Without it, the display stands as it did before there was a plot.
        QTRY_COMPARE(central->wavelength_label->geometry(), alone);
        QCOMPARE(central->currentTypeScale(), alone_scale);
        measure->setSetting(FakeDetectors::command(QStringLiteral("other")));
        QCOMPARE(window().spectrumView(), view);  // built once
        QVERIFY(view->isVisible());
    }

    // Kept with the scan settings: the next start shows the plot at once.
    void theDetectorIsKeptAcrossStarts() {
        openConnected();
        window().measurePresenter()->setSetting(FakeDetectors::command(QStringLiteral("m")));
        window().writeWindowConfig();
        f.window.reset();
        openConnected();
        QCOMPARE(window().measurePresenter()->setting().command, QStringLiteral("m"));
        QVERIFY(window().spectrumView() != nullptr);
        QVERIFY(window().spectrumView()->isVisible());
        QCOMPARE(window().scanToolBar()->measure_button->text(), QStringLiteral("Command: m"));
    }

    // Each step's reading reaches the plot as the scan runs, through the instrument service;
    // the next scan draws over the last one, which stays behind.
    void scansDrawOverThePreviousOne() {
        openConnected();
        window().measurePresenter()->setSetting(FakeDetectors::command());
        SpectrumPlot* plot = window().spectrumView()->plot;
        QList<QPointF> seen_while_running;
        connect(window().instrumentPresenter(), &MonochromatorPresenter::scan_progress_signal, this,
                [&](long long step) {
                    if (step == 3) {
                        seen_while_running = pointsOf(plot->currentScan());
                    }
                });
        startScan(500.0, 510.0, 1.0);
        QVERIFY(waitIdle());
        QCOMPARE(detectors.made, 1);
        QCOMPARE(detectors.last_setting, FakeDetectors::command());
        QList<QPointF> first;
        for (int i = 0; i <= 10; ++i) {
            first.append({500.0 + i, (500.0 + i) / 100.0});
        }
        QCOMPARE(detectors.reads.load(), 11);
        QCOMPARE(pointsOf(plot->currentScan()), first);
        QCOMPARE(seen_while_running, first.mid(0, 3));
        QVERIFY(plot->previousScan()->data()->isEmpty());

        detectors.answer = [](double wavelength, long long) {
            return DetectorReading{wavelength / 50.0, {}};
        };
        startScan(505.0, 501.0, 1.0);
        QVERIFY(waitIdle());
        QCOMPARE(pointsOf(plot->previousScan()), first);
        QCOMPARE(
            pointsOf(plot->currentScan()),
            (QList<QPointF>{
                {501.0, 10.02}, {502.0, 10.04}, {503.0, 10.06}, {504.0, 10.08}, {505.0, 10.1}}));
    }

    // What the service reports from its scan thread, point by point, reaches the plot of the
    // scan that the window started; the next measured scan starts empty over it.
    void pointsTheServiceReportsReachThePlot() {
        openConnected();
        window().measurePresenter()->setSetting(FakeDetectors::command());
        SpectrumPlot* plot = window().spectrumView()->plot;
        detectors.unit = QStringLiteral("pA");
        startScan(600.0, 620.0, 10.0);
        QVERIFY(waitIdle());
        QCOMPARE(plot->yAxis->label(), QStringLiteral("Photocurrent (pA)"));
        // Whatever the scan itself read stays; the points reported after it join them.
        const QList<QPointF> read = pointsOf(plot->currentScan());
        InstrumentService* service = window().instrumentPresenter()->service();
        std::thread scan_thread([service] {
            for (int i = 0; i < 3; ++i) {
                Q_EMIT service->scan_point_signal(
                    {QDateTime::currentDateTime(), 700.0 + 10.0 * i, 1.0 + i});
            }
            // A step without a reading (a scan that only moves) has nothing to draw.
            Q_EMIT service->scan_point_signal({QDateTime::currentDateTime(), 730.0, std::nullopt});
        });
        scan_thread.join();
        const QList<QPointF> reported =
            read + QList<QPointF>{{700.0, 1.0}, {710.0, 2.0}, {720.0, 3.0}};
        QTRY_COMPARE(pointsOf(plot->currentScan()), reported);
        QTest::qWait(50);
        QCOMPARE(pointsOf(plot->currentScan()), reported);

        startScan(600.0, 620.0, 10.0);
        QVERIFY(waitIdle());
        QCOMPARE(pointsOf(plot->previousScan()), reported);
        QCOMPARE(pointsOf(plot->currentScan()), read);
    }

    void aDetectorThatCannotBeMadeStartsNoScan() {
        openConnected();
        window().measurePresenter()->setSetting(FakeDetectors::command());
        detectors.refusal = QStringLiteral("the Tango reader cannot be loaded");
        f.sim->clearReceived();
        startScan(500.0, 510.0, 1.0);
        QVERIFY(f.prompter->texts().size() == 1);
        QVERIFY2(f.prompter->texts().first().contains(u"the Tango reader cannot be loaded"),
                 qPrintable(f.prompter->texts().first()));
        QVERIFY(!window().scanToolBar()->scan_action->isChecked());
        QVERIFY(!window().instrumentPresenter()->isRunning());
        QTest::qWait(100);
        QVERIFY(f.sim->received().filter(QStringLiteral("wavelength")).isEmpty());
    }

    // A scan that the detector ended is a warning naming where it stopped and why, as the
    // instrument's own failures are, besides the status bar's summary.
    void aDetectorFailureIsSaid() {
        openConnected();
        ScanRecord record;
        record.scan = {500.0, 510.5, 1.0, 0.0};
        record.detector = FakeDetectors::command();
        record.points.append({QDateTime::currentDateTime(), 500.0, 5.0});
        record.points.append({QDateTime::currentDateTime(), 501.0, 5.01});
        record.ending = ScanEnding::DetectorFailed;
        record.ending_message = QStringLiteral("step 3: exited with status 3");
        Q_EMIT window().instrumentPresenter()->service()->scan_record_signal(record);
        QTRY_COMPARE(f.prompter->texts().size(), 1);
        const QString text = f.prompter->texts().first();
        QVERIFY2(text.contains(record.endSummary()) && text.contains(u"exited with status 3"),
                 qPrintable(text));
    }

    // The plot follows a change of theme: its background, text and trace read on each.
    void thePlotFollowsTheTheme() {
        openConnected();
        window().measurePresenter()->setSetting(FakeDetectors::command());
        SpectrumPlot* plot = window().spectrumView()->plot;
        QList<QColor> backgrounds;
        for (int i = 0; i < 2; ++i) {
            window().toggleTheme();
            // The widget's corner, outside the axes: the background as drawn.
            const QColor background = plot->toPixmap().toImage().pixelColor(2, 2);
            backgrounds.append(background);
            const QString theme = window().theme();
            QVERIFY2(contrast(plot->xAxis->tickLabelColor(), background) >= 4.5, qPrintable(theme));
            QVERIFY2(contrast(plot->yAxis->labelColor(), background) >= 4.5, qPrintable(theme));
            QVERIFY2(contrast(plot->currentScan()->pen().color(), background) >= 3.0,
                     qPrintable(theme));
        }
        QVERIFY(backgrounds[0] != backgrounds[1]);
    }

    // At the smallest size the window takes, the plot and the display each keep what they need.
    void theSmallestWindowHoldsBoth() {
        openConnected();
        window().measurePresenter()->setSetting(FakeDetectors::command());
        window().showNormal();
        const QSize smallest = window().minimumSizeHint();
        window().resize(smallest);
        QTRY_COMPARE(window().size(), smallest);
        QVERIFY(smallest.width() <= 1000);
        CentralWidget* central = window().centralView();
        SpectrumView* view = window().spectrumView();
        QVERIFY(view->width() >= view->plot->minimumWidth());
        QVERIFY(view->height() >= view->plot->minimumHeight());
        for (QLabel* label : {static_cast<QLabel*>(central->wavelength_label), central->unit_label,
                              central->wavelength_title}) {
            QVERIFY2(label->width() >= label->minimumSizeHint().width(), qPrintable(label->text()));
            QVERIFY(!label->geometry().intersects(view->geometry()));
        }
    }
};

QTEST_MAIN(TestMainWindowSpectrum)
#include "tst_mainwindowspectrum.moc"
