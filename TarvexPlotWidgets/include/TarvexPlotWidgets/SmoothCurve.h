#pragma once

#include "TarvexPlotWidgets/QCustomPlot.h"

// A line item for a smooth curve given by many close samples, such as a fitted polynomial. It
// holds every sample, but draws the line through only those at least MIN_SPACING pixels apart
// on screen (and always the last): a wide pen pays for every join, and joins a pixel apart show
// nothing that joins a few pixels apart would not. Not for jagged data, whose peaks between
// drawn samples would be cut.
class SmoothCurve : public QCPGraph {
    Q_OBJECT

public:
    static constexpr double MIN_SPACING = 3.0;  // pixels

    // Registered with the plot of `key_axis`, on its current layer, as addGraph() would.
    SmoothCurve(QCPAxis* key_axis, QCPAxis* value_axis);

protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;
};
