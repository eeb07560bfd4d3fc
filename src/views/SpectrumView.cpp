#include "SpectrumView.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QVBoxLayout>

#include "TarvexPlotWidgets/SpectrumPlot.h"

namespace {

// A blue that reads on each theme's plot background as a line two pixels wide.
QColor traceColour(bool dark) {
    return dark ? QColor(0x6e, 0xc6, 0xff) : QColor(0x15, 0x65, 0xc0);
}

}  // namespace

SpectrumView::SpectrumView(QWidget* parent) : QWidget(parent), plot(new SpectrumPlot(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plot);
    // Its tick values, labels and a readable data area: less than this squeezes the numbers.
    plot->setMinimumSize(320, 220);
    plot->setToolTip(QStringLiteral(
        "Wheel: zoom. Drag: pan. Double click: show all. Right click: save the plot."));
    updateColours();
}

void SpectrumView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange ||
        event->type() == QEvent::PaletteChange) {
        updateColours();
    }
}

void SpectrumView::updateColours() {
    // As the calibration plot: the window's own shades, so the plot sits in it on both themes.
    const QPalette palette = QApplication::palette();
    const bool dark = palette.color(QPalette::WindowText).lightness() >
                      palette.color(QPalette::Window).lightness();
    const QColor foreground = palette.color(dark ? QPalette::BrightText : QPalette::Shadow);
    const QColor background = palette.color(dark ? QPalette::Dark : QPalette::Light);
    plot->setColours(foreground, background, traceColour(dark));
}
