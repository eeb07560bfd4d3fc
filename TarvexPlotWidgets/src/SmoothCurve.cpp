/*
 * Thins the screen points QCPGraph draws as a line: the first and last always stay, and an inner
 * point stays only when it is non-finite or at least MIN_SPACING pixels from the last kept one.
 */
#include "TarvexPlotWidgets/SmoothCurve.h"

#include <cmath>

SmoothCurve::SmoothCurve(QCPAxis* key_axis, QCPAxis* value_axis) : QCPGraph(key_axis, value_axis) {}

void SmoothCurve::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const {
    // With under three points there is no inner point to drop.
    if (lines.size() < 3) {
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    QVector<QPointF> kept;
    kept.reserve(lines.size());
    kept.append(lines.front());
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        // Measured from the last kept point, so short steps add up until one is kept.
        const QPointF step = lines[i] - kept.back();
        // A gap (NaN) in the data must reach the base class as it is.
        if (!std::isfinite(lines[i].x()) || !std::isfinite(lines[i].y()) ||
            !std::isfinite(kept.back().x()) || !std::isfinite(kept.back().y()) ||
            std::hypot(step.x(), step.y()) >= MIN_SPACING) {
            kept.append(lines[i]);
        }
    }
    kept.append(lines.back());
    QCPGraph::drawLinePlot(painter, kept);
}
