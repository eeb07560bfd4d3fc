#include "TarvexPlotWidgets/SpectrumPlot.h"

#include <QAction>
#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// A frame at 60 Hz: points that arrive faster are drawn together.
constexpr int DRAW_INTERVAL_MS = 16;
// How far beyond the data the view reaches on each side, as a share of the data's span.
constexpr double ROOM = 0.04;
// How much room the y axis gains when a point leaves it, so that the next points fit too.
constexpr double Y_HEADROOM = 0.15;
constexpr double PREVIOUS_OPACITY = 0.35;
constexpr double MARKER_SIZE_PX = 4.0;
// Markers are drawn while the points stand at least this far apart on screen.
constexpr double MARKER_SPACING_PX = 6.0;

// The file name's suffix and the save dialog's filter of each format.
struct FormatNames {
    const char* suffix;
    const char* filter;
};

FormatNames namesOf(PlotFileFormat format) {
    switch (format) {
        case PlotFileFormat::Png:
            return {"png", "PNG image (*.png)"};
        case PlotFileFormat::Svg:
            return {"svg", "SVG drawing (*.svg)"};
        case PlotFileFormat::Pdf:
            return {"pdf", "PDF document (*.pdf)"};
    }
    return {"", ""};
}

QString suffixOf(PlotFileFormat format) {
    return QString::fromLatin1(namesOf(format).suffix);
}

QString askForPath(QWidget* parent, PlotFileFormat format) {
    const FormatNames names = namesOf(format);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save Plot"),
                                        QStringLiteral("spectrum.%1").arg(suffixOf(format)),
                                        QString::fromLatin1(names.filter));
}

// A range around [low, high] with `room` of its span on each side; a single value gets a span
// of its own size (or 1 for zero), so that it shows in the middle rather than on an edge.
QCPRange padded(double low, double high, double room) {
    double span = high - low;
    if (span <= 0.0) {
        span = low == 0.0 ? 1.0 : std::abs(low) * 0.2;
        return {low - span / 2.0, high + span / 2.0};
    }
    return {low - span * room, high + span * room};
}

SingleYPlotOptions plotOptions() {
    SingleYPlotOptions options;
    options.x_label = QStringLiteral("Wavelength");
    options.x_unit = QStringLiteral("nm");
    options.y_label = QStringLiteral("Signal");
    // A size smaller than the calibration window's plot: this one shares the main window with
    // the wavelength display, and its axis title must fit beside a short plot.
    options.label_font_size = 12;
    options.tick_font_size = 11;
    options.enable_menu = true;
    return options;
}

}  // namespace

void SpectrumPlot::Bounds::take(double value) {
    if (empty) {
        low = high = value;
        empty = false;
        return;
    }
    low = std::min(low, value);
    high = std::max(high, value);
}

SpectrumPlot::SpectrumPlot(QWidget* parent)
    : SingleYPlot(plotOptions(), parent),
      previous_(addGraph()),
      current_(addGraph()),
      choose_path_(askForPath) {
    setAutoRange(false);
    // The previous scan does not change while the current one grows: a buffer of its own,
    // below the data layer, keeps it out of the redraw that each new point costs.
    addLayer(QString::fromLatin1(PREVIOUS_LAYER), layer(QString::fromLatin1(DATA_LAYER)), limBelow);
    layer(QString::fromLatin1(PREVIOUS_LAYER))->setMode(QCPLayer::lmBuffered);
    previous_->setLayer(QString::fromLatin1(PREVIOUS_LAYER));
    previous_->setName(QStringLiteral("Previous scan"));
    current_->setName(QStringLiteral("Scan"));
    for (QCPGraph* graph : {previous_, current_}) {
        graph->setLineStyle(QCPGraph::lsLine);
        // Points arrive in wavelength order; a graph that sorts them itself would pay for it at
        // every draw.
        graph->setAdaptiveSampling(true);
    }
    setColours(Qt::black, Qt::white, QColor(0x15, 0x65, 0xc0));

    draw_timer_.setSingleShot(true);
    draw_timer_.setInterval(DRAW_INTERVAL_MS);
    connect(&draw_timer_, &QTimer::timeout, this, &SpectrumPlot::drawPending);

    QMenu* menu = viewBoxMenu();
    // The base menu's "View All" ranges once; here it also goes back to following the data.
    const QList<QAction*> base_actions = menu->actions();
    if (!base_actions.isEmpty()) {
        connect(base_actions.first(), &QAction::triggered, this, &SpectrumPlot::resetView);
    }
    menu->addSeparator();
    for (const PlotFileFormat format :
         {PlotFileFormat::Png, PlotFileFormat::Svg, PlotFileFormat::Pdf}) {
        QAction* action =
            menu->addAction(QStringLiteral("Save as %1\u2026").arg(suffixOf(format).toUpper()));
        connect(action, &QAction::triggered, this, [this, format] { saveWithChooser(format); });
    }
}

