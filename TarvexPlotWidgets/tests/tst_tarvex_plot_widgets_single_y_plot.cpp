/*
 * Drives SingleYPlot through Qt Test to check its default axes, fonts and labels, the optional
 * view-box menu, the pointer-coordinate signal with its rate limit, SmoothCurve drawing and
 * auto-ranging in updateView. Tests that need real geometry get a shown, exposed plot from
 * rangedPlot. They send synthetic mouse moves with movePointer and read what coord_signal emitted
 * through a QSignalSpy and coordinates. Each slot builds its own plot, so no state carries from
 * one test to the next.
 */
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>

#include "TarvexPlotWidgets/SingleYPlot.h"
#include "TarvexPlotWidgets/SmoothCurve.h"

namespace {

// Sends a move with no button held straight to the widget, so its handler runs before this
// returns; the global position is mapped from the same local point.
void movePointer(QWidget* widget, QPointF position) {
    QMouseEvent event(QEvent::MouseMove, position, widget->mapToGlobal(position), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Reads the first argument of the i-th recorded emission as a list of doubles; i must be below
// spy.count().
QList<double> coordinates(const QSignalSpy& spy, qsizetype i) {
    return spy.at(i).at(0).value<QList<double>>();
}

}  // namespace

class TestSingleYPlot : public QObject {
    Q_OBJECT

    // A laid-out plot over x 0..100 and y 0..1000.
    static std::unique_ptr<SingleYPlot> rangedPlot() {
        auto plot = std::make_unique<SingleYPlot>();
        plot->resize(400, 300);
        plot->show();
        // Null when the window is never exposed, so every caller must QVERIFY the result before
        // using it; pixel mapping needs the real size that showing gives.
        if (!QTest::qWaitForWindowExposed(plot.get())) {
            return nullptr;
        }
        plot->xAxis->setRange(0, 100);
        plot->yAxis->setRange(0, 1000);
        // replot lays out the axis rect, so axisRect()->rect() and pixelToCoord reflect the ranges
        // set above.
        plot->replot();
        return plot;
    }

private Q_SLOTS:
    // Reads the process's own memory map, which exists only on Linux. "libQCustomPlotQt6.so" does
    // not contain "libQCustomPlot.so" as a substring, so the second check catches only the
    // unsuffixed build.
    void onlyTheQt6BuildOfTheLibraryIsLoaded() {
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray loaded = maps.readAll();
        QVERIFY(loaded.contains("libQCustomPlotQt6.so"));
        QVERIFY(!loaded.contains("libQCustomPlot.so"));
        QVERIFY(!loaded.contains("libQt5"));
    }

    void defaultLook() {
        SingleYPlot plot;
        QCOMPARE(plot.getAxis(u"bottom")->label(), QString());
        QCOMPARE(plot.getAxis(u"left")->label(), QString());
        QCOMPARE(plot.getAxis(u"bottom"), plot.xAxis);
        QCOMPARE(plot.getAxis(u"left"), plot.yAxis);
        QCOMPARE(plot.getAxis(u"top"), plot.xAxis2);
        QCOMPARE(plot.getAxis(u"right"), plot.yAxis2);
        // An unknown name yields null rather than some fallback axis.
        QCOMPARE(plot.getAxis(u"middle"), nullptr);
        for (QStringView name : {u"left", u"right", u"top", u"bottom"}) {
            QVERIFY2(plot.getAxis(name)->visible(), qPrintable(name.toString()));
        }
        QVERIFY(plot.xAxis->tickLabels());
        QVERIFY(plot.yAxis->tickLabels());
        // The top and right axes are drawn as frame lines without tick labels.
        QVERIFY(!plot.xAxis2->tickLabels());
        QVERIFY(!plot.yAxis2->tickLabels());
        for (QCPAxis* axis : {plot.xAxis, plot.yAxis}) {
            QVERIFY(axis->grid()->visible());
            // alphaF returns float, hence the float literal in the comparison.
            QCOMPARE(axis->grid()->pen().color().alphaF(), 0.2f);
            QCOMPARE(axis->tickLabelPadding(), 5);
            QCOMPARE(axis->labelFont().families().value(0), QStringLiteral("Open Sans"));
            QCOMPARE(axis->labelFont().families().value(1), QStringLiteral("Arial"));
            QCOMPARE(axis->labelFont().pointSize(), 14);
            QCOMPARE(axis->tickLabelFont().pointSize(), 12);
        }
        // The top and right axes move with the bottom and left ones.
        plot.xAxis->setRange(10, 20);
        QCOMPARE(plot.xAxis2->range(), QCPRange(10, 20));
        QCOMPARE(plot.viewBoxMenu(), nullptr);
        // Without enable_menu there is no menu, and the widget's policy drops right-clicks.
        QCOMPARE(plot.contextMenuPolicy(), Qt::PreventContextMenu);
    }

    // The shown text is the label plus " (unit)" only when the unit is nonempty; an empty label
    // still gets the unit part, which leaves a leading space.
    void labels_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("shown");
        QTest::newRow("label alone") << "Wavelength (nm)"
                                     << ""
                                     << "Wavelength (nm)";
        QTest::newRow("label and unit") << "Wavelength"
                                        << "nm"
                                        << "Wavelength (nm)";
        QTest::newRow("unit alone") << ""
                                    << "steps"
                                    << " (steps)";
    }
    void labels() {
        QFETCH(QString, label);
        QFETCH(QString, unit);
        QFETCH(QString, shown);
        // Designated initializers must follow the option struct's declaration order; fields not
        // named keep their defaults.
        SingleYPlot plot({.x_label = label,
                          .x_unit = unit,
                          .y_label = QStringLiteral("Grating Position"),
                          .font_family = QStringLiteral("DejaVu Sans"),
                          .label_font_size = 9,
                          .tick_font_size = 7});
        QCOMPARE(plot.xAxis->label(), shown);
        QCOMPARE(plot.yAxis->label(), QStringLiteral("Grating Position"));
        // font_family replaces the whole family list, so the Arial fallback seen in defaultLook is
        // gone.
        QCOMPARE(plot.xAxis->labelFont().families(), QStringList{"DejaVu Sans"});
        QCOMPARE(plot.yAxis->labelFont().pointSize(), 9);
        QCOMPARE(plot.yAxis->tickLabelFont().pointSize(), 7);
    }

    void menuOnlyWhenAsked() {
        SingleYPlot plot({.enable_menu = true});
        plot.resize(400, 300);
        QVERIFY(plot.viewBoxMenu() != nullptr);
        QStringList entries;
        for (const QAction* action : plot.viewBoxMenu()->actions()) {
            entries.append(action->text());
        }
        QCOMPARE(entries, QStringList{"View All"});

        // A range far from the data, so View All has to change it visibly.
        plot.xAxis->setRange(500, 600);
        plot.addGraph()->setData({1.0, 2.0}, {10.0, 20.0});
        QContextMenuEvent right_click(QContextMenuEvent::Mouse, QPoint(200, 150),
                                      plot.mapToGlobal(QPoint(200, 150)));
        QCoreApplication::sendEvent(&plot, &right_click);
        // QTRY_VERIFY keeps processing events until the menu shows or the timeout passes.
        QTRY_VERIFY(plot.viewBoxMenu()->isVisible());
        plot.viewBoxMenu()->actions().front()->trigger();
        // View All fits x exactly to the keys 1..2, with no margin added.
        QCOMPARE(plot.xAxis->range(), QCPRange(1, 2));
        plot.viewBoxMenu()->hide();
    }

    void pointerInsideReportsDataCoordinates() {
        const auto plot = rangedPlot();
        QVERIFY(plot);
        QSignalSpy reports(plot.get(), &SingleYPlot::coord_signal);
        const QRect data_area = plot->axisRect()->rect();
        // The first move after a quiet spell reports at once; positions are taken whole.
        movePointer(plot.get(), QPointF(data_area.left() + 0.9, data_area.bottom() + 0.7));
        QCOMPARE(reports.count(), 1);
        const QList<double> at_origin = coordinates(reports, 0);
        QCOMPARE(at_origin.size(), 2);
        // Comparing against pixelToCoord of the integer edge shows that the 0.9 and 0.7 fractions
        // were dropped.
        QCOMPARE(at_origin[0], plot->xAxis->pixelToCoord(data_area.left()));
        QCOMPARE(at_origin[1], plot->yAxis->pixelToCoord(data_area.bottom()));
        // The left pixel lies within one pixel's worth of x (100 / width) of 0. bottom() is the
        // last pixel row, so y is allowed up to two pixels' worth.
        QVERIFY(std::fabs(at_origin[0]) < 100.0 / data_area.width());
        QVERIFY(std::fabs(at_origin[1]) < 1000.0 / data_area.height() * 2);

        // Over the axis labels (outside the data area, still on the plot) it reports too.
        const QPoint on_left_axis(plot->axisRect()->outerRect().left() + 2, data_area.center().y());
        movePointer(plot.get(), on_left_axis);
        // QTRY_COMPARE because the rate limit may hold this second report back.
        QTRY_COMPARE(reports.count(), 2);
        QVERIFY(coordinates(reports, 1)[0] < 0.0);
        QVERIFY(std::fabs(coordinates(reports, 1)[1] - 500.0) < 10.0);
    }

    void pointerOutsideReportsNothing_data() {
        QTest::addColumn<QPointF>("position");
        // The widget is 400x300, so x 410 and y 302 lie past the last column 399 and the last row
        // 299.
        QTest::newRow("left of the widget") << QPointF(-5, 150);
        QTest::newRow("right of the widget") << QPointF(410, 150);
        QTest::newRow("below the widget") << QPointF(200, 302);
        // Positions are truncated toward zero, so -0.5 would count as the top row.
        QTest::newRow("above the widget") << QPointF(200, -1.5);
    }
    void pointerOutsideReportsNothing() {
        QFETCH(QPointF, position);
        const auto plot = rangedPlot();
        QVERIFY(plot);
        QSignalSpy reports(plot.get(), &SingleYPlot::coord_signal);
        movePointer(plot.get(), position);
        // Waits two rate-limit intervals plus 20 ms so that any held-back report would have
        // arrived; at 60 per second that is 2000 / 60 + 20 = 53 ms.
        QTest::qWait(2 * 1000 / SingleYPlot::POINTER_RATE_LIMIT + 20);
        QCOMPARE(reports.count(), 0);
    }

    // Moves as fast as the test can send them for a while: the reports may not outnumber the
    // intervals of 1/60 s in the time they took, and the last one carries the last position.
    void pointerReportsAreRateLimited() {
        const auto plot = rangedPlot();
        QVERIFY(plot);
        QSignalSpy reports(plot.get(), &SingleYPlot::coord_signal);
        const QRect data_area = plot->axisRect()->rect();
        QElapsedTimer window;
        window.start();
        int moves = 0;
        QPoint last;
        // Sends moves for 250 ms, stepping x one pixel per move and wrapping across the data
        // width; processEvents lets the plot's timers fire between moves.
        while (window.elapsed() < 250) {
            last = QPoint(data_area.left() + moves % data_area.width(), data_area.center().y());
            movePointer(plot.get(), last);
            ++moves;
            QCoreApplication::processEvents();
        }
        // The expected values come from the integer pixel of the final move.
        const QList<double> expected{plot->xAxis->pixelToCoord(last.x()),
                                     plot->yAxis->pixelToCoord(last.y())};
        // Polls until the deferred report of the final position arrives.
        QTRY_COMPARE(coordinates(reports, reports.count() - 1), expected);
        // The time is read after that wait, so it covers every report counted.
        const qint64 elapsed_ns = window.nsecsElapsed();

        const qint64 interval_ns = 1'000'000'000 / SingleYPlot::POINTER_RATE_LIMIT;
        // At most one report per interval plus the immediate first one. For example, 300 ms at 60
        // per second gives 300000000 / 16666666 = 18, so up to 19 reports pass.
        QVERIFY2(reports.count() <= elapsed_ns / interval_ns + 1,
                 qPrintable(QStringLiteral("%1 reports in %2 ms")
                                .arg(reports.count())
                                .arg(elapsed_ns / 1'000'000)));
        // Fewer reports than moves shows that moves were merged.
        QVERIFY(moves > reports.count());
        QVERIFY(reports.count() >= 2);  // the first move at once, the latest at the end
        // Nothing is left to report once the pointer rests.
        const qsizetype settled = reports.count();
        // Three intervals with no moves, in which no trailing report may appear.
        QTest::qWait(3 * 1000 / SingleYPlot::POINTER_RATE_LIMIT);
        QCOMPARE(reports.count(), settled);
    }

    // Drawn through fewer samples, the curve must still pass where the data say, also where it
    // bends most.
    void smoothCurveFollowsTheCurve() {
        SingleYPlot plot;
        plot.resize(400, 300);
        auto* curve = new SmoothCurve(plot.xAxis, plot.yAxis);
        curve->setPen(QPen(Qt::red, 3));
        QList<double> x;
        QList<double> y;
        // 1001 samples of (x - 50)^2 on x 0..100 in steps of 0.1, so y runs 0..2500 with the
        // vertex, where the bend is sharpest, at x = 50.
        for (int i = 0; i <= 1000; ++i) {
            x.append(i * 0.1);
            y.append((i * 0.1 - 50.0) * (i * 0.1 - 50.0));
        }
        curve->setData(x, y, true);
        plot.xAxis->setRange(0, 100);
        // A y range a little wider than 0..2500 keeps both ends of the curve inside the data area.
        plot.yAxis->setRange(-100, 2600);
        plot.replot();
        const QImage image = plot.grab().toImage();
        // Checks the exact parabola every 1.5 units from 2 to 98.5. With a 3 px pen, one pixel in
        // the rows from one above to one below must be strongly red.
        for (double key = 2.0; key < 99.0; key += 1.5) {
            const QPoint on(static_cast<int>(plot.xAxis->coordToPixel(key)),
                            static_cast<int>(plot.yAxis->coordToPixel((key - 50) * (key - 50))));
            bool red = false;
            for (int dy = -1; dy <= 1 && !red; ++dy) {
                const QColor c = image.pixelColor(on + QPoint(0, dy));
                red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
            QVERIFY2(red, qPrintable(QStringLiteral("no line at x = %1").arg(key)));
        }
    }

    void updateViewRangesOverTheData() {
        SingleYPlot plot;
        plot.resize(400, 300);
        QCPGraph* graph = plot.addGraph();
        graph->setData({0.0, 500.0, 1000.0}, {-20.0, 10.0, 980.0});
        plot.updateView();
        // Auto-ranging pads both ends of each axis beyond the data, but pads x by less than 100
        // beyond the top key of 1000.
        QVERIFY(plot.xAxis->range().lower < 0.0 && plot.xAxis->range().upper > 1000.0);
        QVERIFY(plot.yAxis->range().lower < -20.0 && plot.yAxis->range().upper > 980.0);
        QVERIFY(plot.xAxis->range().upper < 1100.0);

        plot.setAutoRange(false);
        graph->setData({0.0, 5000.0}, {0.0, 1.0});
        // With auto range off, updateView leaves x where it was even though the data now reach
        // 5000.
        plot.updateView();
        QVERIFY(plot.xAxis->range().upper < 1100.0);
    }
};

QTEST_MAIN(TestSingleYPlot)
#include "tst_tarvex_plot_widgets_single_y_plot.moc"
