#include "TarvexPlotWidgets/SingleYPlot.h"

#include <QMenu>
#include <QMouseEvent>
#include <cmath>

namespace {

QFont plotFont(const QString& families, int point_size) {
    QFont font;
    QStringList names;
    for (const QString& name : families.split(u',', Qt::SkipEmptyParts)) {
        names.append(name.trimmed());
    }
    font.setFamilies(names);
    font.setPointSize(point_size);
    return font;
}

QString labelText(const QString& label, const QString& unit) {
    return unit.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, unit);
}

QColor faded(QColor colour) {
    colour.setAlphaF(static_cast<float>(SingleYPlot::GRID_OPACITY));
    return colour;
}

constexpr qint64 REPORT_INTERVAL_NS = 1'000'000'000 / SingleYPlot::POINTER_RATE_LIMIT;

}  // namespace

SingleYPlot::SingleYPlot(const SingleYPlotOptions& options, QWidget* parent) : QCustomPlot(parent) {
    // The frame: top and right axes follow the bottom and left ones, without tick values.
    axisRect()->setupFullAxesBox(true);

    const QFont label_font = plotFont(options.font_family, options.label_font_size);
    const QFont tick_font = plotFont(options.font_family, options.tick_font_size);
    xAxis->setLabel(labelText(options.x_label, options.x_unit));
    yAxis->setLabel(labelText(options.y_label, options.y_unit));
    for (QCPAxis* axis : {xAxis, yAxis}) {
        axis->setLabelFont(label_font);
        axis->setTickLabelFont(tick_font);
        axis->setTickLabelPadding(5);
    }
    for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) {
        setAxisPen(axis, axis->basePen());
    }
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);

    // Data items get a buffer of their own, so that new data over an unchanged frame redraws
    // them alone rather than the axes, their labels and the grid too. Everything else shares
    // the one buffer below it (the overlay layer only serves selection rectangles, which this
    // plot does not offer), so a paint blends two buffers, not three.
    layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    addLayer(QString::fromLatin1(DATA_LAYER), layer(QStringLiteral("overlay")), limAbove);
    layer(QString::fromLatin1(DATA_LAYER))->setMode(QCPLayer::lmBuffered);
    setCurrentLayer(QString::fromLatin1(DATA_LAYER));
    connect(this, &QCustomPlot::afterReplot, this, [this] {
        drawn_x_range_ = xAxis->range();
        drawn_y_range_ = yAxis->range();
    });

    if (options.enable_menu) {
        buildViewBoxMenu();
    } else {
        // Not even a parent's menu: a right click on the plot is the plot's own.
        setContextMenuPolicy(Qt::PreventContextMenu);
    }

    setMouseTracking(true);
    pointer_timer_.setSingleShot(true);
    pointer_timer_.setTimerType(Qt::PreciseTimer);
    connect(&pointer_timer_, &QTimer::timeout, this, &SingleYPlot::flushPointer);
    connect(this, &QCustomPlot::mouseMove, this, &SingleYPlot::pointerEvent);
}

QCPAxis* SingleYPlot::getAxis(QStringView name) const {
    if (name == u"left") {
        return yAxis;
    }
    if (name == u"right") {
        return yAxis2;
    }
    if (name == u"top") {
        return xAxis2;
    }
    if (name == u"bottom") {
        return xAxis;
    }
    return nullptr;
}

void SingleYPlot::setAxisPen(QCPAxis* axis, const QPen& pen) {
    axis->setBasePen(pen);
    axis->setTickPen(pen);
    axis->setSubTickPen(pen);
    axis->grid()->setPen(QPen(faded(pen.color()), 1));
    axis->grid()->setZeroLinePen(Qt::NoPen);
    axis->grid()->setSubGridVisible(false);
    // The top and right axes carry the same lines as the bottom and left ones; one grid is
    // enough.
    axis->grid()->setVisible(axis == xAxis || axis == yAxis);
}

void SingleYPlot::setAxisTextPen(QCPAxis* axis, const QPen& pen) {
    axis->setTickLabelColor(pen.color());
    axis->setLabelColor(pen.color());
}

void SingleYPlot::setBackgroundColour(const QColor& colour) {
    setBackground(QBrush(colour));
}

void SingleYPlot::setViewBoxBorder(const QPen& pen) {
    for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) {
        axis->setBasePen(pen);
    }
}

void SingleYPlot::updateView() {
    if (auto_range_) {
        rescaleAxes();
        // A little room, so that markers on the edge of the data show whole.
        for (QCPAxis* axis : {xAxis, yAxis}) {
            if (axis->range().size() > 0) {
                axis->scaleRange(1.04, axis->range().center());
            }
        }
    }
    if (xAxis->range() == drawn_x_range_ && yAxis->range() == drawn_y_range_) {
        // Falls back to a full replot by itself when the buffers are out of date (a resize).
        layer(QString::fromLatin1(DATA_LAYER))->replot();
    } else {
        replot();
    }
}

void SingleYPlot::buildViewBoxMenu() {
    view_box_menu_ = new QMenu(this);
    QAction* view_all = view_box_menu_->addAction(tr("View All"));
    connect(view_all, &QAction::triggered, this, [this] {
        rescaleAxes();
        replot();
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { view_box_menu_->popup(mapToGlobal(position)); });
}

void SingleYPlot::pointerEvent(QMouseEvent* event) {
    latest_pointer_ = event->position();
    pointer_pending_ = true;
    if (!pointer_timer_.isActive()) {
        flushPointer();
    }
}

// Reports the latest position once a full interval has passed since the last report, and
// otherwise waits for the rest of it. The check is on the monotonic clock, so a timer that
// fires early still cannot bring two reports closer than the interval.
void SingleYPlot::flushPointer() {
    if (!pointer_pending_) {
        return;
    }
    if (since_last_report_.isValid()) {
        const qint64 waited = since_last_report_.nsecsElapsed();
        if (waited < REPORT_INTERVAL_NS) {
            const qint64 rest_ms = (REPORT_INTERVAL_NS - waited + 999'999) / 1'000'000;
            pointer_timer_.start(static_cast<int>(rest_ms));
            return;
        }
    }
    pointer_pending_ = false;
    since_last_report_.start();
    mouseMoved(latest_pointer_);
}

void SingleYPlot::mouseMoved(QPointF position) {
    const QPoint pixel(static_cast<int>(std::trunc(position.x())),
                       static_cast<int>(std::trunc(position.y())));
    // The axes and their labels count as the plot; the widget's edge beyond them (and anywhere
    // a held button drags the pointer to) does not.
    if (!rect().contains(pixel) || !axisRect()->outerRect().contains(pixel)) {
        return;
    }
    Q_EMIT coord_signal({xAxis->pixelToCoord(pixel.x()), yAxis->pixelToCoord(pixel.y())});
}
