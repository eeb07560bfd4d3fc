/*
 * Renders the calibration plot widget in each theme and samples pixels to check the background,
 * frame, markers and fit line. It then checks the widget's graphs, labels, data handling and pens
 * directly. distance, closestAround and describe compare and report colours, while
 * sampleWavelengths, curve and line build an 840-point fit. Pixel positions come from the plot's
 * axes shifted by the plot's offset inside the widget, so they follow whatever layout the widget
 * uses.
 */
#include <QApplication>
#include <QImage>
#include <QTest>
#include <cstdlib>

#include "TarvexPlotWidgets/SingleYPlot.h"
#include "TarvexWidgets/ColourTheme.h"
#include "calibration_views/CalibrationPlotView.h"

namespace {

// Sum of absolute channel differences, from 0 for equal colours up to 765 for black against white;
// alpha is ignored.
int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// The pixel nearest in colour to `want` within `radius` of `centre`.
QColor closestAround(const QImage& image, QPoint centre, QColor want, int radius = 1) {
    // Starts from the centre pixel and replaces it only with a strictly nearer one, so on a tie
    // the earlier pixel stays. Radius 1 searches a 3 × 3 square and radius 2 a 5 × 5 square, which
    // absorbs rounding of the sampled position.
    QColor best = image.pixelColor(centre);
    for (int dx = -radius; dx <= radius; ++dx) {
        for (int dy = -radius; dy <= radius; ++dy) {
            const QColor c = image.pixelColor(centre + QPoint(dx, dy));
            if (distance(c, want) < distance(best, want)) {
                best = c;
            }
        }
    }
    return best;
}

// Used in failure messages, so the colour actually found is shown.
QString describe(QColor c) {
    return QStringLiteral("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

}  // namespace

// The calibration plot as drawn: colours sampled from the rendered pixels in each theme.
class TestCalibrationPlot : public QObject {
    Q_OBJECT

    static QList<double> sampleWavelengths() {
        QList<double> x;
        // Whole wavelengths from 260 to 1099, which is 840 points, the count dataAndClearing
        // checks.
        for (int w = 260; w < 1100; ++w) {
            x.append(w);
        }
        return x;
    }
    // A gently bent fit, as a real instrument gives: the line must follow the curve, not only
    // its chords.
    static double curve(double w) { return ((1.2e-6 * w - 0.0021) * w + 17.9) * w + 310.0; }
    // Evaluates curve at every x, giving a y list of the same length.
    static QList<double> line(const QList<double>& x) {
        QList<double> y;
        for (const double w : x) {
            y.append(curve(w));
        }
        return y;
    }

private Q_SLOTS:
    void rendersInTheThemeColours_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("points");
        // Each row pairs a theme with its expected foreground, background and marker colours.
        QTest::newRow("dark") << "dark" << QColor(255, 255, 255) << QColor(42, 43, 45)
                              << QColor("#418FDE");
        QTest::newRow("light") << "light" << QColor(21, 22, 23) << QColor(245, 246, 251)
                               << QColor("#39499C");
    }
    void rendersInTheThemeColours() {
        QFETCH(QString, theme);
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(QColor, points);
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        apply_theme(*app, theme);

        CalibrationPlotWidget widget;
        widget.resize(700, 500);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        // setPlotColours is called after apply_theme and after show, so the grab below reflects
        // both.
        widget.setPlotColours(theme);
        // Markers off the line, so that the line drawn above them does not cover them.
        widget.plotCalibrationData({400.0, 700.0, 1000.0}, {10000.0, 11000.0, 16000.0});
        const QList<double> x = sampleWavelengths();
        widget.plotFitData(x, line(x));
        const QImage image = widget.grab().toImage();
        SingleYPlot* plot = widget.calibration_plot;
        // Offset of the plot inside the widget; axis pixel coordinates are relative to the plot,
        // so adding this places them in the widget's image.
        const QPoint origin = plot->mapTo(&widget, QPoint(0, 0));
        const QRect area = plot->axisRect()->rect().translated(origin);
        // Maps a data point to widget pixels; the cast truncates, and closestAround's search
        // radius covers the lost fraction.
        auto at = [&](double wavelength, double position) {
            return QPoint(static_cast<int>(plot->xAxis->coordToPixel(wavelength)),
                          static_cast<int>(plot->yAxis->coordToPixel(position))) +
                   origin;
        };

        // Background: inside the data area, above the line and away from the markers.
        const QColor empty = closestAround(image, at(330.0, 20000.0), background, 2);
        // A tolerance of 3 allows for rounding in rendering, not for a different colour.
        QVERIFY2(distance(empty, background) <= 3, qPrintable(describe(empty)));
        // The frame on all four sides.
        for (const QPoint edge :
             {QPoint(area.left(), area.center().y()), QPoint(area.right(), area.center().y()),
              QPoint(area.center().x(), area.top()), QPoint(area.center().x(), area.bottom())}) {
            const QColor frame = closestAround(image, edge, foreground);
            QVERIFY2(distance(frame, foreground) <= 3,
                     qPrintable(describe(frame) +
                                QStringLiteral(" at %1,%2").arg(edge.x()).arg(edge.y())));
        }
        // Markers at the centre of each cross.
        for (const QPoint marker : {at(400.0, 10000.0), at(1000.0, 16000.0)}) {
            const QColor drawn = closestAround(image, marker, points);
            // Markers get a looser tolerance of 6.
            QVERIFY2(distance(drawn, points) <= 6, qPrintable(describe(drawn)));
        }
        // The cross is diagonal: its arm reaches a corner of the 15-pixel box, not its side.
        const QPoint marker = at(700.0, 11000.0);
        // A 15-pixel cross reaches about 7 pixels out along each diagonal. So (5, 5) lies on an
        // arm, while (6, 0), straight to the side, must be far from the marker colour; an upright
        // cross would reverse both results.
        QVERIFY(distance(closestAround(image, marker + QPoint(5, 5), points), points) <= 30);
        QVERIFY(distance(image.pixelColor(marker + QPoint(6, 0)), points) > 60);
        // The orange fit line, in either theme.
        const QColor orange(0xE4, 0x8E, 0x3E);
        // The samples span the whole range, both ends included, so the line must follow the bend
        // of the curve rather than straight segments between distant points.
        for (const double w : {265.0, 300.0, 444.0, 650.0, 871.0, 1050.0, 1098.0}) {
            const QColor drawn = closestAround(image, at(w, curve(w)), orange);
            QVERIFY2(distance(drawn, orange) <= 12, qPrintable(describe(drawn)));
        }
        // Above the markers: where line and marker meet, the line shows.
        widget.plotCalibrationData({600.0}, {curve(600.0)});
        const QImage covered = widget.grab().toImage();
        // Sampled with no search radius, so the pixel at the point itself must be orange.
        const QColor top = covered.pixelColor(at(600.0, curve(600.0)));
        QVERIFY2(distance(top, orange) <= 12, qPrintable(describe(top)));
    }

    void newPlotIsEmptyAndLabelled() {
        CalibrationPlotWidget widget;
        QCOMPARE(widget.title(), QString());
        QCOMPARE(widget.calibration_plot->xAxis->label(), QStringLiteral("Wavelength (nm)"));
        QCOMPARE(widget.calibration_plot->yAxis->label(), QStringLiteral("Grating Position"));
        // Exactly two graphs, the scatter first and the fit second.
        QCOMPARE(widget.calibration_plot->graphCount(), 2);
        QCOMPARE(widget.calibration_plot->graph(0), widget.calibration_scatter);
        QCOMPARE(widget.calibration_plot->graph(1), widget.calibration_fit);
        QVERIFY(widget.calibration_scatter->data()->isEmpty());
        QVERIFY(widget.calibration_fit->data()->isEmpty());
        QCOMPARE(widget.calibration_scatter->lineStyle(), QCPGraph::lsNone);
        QCOMPARE(widget.calibration_scatter->scatterStyle().shape(), QCPScatterStyle::ssCross);
        QCOMPARE(widget.calibration_scatter->scatterStyle().size(), 15.0);
        // A new widget, before any theme is set, already uses the same point colour as the dark
        // row above.
        QCOMPARE(widget.calibration_scatter->scatterStyle().pen().color(), QColor("#418FDE"));
        QCOMPARE(widget.calibration_fit->pen().color(), QColor("#E48E3E"));
        QCOMPARE(widget.calibration_fit->pen().widthF(), 3.0);
    }

    void dataAndClearing() {
        CalibrationPlotWidget widget;
        widget.resize(700, 500);
        widget.plotCalibrationData({551.2}, {11000.0});
        // Empty fit data leaves the fit graph empty while the scatter keeps its one point.
        widget.plotFitData({}, {});
        QCOMPARE(widget.calibration_scatter->data()->size(), 1);
        QVERIFY(widget.calibration_fit->data()->isEmpty());

        // An unmeasured row shows at x = 0, and the view widens to include it.
        widget.plotCalibrationData({0.0, 551.2}, {10000.0, 11000.0});
        // 0 lies outside the earlier single point at 551.2, so the axis must have rescaled to
        // reach below zero.
        QVERIFY(widget.calibration_plot->xAxis->range().lower < 0.0);
        QVERIFY(widget.calibration_plot->xAxis->range().upper > 551.2);
        QVERIFY(widget.calibration_plot->yAxis->range().lower < 10000.0);

        const QList<double> x = sampleWavelengths();
        widget.plotFitData(x, line(x));
        // All 840 sample points are stored.
        QCOMPARE(widget.calibration_fit->data()->size(), 840);
        QVERIFY(widget.calibration_plot->xAxis->range().upper > 1099.0);
        QVERIFY(widget.calibration_plot->yAxis->range().upper > curve(1099.0));

        // clearPlot empties both graphs.
        widget.clearPlot();
        QVERIFY(widget.calibration_scatter->data()->isEmpty());
        QVERIFY(widget.calibration_fit->data()->isEmpty());
    }

    void themeLeavesTheLineAlone() {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        CalibrationPlotWidget widget;
        for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            apply_theme(*app, theme);
            widget.setPlotColours(theme);
            // The fit pen stays orange and 3 wide after each theme.
            QCOMPARE(widget.calibration_fit->pen().color(), QColor("#E48E3E"));
            QCOMPARE(widget.calibration_fit->pen().widthF(), 3.0);
        }
        QCOMPARE(widget.calibration_plot->xAxis->basePen().widthF(), 2.0);
        // The loop ends on the dark theme, so the axis pens and tick labels are checked in its
        // white foreground.
        QCOMPARE(widget.calibration_plot->yAxis2->basePen().color(), QColor(Qt::white));
        QCOMPARE(widget.calibration_plot->xAxis->tickLabelColor(), QColor(Qt::white));
    }
};

// QTEST_MAIN provides the QApplication that the tests' qobject_cast expects.
QTEST_MAIN(TestCalibrationPlot)
#include "tst_calibrationplot.moc"
