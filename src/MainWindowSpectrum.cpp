// The main window's measuring: the detector chosen on the scan tool bar, and the live spectrum
// its scans draw beside the wavelength display.
#include <QDir>

#include "MainView.h"
#include "MainWindow.h"
#include "MeasurePresenter.h"
#include "MonochromatorPresenter.h"
#include "SpectrumView.h"
#include "StatusBarView.h"
#include "TarvexPlotWidgets/SpectrumPlot.h"
#include "ToolBarPresenter.h"

void MainWindow::connectMeasuring() {
    MeasurePresenter* const measure = measure_presenter.get();
    MonochromatorPresenter* const instrument = instrument_presenter.get();

    connect(measure, &MeasurePresenter::detector_signal, this, &MainWindow::detectorChosen);
    connect(measure, &MeasurePresenter::detector_signal, instrument,
            &MonochromatorPresenter::setDetector);
    // As the settings left it.
    detectorChosen(measure->setting());
    instrument->setDetector(measure->setting());
    connect(instrument, &MonochromatorPresenter::scan_refused_signal, scan_tool_bar_presenter.get(),
            &ScanToolBarPresenter::scanFinished);

    // Each measured scan starts empty over the last one, which stays behind, faint.
    connect(instrument, &MonochromatorPresenter::measured_scan_signal, this,
            [this](const WavelengthScan& scan, const QString& signal_name, const QString& unit) {
                detectorChosen(measure_presenter->setting());
                if (spectrum_view == nullptr) {
                    return;  // the choice went back to None while the scan was asked for
                }
                SpectrumPlot* plot = spectrum_view->plot;
                plot->setSignal(signal_name, unit);
                plot->startScan(scan.start, scan.end);
            });
    // An attribute's own label and unit are known once it has been read.
    connect(instrument, &MonochromatorPresenter::scan_record_signal, this,
            [this](const ScanRecord& record) {
                if (spectrum_view == nullptr || record.detector.isNone()) {
                    return;
                }
                if (!record.detector.signal_name.isEmpty()) {
                    spectrum_view->plot->setSignal(record.detector.signal_name,
                                                   record.detector.unit);
                }
                spectrum_view->plot->finishScan();
            });
}

void MainWindow::detectorChosen(const DetectorSetting& setting) {
    if (setting.isNone()) {
        central_view->showSpectrum(false);
        return;
    }
    if (spectrum_view == nullptr) {
        spectrum_view = new SpectrumView;
        central_view->setSpectrum(spectrum_view);
        SpectrumPlot* plot = spectrum_view->plot;
        plot->setSignal(setting.signal_name, setting.unit);
        connect(plot, &SpectrumPlot::saved_signal, status_bar, [this](const QString& path) {
            status_bar->showMessage(
                QStringLiteral("Plot saved to %1").arg(QDir::toNativeSeparators(path)));
        });
        connect(plot, &SpectrumPlot::save_failed_signal, central_view,
                &CentralWidget::showWarningDialog);
        // Made only with a plot to draw on: a scan without a detector sends its steps nowhere.
        connect(instrument_presenter.get(), &MonochromatorPresenter::scan_point_signal, plot,
                [plot](const ScanPoint& point) {
                    if (point.signal) {
                        plot->addPoint(point.wavelength, *point.signal);
                    }
                });
    }
    central_view->showSpectrum(true);
}
