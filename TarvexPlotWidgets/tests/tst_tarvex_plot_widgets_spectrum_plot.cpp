/*
 * Drives SpectrumPlot through Qt Test. It covers how scan points arrive, are ordered and push the
 * last scan behind, and how the view follows the data until a zoom, with a double click restoring
 * it. It also checks how the y title is built and saving to PNG, SVG and PDF, either directly or
 * through a path chooser reporting by signals. A scan is opened with startScan and fed with
 * addPoint. flushPoints or the plot's own timer brings the view up to date, and finishScan
 * reframes it. Each slot owns its plot, and shownPlot supplies an exposed window where geometry or
 * events matter.
 */
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QXmlStreamReader>
#include <cmath>
#include <memory>

#include "TarvexPlotWidgets/SpectrumPlot.h"

// Lets the format enum travel through QTest data columns and QFETCH, which go through QVariant.
Q_DECLARE_METATYPE(PlotFileFormat)

namespace {

// Copies a graph's points, in the container's key order, as (key, value) pairs that can be
// compared directly.
QList<QPointF> pointsOf(const QCPGraph* graph) {
    QList<QPointF> out;
    for (const QCPGraphData& point : *graph->data()) {
        out.append({point.key, point.value});
    }
    return out;
}

// Sends one vertical wheel event of delta eighths of a degree, with no pixel delta; 480 is four
// standard notches of 120.
void wheelAt(QWidget* widget, QPoint position, int delta) {
    QWheelEvent event(position, widget->mapToGlobal(position), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

class TestSpectrumPlot : public QObject {
    Q_OBJECT

    static std::unique_ptr<SpectrumPlot> shownPlot() {
        auto plot = std::make_unique<SpectrumPlot>();
        plot->resize(500, 350);
        plot->show();
        // Null when the window is never exposed; every caller QVERIFYs it.
        if (!QTest::qWaitForWindowExposed(plot.get())) {
            return nullptr;
        }
        return plot;
    }

    // A peak over 21 points from 540 to 550 nm.
    static void feedPeak(SpectrumPlot& plot, double height) {
        // Adds 21 points every 0.5 nm along exp(-(x - 546)^2) scaled to the given height, peaking
        // at 546 nm. flushPoints then updates the view at once instead of waiting for the timer.
        plot.startScan(540.0, 550.0);
        for (int i = 0; i <= 20; ++i) {
            const double x = 540.0 + 0.5 * i;
            plot.addPoint(x, height * std::exp(-std::pow(x - 546.0, 2)));
        }
        plot.flushPoints();
    }

private Q_SLOTS:
    void pointsArriveAndAreDrawnWithoutBeingAsked() {
        auto plot = shownPlot();
        QVERIFY(plot);
        plot->startScan(500.0, 600.0);
        plot->addPoint(500.0, 2.0);
        plot->addPoint(510.0, 40.0);
        // Points sit in the current scan as soon as they are added, before anything is drawn.
        QCOMPARE(pointsOf(plot->currentScan()), (QList<QPointF>{{500.0, 2.0}, {510.0, 40.0}}));
        QVERIFY(plot->previousScan()->data()->isEmpty());
        // The frame's own timer draws them: the view holds both points and the scan's span.
        QTRY_VERIFY(plot->yAxis->range().contains(40.0) && plot->yAxis->range().contains(2.0));
        QVERIFY(plot->xAxis->range().contains(500.0) && plot->xAxis->range().contains(600.0));
        // A reading that is not a number has no place on the plot.
        plot->addPoint(520.0, std::nan(""));
        // The NaN reading was dropped, so the count stays at two.
        QCOMPARE(plot->currentScan()->dataCount(), 2);
    }

    void aDownwardScanKeepsItsPointsInWavelengthOrder() {
        SpectrumPlot plot;
        // The scan runs down from 600 to 590, yet the graph stores its keys in ascending order.
        plot.startScan(600.0, 590.0);
        for (double x : {600.0, 595.0, 590.0}) {
            plot.addPoint(x, x / 100.0);
        }
        QCOMPARE(pointsOf(plot.currentScan()),
                 (QList<QPointF>{{590.0, 5.9}, {595.0, 5.95}, {600.0, 6.0}}));
    }

    void aNewScanMovesTheLastBehind() {
        auto plot = shownPlot();
        QVERIFY(plot);
        feedPeak(*plot, 10.0);
        const QList<QPointF> first = pointsOf(plot->currentScan());
        QCOMPARE(first.size(), 21);
        // The startScan inside this second feedPeak moves the first scan into previousScan.
        feedPeak(*plot, 30.0);
        QCOMPARE(pointsOf(plot->previousScan()), first);
        QCOMPARE(plot->currentScan()->dataCount(), 21);
        // The previous scan is faint, the current one is not.
        QVERIFY(plot->previousScan()->pen().color().alphaF() < 0.5);
        QCOMPARE(plot->currentScan()->pen().color().alphaF(), 1.0);
        // A third scan forgets the first.
        const QList<QPointF> second = pointsOf(plot->currentScan());
        // Only two scans are kept: starting a third discards the first and leaves the current one
        // empty until points arrive.
        plot->startScan(540.0, 550.0);
        QCOMPARE(pointsOf(plot->previousScan()), second);
        QVERIFY(plot->currentScan()->data()->isEmpty());
    }

    void doubleClickRestoresTheDataAfterAZoom() {
        auto plot = shownPlot();
        QVERIFY(plot);
        feedPeak(*plot, 10.0);
        feedPeak(*plot, 30.0);
        const QCPRange full_x = plot->xAxis->range();
        const QCPRange full_y = plot->yAxis->range();
        QVERIFY(full_y.contains(30.0) && full_y.contains(0.0));

        const QPoint centre = plot->axisRect()->rect().center();
        // Four wheel notches at the centre shrink x and stop the view from following the data.
        wheelAt(plot.get(), centre, 480);
        QVERIFY(plot->xAxis->range().size() < full_x.size() * 0.9);
        QVERIFY(!plot->followsData());
        // New points keep the user's view.
        const QCPRange zoomed = plot->xAxis->range();
        // A point outside the zoom, at 551 nm and a value of 500, must leave the view alone.
        plot->addPoint(551.0, 500.0);
        plot->flushPoints();
        QCOMPARE(plot->xAxis->range(), zoomed);

        // The double click turns following back on and refits both axes to every point, including
        // the new one.
        QTest::mouseDClick(plot.get(), Qt::LeftButton, Qt::NoModifier, centre);
        QVERIFY(plot->followsData());
        QVERIFY(plot->xAxis->range().contains(540.0) && plot->xAxis->range().contains(551.0));
        QVERIFY(plot->yAxis->range().contains(500.0) && plot->yAxis->range().contains(0.0));
    }

    void anEndedScanIsFramedWithoutTheRoomKeptForMorePoints() {
        auto plot = shownPlot();
        QVERIFY(plot);
        plot->startScan(540.0, 550.0);
        plot->addPoint(540.0, 0.0);
        plot->flushPoints();
        // Each new highest point makes the axis grow with room to spare.
        plot->addPoint(541.0, 5.0);
        plot->flushPoints();
        // While the scan runs, the top is padded more than 0.5 beyond the 5.0 maximum.
        QVERIFY(plot->yAxis->range().upper > 5.5);
        // finishScan drops that spare room, so both ends come within 0.5 of the data range 0..5.
        plot->finishScan();
        QVERIFY(plot->yAxis->range().contains(5.0) && plot->yAxis->range().contains(0.0));
        QVERIFY(plot->yAxis->range().upper < 5.5);
        QVERIFY(plot->yAxis->range().lower > -0.5);

        // A view the user chose is left alone.
        feedPeak(*plot, 10.0);
        // The zoom makes the view the user's own, so finishScan must keep it.
        wheelAt(plot.get(), plot->axisRect()->rect().center(), 480);
        const QCPRange chosen = plot->yAxis->range();
        plot->finishScan();
        QCOMPARE(plot->yAxis->range(), chosen);
    }

    // The title is "name (unit)" when both are given, only the name without a unit, and "Signal"
    // when both are empty.
    void theSignalNamesTheYAxis_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("title");
        QTest::newRow("name and unit") << "Photocurrent"
                                       << "nA"
                                       << "Photocurrent (nA)";
        QTest::newRow("no unit") << "Counts"
                                 << ""
                                 << "Counts";
        QTest::newRow("nothing known") << ""
                                       << ""
                                       << "Signal";
    }
    void theSignalNamesTheYAxis() {
        QFETCH(QString, name);
        QFETCH(QString, unit);
        QFETCH(QString, title);
        SpectrumPlot plot;
        plot.setSignal(name, unit);
        QCOMPARE(plot.yAxis->label(), title);
        // The x label stays the same whatever signal is set.
        QCOMPARE(plot.xAxis->label(), QStringLiteral("Wavelength (nm)"));
    }

    void savesEachFormat_data() {
        QTest::addColumn<PlotFileFormat>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("png") << PlotFileFormat::Png << "plot.png";
        QTest::newRow("svg") << PlotFileFormat::Svg << "plot.svg";
        QTest::newRow("pdf") << PlotFileFormat::Pdf << "plot.pdf";
    }
    void savesEachFormat() {
        QFETCH(PlotFileFormat, format);
        QFETCH(QString, name);
        auto plot = shownPlot();
        QVERIFY(plot);
        plot->setSignal(QStringLiteral("Photocurrent"), QStringLiteral("nA"));
        feedPeak(*plot, 10.0);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        QString error;
        // On failure saveTo fills error, which becomes the failure message here.
        QVERIFY2(plot->saveTo(path, format, &error), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.isEmpty());
        switch (format) {
            case PlotFileFormat::Png: {
                QImage image;
                QVERIFY(image.loadFromData(bytes, "PNG"));
                // The PNG holds device pixels; for example, a 500x350 widget at ratio 2 gives
                // 1000x700.
                QCOMPARE(image.size(), plot->size() * plot->devicePixelRatio());
                break;
            }
            case PlotFileFormat::Svg: {
                // Reading to the end proves the SVG is well-formed XML; the renderer then checks
                // that it can be drawn, and the y title must appear as text in it.
                QXmlStreamReader xml(bytes);
                while (!xml.atEnd()) {
                    xml.readNext();
                }
                QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
                QVERIFY(QSvgRenderer(bytes).isValid());
                QVERIFY(bytes.contains("Photocurrent (nA)"));
                break;
            }
            case PlotFileFormat::Pdf:
                // Only the PDF header and the trailing end-of-file marker are checked.
                QVERIFY(bytes.startsWith("%PDF"));
                QVERIFY(bytes.trimmed().endsWith("%%EOF"));
                break;
        }
    }

    void refusesWhatIsNotAFileOrCannotBeWritten() {
        SpectrumPlot plot;
        plot.resize(300, 200);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString error;
        // A directory path is refused, and the message says it is not a regular file.
        QVERIFY(!plot.saveTo(dir.path(), PlotFileFormat::Png, &error));
        QVERIFY(error.contains(u"not a regular file"));

        // A folder that is not there: nothing is written and the reason is given.
        QVERIFY(!plot.saveTo(dir.filePath(QStringLiteral("missing/plot.pdf")), PlotFileFormat::Pdf,
                             &error));
        QVERIFY(!error.isEmpty());
        // Besides giving a reason, the failed save leaves no file behind.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing/plot.pdf"))));
    }

    // The format's suffix is added unless the chosen name already ends with it, so another suffix
    // stays in front of it.
    void theMenuSavesThroughTheChooser_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("with its suffix") << "a.svg"
                                         << "a.svg";
        QTest::newRow("typed without a suffix") << "a"
                                                << "a.svg";
        QTest::newRow("another suffix is kept and the format's added") << "a.txt"
                                                                       << "a.txt.svg";
    }
    void theMenuSavesThroughTheChooser() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SpectrumPlot plot;
        plot.resize(300, 200);
        PlotFileFormat asked = PlotFileFormat::Png;
        // The chooser receives the format of the triggered action; asked starts at Png, so the
        // later comparison proves Svg came from the call.
        plot.setSavePathChooser([&](QWidget*, PlotFileFormat format) {
            asked = format;
            return dir.filePath(chosen);
        });
        QSignalSpy saved(&plot, &SpectrumPlot::saved_signal);
        QAction* svg = nullptr;
        // Finds the SVG entry by its exact text, which ends with a horizontal ellipsis.
        for (QAction* action : plot.viewBoxMenu()->actions()) {
            if (action->text() == u"Save as SVG\u2026") {
                svg = action;
            }
        }
        QVERIFY(svg);
        // The save completes within trigger, so the signal and the file can be checked right
        // after.
        svg->trigger();
        QCOMPARE(asked, PlotFileFormat::Svg);
        QCOMPARE(saved.size(), 1);
        // saved_signal carries the path actually written, added suffix included.
        QCOMPARE(saved.at(0).at(0).toString(), dir.filePath(written));
        QVERIFY(QFileInfo(dir.filePath(written)).size() > 0);
    }

    void aFailedOrCancelledSaveIsSaidOrQuiet() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SpectrumPlot plot;
        plot.resize(300, 200);
        QSignalSpy saved(&plot, &SpectrumPlot::saved_signal);
        QSignalSpy failed(&plot, &SpectrumPlot::save_failed_signal);
        // An empty path from the chooser counts as a cancel, so neither signal fires.
        plot.setSavePathChooser([](QWidget*, PlotFileFormat) { return QString(); });
        plot.saveWithChooser(PlotFileFormat::Png);
        QCOMPARE(saved.size() + failed.size(), 0);

        // A directory with the target's name makes the save fail.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.png")));
        plot.setSavePathChooser(
            [&](QWidget*, PlotFileFormat) { return dir.filePath(QStringLiteral("taken.png")); });
        plot.saveWithChooser(PlotFileFormat::Png);
        QCOMPARE(failed.size(), 1);
        // The message of save_failed_signal names the path that could not be written.
        QVERIFY(failed.at(0).at(0).toString().contains(u"taken.png"));
        QCOMPARE(saved.size(), 0);
    }
};

QTEST_MAIN(TestSpectrumPlot)
#include "tst_tarvex_plot_widgets_spectrum_plot.moc"
