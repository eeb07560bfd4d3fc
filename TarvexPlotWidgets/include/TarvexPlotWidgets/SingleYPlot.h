#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QString>
#include <QStringView>
#include <QTimer>

#include "TarvexPlotWidgets/QCustomPlot.h"

class QMenu;

// Construction options of SingleYPlot; name the ones you set:
//   SingleYPlot({.x_label = "Wavelength (nm)", .y_label = "Grating Position"})
struct SingleYPlotOptions {
    QString x_label{};
    QString x_unit{};
    QString y_label{};
    QString y_unit{};
    QString font_family = QStringLiteral("Open Sans, Arial");  // first family found wins
    int label_font_size = 14;                                  // points
    int tick_font_size = 12;                                   // points
    bool enable_menu = false;
};

// A plot with one horizontal and one vertical data axis and a fixed look: labelled bottom and
// left axes, a closed frame of four axes (top and right without tick labels), a faint grid, no
// context menu unless asked for, and the pointer's position in data coordinates.
//
// Everything else is QCustomPlot's own interface: add data items with addGraph(), reach the
// axes through getAxis() or xAxis/yAxis, and call updateView() after changing data so that the
// view ranges over the items shown. Dragging pans and the wheel zooms; the next updateView()
// ranges over the data again.
class SingleYPlot : public QCustomPlot {
    Q_OBJECT

public:
    // Pointer reports per second, at most.
    static constexpr int POINTER_RATE_LIMIT = 60;
    static constexpr double GRID_OPACITY = 0.2;

    explicit SingleYPlot(const SingleYPlotOptions& options = {}, QWidget* parent = nullptr);

    // "left", "right", "top" or "bottom"; null for any other name.
    [[nodiscard]] QCPAxis* getAxis(QStringView name) const;
    // The axis line and its ticks, and the grid lines it carries (at the grid's opacity).
    void setAxisPen(QCPAxis* axis, const QPen& pen);
    // Tick values and the axis label.
    void setAxisTextPen(QCPAxis* axis, const QPen& pen);
    void setBackgroundColour(const QColor& colour);
    // The data area's frame, which is the line of its four axes.
    void setViewBoxBorder(const QPen& pen);
    [[nodiscard]] QCPAxisRect* viewBox() const { return axisRect(); }

    // Automatic ranging over the items shown; on unless switched off.
    void setAutoRange(bool enabled) { auto_range_ = enabled; }
    [[nodiscard]] bool autoRange() const { return auto_range_; }
    // After a change of data: ranges the axes over the data (when automatic ranging is on) and
    // draws. While the ranges stay as they were, only the data items are drawn again, not the
    // axes, labels and grid; so a change of pens or colours needs replot().
    void updateView();
    // The name of the layer that addGraph() puts data items on.
    static constexpr const char* DATA_LAYER = "data";

    // The view box's context menu, or null when the plot was built without one.
    [[nodiscard]] QMenu* viewBoxMenu() const { return view_box_menu_; }

Q_SIGNALS:
    // [x, y] of the pointer in data coordinates, at most POINTER_RATE_LIMIT times a second;
    // moves in between are merged into the next report, which carries the latest position.
    void coord_signal(const QList<double>& coordinates);

protected:
    // The widget position of the latest pointer move; reports whether it lies on the plot.
    void mouseMoved(QPointF position);

private:
    void pointerEvent(QMouseEvent* event);
    void flushPointer();
    void buildViewBoxMenu();

    bool auto_range_ = true;
    // The ranges of the last full drawing; while they hold, the data layer alone is redrawn.
    QCPRange drawn_x_range_;
    QCPRange drawn_y_range_;
    QMenu* view_box_menu_ = nullptr;
    // Rate limit of the pointer reports: the latest position waits for the timer.
    QPointF latest_pointer_;
    bool pointer_pending_ = false;
    QElapsedTimer since_last_report_;
    QTimer pointer_timer_;
};
