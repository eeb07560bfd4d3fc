#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "TarvexPlotWidgets/SingleYPlot.h"

class QMouseEvent;
class QWheelEvent;

// The file formats a plot can be saved in.
enum class PlotFileFormat { Png, Svg, Pdf };

// A signal against wavelength that grows one point at a time while a scan runs, with the scan
// before it drawn faintly behind for comparison.
//
// New points are drawn in batches at most once a frame, and over an unchanged frame only the
// data layer is redrawn: the x axis spans the scan's range from its start and the y axis grows
// with headroom, so a long scan rarely redraws axes and grid. While the user has zoomed or
// panned (wheel, drag) the view stays where they put it; a double click, or "View All", ranges
// over the data again and follows new points.
//
// Threads: user-interface thread only.
class SpectrumPlot : public SingleYPlot {
    Q_OBJECT

public:
    // Asks where to save a plot in `format`; an empty path means the user cancelled. The
    // default is a file dialog; tests put in their own.
    using SavePathChooser = std::function<QString(QWidget* parent, PlotFileFormat format)>;

    explicit SpectrumPlot(QWidget* parent = nullptr);

    // Moves the current scan's points behind as the previous scan, and starts an empty one that
    // will run from `from` to `to` (nm, either order).
    void startScan(double from, double to);
    // A point of the running scan. Points whose value is not finite are left out.
    void addPoint(double wavelength, double signal);
    // Forgets both scans.
    void clearScans();
    // The y axis title: "Photocurrent (nA)", or the name alone without a unit.
    void setSignal(const QString& name, const QString& unit);
    // The axes, text and frame in `foreground` on `background`; the scan in `trace`, the
    // previous one in `trace` made faint.
    void setColours(const QColor& foreground, const QColor& background, const QColor& trace);

    [[nodiscard]] QCPGraph* currentScan() const { return current_; }
    [[nodiscard]] QCPGraph* previousScan() const { return previous_; }
    // False from a zoom or pan by the user until the view is reset.
    [[nodiscard]] bool followsData() const { return follows_data_; }
    // Ranges over both scans' points and follows new ones again.
    void resetView();
    // Draws what arrived since the last drawing now, rather than at the next frame.
    void flushPoints();
    // The scan has ended: its points are drawn, and a view that follows the data gives up the
    // headroom it kept for points still to come. A view the user set stays as it is.
    void finishScan();

    // The plot as `format`, at the widget's size, written to `path` whole or not at all. A
    // folder, device or pipe at `path` is refused. False with the reason in `error`.
    bool saveTo(const QString& path, PlotFileFormat format, QString* error = nullptr);
    // The format a file name's suffix names, if any (case ignored).
    [[nodiscard]] static std::optional<PlotFileFormat> formatOfPath(const QString& path);
    void setSavePathChooser(SavePathChooser chooser) { choose_path_ = std::move(chooser); }
    // Asks for a path through the chooser and saves there; the outcome goes out as a signal.
    void saveWithChooser(PlotFileFormat format);

Q_SIGNALS:
    void saved_signal(const QString& path);
    // "Could not save the plot to PATH: REASON".
    void save_failed_signal(const QString& message);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Bounds {
        double low = 0.0;
        double high = 0.0;
        bool empty = true;
        void take(double value);
    };

    // The layer of the previous scan, below SingleYPlot::DATA_LAYER.
    static constexpr const char* PREVIOUS_LAYER = "previous";

    void scheduleDraw();
    void showMarkersIfSparse();
    void drawPending();
    // The ranges that show the data: the scan's span and the signals seen, with room around.
    [[nodiscard]] QCPRange followedXRange() const;
    [[nodiscard]] QCPRange followedYRange() const;
    [[nodiscard]] QByteArray render(PlotFileFormat format, QString* error);

    QCPGraph* const previous_;
    QCPGraph* const current_;
    bool follows_data_ = true;
    std::optional<QCPRange> scan_span_;
    Bounds current_x_;
    Bounds current_y_;
    Bounds previous_x_;
    Bounds previous_y_;
    QTimer draw_timer_;
    SavePathChooser choose_path_;
};