void SpectrumPlot::startScan(double from, double to) {
    // The copy keeps the container's order; points that arrived are moved behind as they are.
    previous_->data()->set(*current_->data());
    current_->data()->clear();
    previous_x_ = current_x_;
    previous_y_ = current_y_;
    current_x_ = {};
    current_y_ = {};
    scan_span_ = QCPRange(std::min(from, to), std::max(from, to));
    follows_data_ = true;
    draw_timer_.stop();
    xAxis->setRange(followedXRange());
    yAxis->setRange(followedYRange());
    replot();
}

void SpectrumPlot::addPoint(double wavelength, double signal) {
    if (!std::isfinite(wavelength) || !std::isfinite(signal)) {
        return;
    }
    current_->addData(wavelength, signal);
    current_x_.take(wavelength);
    current_y_.take(signal);
    scheduleDraw();
}

void SpectrumPlot::clearScans() {
    previous_->data()->clear();
    current_->data()->clear();
    current_x_ = current_y_ = previous_x_ = previous_y_ = {};
    scan_span_.reset();
    resetView();
}

void SpectrumPlot::setSignal(const QString& name, const QString& unit) {
    const QString label = name.isEmpty() ? QStringLiteral("Signal") : name;
    yAxis->setLabel(unit.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, unit));
    replot();
}

void SpectrumPlot::setColours(const QColor& foreground, const QColor& background,
                              const QColor& trace) {
    for (QStringView name : {u"left", u"right", u"top", u"bottom"}) {
        QCPAxis* axis = getAxis(name);
        setAxisPen(axis, QPen(foreground));
        setAxisTextPen(axis, QPen(foreground));
    }
    setBackgroundColour(background);
    setViewBoxBorder(QPen(foreground, 2));
    QPen current_pen(trace, 2);
    current_pen.setJoinStyle(Qt::RoundJoin);
    current_->setPen(current_pen);
    current_->setScatterStyle(
        QCPScatterStyle(current_->scatterStyle().shape(), trace, trace, MARKER_SIZE_PX));
    QColor faint = trace;
    faint.setAlphaF(static_cast<float>(PREVIOUS_OPACITY));
    previous_->setPen(QPen(faint, 1.5));
    previous_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    replot();
}

void SpectrumPlot::resetView() {
    follows_data_ = true;
    draw_timer_.stop();
    xAxis->setRange(followedXRange());
    yAxis->setRange(followedYRange());
    replot();
}

void SpectrumPlot::flushPoints() {
    if (draw_timer_.isActive()) {
        draw_timer_.stop();
        drawPending();
    }
}

void SpectrumPlot::finishScan() {
    flushPoints();
    if (follows_data_) {
        resetView();
    }
}

void SpectrumPlot::scheduleDraw() {
    if (!draw_timer_.isActive()) {
        draw_timer_.start();
    }
}

void SpectrumPlot::drawPending() {
    if (follows_data_) {
        const QCPRange wanted_x = followedXRange();
        if (!scan_span_ || !xAxis->range().contains(current_x_.low) ||
            !xAxis->range().contains(current_x_.high)) {
            xAxis->setRange(wanted_x);
        }
        // The y axis grows only when a point leaves it, and then with headroom: most points
        // land inside, and a frame that keeps its ranges redraws the data layer alone.
        const QCPRange shown_y = yAxis->range();
        if (!current_y_.empty &&
            (!shown_y.contains(current_y_.low) || !shown_y.contains(current_y_.high))) {
            const QCPRange data_y = followedYRange();
            yAxis->setRange(padded(data_y.lower, data_y.upper, Y_HEADROOM));
        }
    }
    showMarkersIfSparse();
    updateView();
}

void SpectrumPlot::showMarkersIfSparse() {
    // Markers show each reading while they stand apart; on a dense scan they would merge into a
    // thick line and cost a disc per point at every redraw.
    const double span = xAxis->range().size();
    const int count = current_->dataCount();
    const bool sparse = count < 2 || (span > 0.0 && (current_x_.high - current_x_.low) / span *
                                                            axisRect()->width() / (count - 1) >=
                                                        MARKER_SPACING_PX);
    const QCPScatterStyle::ScatterShape shape =
        sparse ? QCPScatterStyle::ssDisc : QCPScatterStyle::ssNone;
    if (current_->scatterStyle().shape() != shape) {
        const QColor colour = current_->pen().color();
        current_->setScatterStyle(QCPScatterStyle(shape, colour, colour, MARKER_SIZE_PX));
    }
}

