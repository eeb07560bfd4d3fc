/*
 * Draws calibration points and a fitted curve on one plot inside a group box. The constructor adds
 * the scatter graph before the fit curve and styles both. plotCalibrationData and plotFitData each
 * replace one series and call the plot's updateView, and clearPlot empties both series.
 * setPlotColours recolours the axes, background, frame and markers from the application palette
 * for a theme, then replots.
 */
#include "CalibrationPlotView.h"

#include <QApplication>
#include <QGridLayout>
#include <QPalette>

#include "Defaults.h"
#include "TarvexPlotWidgets/SingleYPlot.h"
#include "TarvexPlotWidgets/SmoothCurve.h"

namespace {

// Shared by the constructor and setPlotColours, so a theme change alters only the colour: filled
// crosses with a 3-pixel pen at MARKER_SIZE pixels.
QCPScatterStyle markerStyle(const QColor& colour) {
    return QCPScatterStyle(QCPScatterStyle::ssCross, QPen(colour, 3), QBrush(colour),
                           CalibrationPlotWidget::MARKER_SIZE);
}

}  // namespace

CalibrationPlotWidget::CalibrationPlotWidget(QWidget* parent)
    : QGroupBox(parent),
      calibration_plot(new SingleYPlot({.x_label = QStringLiteral("Wavelength (nm)"),
                                        .y_label = QStringLiteral("Grating Position")})),
      calibration_scatter(calibration_plot->addGraph()),
      calibration_fit(new SmoothCurve(calibration_plot->xAxis, calibration_plot->yAxis)) {
    auto* layout = new QGridLayout(this);
    layout->addWidget(calibration_plot, 0, 0);

    calibration_scatter->setLineStyle(QCPGraph::lsNone);
    // Until the first setPlotColours call, the markers take the dark theme's point colour.
    calibration_scatter->setScatterStyle(
        markerStyle(QColor(Defaults::CALIBRATION_PLOT_COLOURS(u"dark"))));
    // The fit is a plain line with no markers of its own, so only the scatter shows points.
    calibration_fit->setLineStyle(QCPGraph::lsLine);
    calibration_fit->setPen(QPen(QColor(QLatin1StringView(FIT_COLOUR)), FIT_LINE_WIDTH));
    calibration_fit->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
}

void CalibrationPlotWidget::plotCalibrationData(const QList<double>& x_data,
                                                const QList<double>& y_data) {
    calibration_scatter->setData(x_data, y_data);
    calibration_plot->updateView();
}

void CalibrationPlotWidget::plotFitData(const QList<double>& x_data, const QList<double>& y_data) {
    // The samples come in ascending wavelength already.
    calibration_fit->setData(x_data, y_data, true);
    calibration_plot->updateView();
}

void CalibrationPlotWidget::clearPlot() {
    // Empties the data containers in place; the graphs stay attached to the plot and keep their
    // styles.
    calibration_scatter->data()->clear();
    calibration_fit->data()->clear();
    calibration_plot->updateView();
}

void CalibrationPlotWidget::setPlotColours(const QString& theme) {
    const QPalette palette = QApplication::palette();
    const bool dark = theme == u"dark";
    const QColor foreground = palette.color(dark ? QPalette::BrightText : QPalette::Shadow);
    const QColor background = palette.color(dark ? QPalette::Dark : QPalette::Light);

    // Pen and text pen both take the foreground colour, so each axis line and its tick labels
    // match on all four sides.
    for (QStringView name : {u"left", u"right", u"top", u"bottom"}) {
        QCPAxis* axis = calibration_plot->getAxis(name);
        calibration_plot->setAxisPen(axis, QPen(foreground));
        calibration_plot->setAxisTextPen(axis, QPen(foreground));
    }
    calibration_plot->setBackgroundColour(background);
    calibration_plot->setViewBoxBorder(QPen(foreground, 2));
    calibration_scatter->setScatterStyle(
        markerStyle(QColor(Defaults::CALIBRATION_PLOT_COLOURS(theme))));
    // Only colours change here, so a replot redraws without touching the data.
    calibration_plot->replot();
}
