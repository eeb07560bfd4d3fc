#pragma once

#include <QGroupBox>
#include <QList>
#include <QString>

class QCPGraph;
class SingleYPlot;

// The calibration window's plot: the points as crosses at (measured wavelength, grating
// position) and the fitted curve as an orange line above them. Both axes range over whatever is
// shown.
class CalibrationPlotWidget : public QGroupBox {
    Q_OBJECT

public:
    static constexpr int MARKER_SIZE = 15;  // pixels
    static constexpr int FIT_LINE_WIDTH = 3;
    static constexpr const char* FIT_COLOUR = "#E48E3E";

    explicit CalibrationPlotWidget(QWidget* parent = nullptr);

    // Sequences of equal length; a longer one is cut to the shorter.
    void plotCalibrationData(const QList<double>& x_data, const QList<double>& y_data);
    // Two empty sequences remove the line.
    void plotFitData(const QList<double>& x_data, const QList<double>& y_data);
    void clearPlot();
    // "dark" or "light": axes, background and frame from the application palette, which the
    // theme has set before this call, and the markers in the theme's point colour.
    void setPlotColours(const QString& theme);

    SingleYPlot* const calibration_plot;
    QCPGraph* const calibration_scatter;  // added first, drawn below the line
    QCPGraph* const calibration_fit;
};