QCPRange SpectrumPlot::followedXRange() const {
    Bounds x = current_x_;
    if (scan_span_) {
        x.take(scan_span_->lower);
        x.take(scan_span_->upper);
    } else if (!previous_x_.empty) {
        x.take(previous_x_.low);
        x.take(previous_x_.high);
    }
    return x.empty ? QCPRange(0.0, 1.0) : padded(x.low, x.high, ROOM);
}

QCPRange SpectrumPlot::followedYRange() const {
    Bounds y = current_y_;
    if (!previous_y_.empty) {
        y.take(previous_y_.low);
        y.take(previous_y_.high);
    }
    return y.empty ? QCPRange(0.0, 1.0) : padded(y.low, y.high, ROOM);
}

void SpectrumPlot::mouseDoubleClickEvent(QMouseEvent* event) {
    QCustomPlot::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        resetView();
    }
}

void SpectrumPlot::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        follows_data_ = false;  // a drag pans: the user's view holds from now on
    }
    SingleYPlot::mouseMoveEvent(event);
}

void SpectrumPlot::wheelEvent(QWheelEvent* event) {
    follows_data_ = false;
    SingleYPlot::wheelEvent(event);
}

std::optional<PlotFileFormat> SpectrumPlot::formatOfPath(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const PlotFileFormat format :
         {PlotFileFormat::Png, PlotFileFormat::Svg, PlotFileFormat::Pdf}) {
        if (suffix == suffixOf(format)) {
            return format;
        }
    }
    return std::nullopt;
}

void SpectrumPlot::saveWithChooser(PlotFileFormat format) {
    QString path = choose_path_(this, format);
    if (path.isEmpty()) {
        return;
    }
    // The dialog's filter names the format; a name typed without its suffix gets it.
    if (formatOfPath(path) != format) {
        path += u'.' + suffixOf(format);
    }
    QString error;
    if (saveTo(path, format, &error)) {
        Q_EMIT saved_signal(path);
    } else {
        Q_EMIT save_failed_signal(
            QStringLiteral("Could not save the plot to %1: %2").arg(path, error));
    }
}

QByteArray SpectrumPlot::render(PlotFileFormat format, QString* error) {
    flushPoints();
    const int w = std::max(width(), 1);
    const int h = std::max(height(), 1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    switch (format) {
        case PlotFileFormat::Png:
            if (!toPixmap(w, h).save(&buffer, "PNG")) {
                *error = QStringLiteral("the image could not be encoded");
                return {};
            }
            break;
        case PlotFileFormat::Svg: {
            QSvgGenerator generator;
            generator.setOutputDevice(&buffer);
            generator.setSize(QSize(w, h));
            generator.setViewBox(QRect(0, 0, w, h));
            generator.setTitle(yAxis->label());
            QCPPainter painter;
            if (!painter.begin(&generator)) {
                *error = QStringLiteral("the drawing could not be started");
                return {};
            }
            painter.setMode(QCPPainter::pmVectorized);
            painter.setMode(QCPPainter::pmNoCaching);
            toPainter(&painter, w, h);
            painter.end();
            break;
        }
        case PlotFileFormat::Pdf: {
            QPdfWriter writer(&buffer);
            // One page the plot's size, a point per pixel, without margins.
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QSizeF(w, h), QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            writer.setTitle(yAxis->label());
            writer.setCreator(QStringLiteral("Halvorin"));
            QCPPainter painter;
            if (!painter.begin(&writer)) {
                *error = QStringLiteral("the document could not be started");
                return {};
            }
            painter.setMode(QCPPainter::pmVectorized);
            painter.setMode(QCPPainter::pmNoCaching);
            toPainter(&painter, w, h);
            painter.end();
            break;
        }
    }
    if (bytes.isEmpty()) {
        *error = QStringLiteral("nothing was drawn");
    }
    return bytes;
}

bool SpectrumPlot::saveTo(const QString& path, PlotFileFormat format, QString* error) {
    QString reason;
    QString* const why = error != nullptr ? error : &reason;
    const QFileInfo target(path);
    // A device or a pipe would take the bytes and keep nothing; a folder cannot be replaced.
    if (target.exists() && !target.isFile()) {
        *why = QStringLiteral("it is not a regular file");
        return false;
    }
    const QByteArray bytes = render(format, why);
    if (bytes.isEmpty()) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *why = file.errorString();
        return false;
    }
    return true;
}
