// The main window's connections: each presenter's signals to whatever answers them.
#include <QApplication>
#include <QComboBox>
#include <QDir>

#include <utility>

#include "InstrumentService.h"
#include "LoggingFunctions.h"
#include "MainView.h"
#include "MainWindow.h"
#include "MenuBarPresenter.h"
#include "MonochromatorPresenter.h"
#include "ReportPacer.h"
#include "ScanExportPresenter.h"
#include "SpectralCalPresenter.h"
#include "StatusBarView.h"
#include "ToolBarPresenter.h"
#include "UnhandledErrors.h"
#include "ZerothOrderPresenter.h"

using unhandled_errors::guard;

// Every operation of the instrument presenter may fail on the calling thread (a connection
// read, a calibration write): those are called through guard(), which hands the failure to the
// unhandled-error handler before it can unwind through the signal that called them. The update
// check reports its own failures in the status bar; it is guarded all the same, so that a fault
// of ours there cannot unwind through the menu.
void MainWindow::connectPresenters() {
    MonochromatorPresenter* const instrument = instrument_presenter.get();
    MainToolBarPresenter* const main_bar = main_tool_bar_presenter.get();
    MenuBarPresenter* const menu = menu_bar_presenter.get();
    ScanToolBarPresenter* const scan_bar = scan_tool_bar_presenter.get();
    SpectralCalibrationPresenter* const spectral = spectral_cal_presenter.get();
    ZerothCalPresenter* const zeroth = zeroth_cal_presenter.get();

    // The instrument's reports, which a scan makes at every step, reach this thread at most once
    // a frame. Made first: whatever the instrument says besides lets the reports made before it
    // through before anyone answers it.
    connect(
        instrument, &MonochromatorPresenter::wavelength_signal, report_pacer_,
        [pacer = report_pacer_](const WavelengthInfo& info) { pacer->reportWavelength(info); },
        Qt::DirectConnection);
    connect(
        instrument, &MonochromatorPresenter::scan_progress_signal, report_pacer_,
        [pacer = report_pacer_](long long step, long long count) {
            pacer->reportProgress(step, count);
        },
        Qt::DirectConnection);
    connect(instrument, &MonochromatorPresenter::running_signal, report_pacer_,
            &ReportPacer::flush);
    connect(instrument, &MonochromatorPresenter::output_signal, report_pacer_, &ReportPacer::flush);
    connect(instrument, &MonochromatorPresenter::position_signal, report_pacer_,
            &ReportPacer::flush);
    connect(instrument, &MonochromatorPresenter::reset_signal, report_pacer_, &ReportPacer::flush);
    connect(instrument, &MonochromatorPresenter::scan_record_signal, report_pacer_,
            &ReportPacer::flush);
    connect(instrument, &MonochromatorPresenter::warning_signal, report_pacer_,
            &ReportPacer::flush);
    connect(instrument, &MonochromatorPresenter::error_signal, report_pacer_, &ReportPacer::flush);
    connect(instrument, &MonochromatorPresenter::connection_lost_signal, report_pacer_,
            &ReportPacer::flush);
    connect(instrument, &MonochromatorPresenter::disconnected_signal, report_pacer_,
            &ReportPacer::flush);

    // The main tool bar. The instrument service follows the instrument read from then on, so
    // that an unplugging is seen while nobody talks to it, and watches for one it lost.
    connect(main_bar, &MainToolBarPresenter::address_signal, instrument,
            [this](const QString& address) { selectInstrument(address); });
    connect(main_bar, &MainToolBarPresenter::message_signal, status_bar,
            [this](const QString& message) { status_bar->showMessage(message); });
    // The switch shows what the output is, not what was asked for: it turns once the
    // instrument got there (output_signal below), and turns back when it did not.
    connect(main_bar, &MainToolBarPresenter::power_signal, instrument,
            [instrument, main_bar](bool enable) {
                main_bar->setPowerShown(!enable);
                guard([&] { instrument->toggleMonochromator(enable); });
            });
    connect(main_bar, &MainToolBarPresenter::warning_signal, central_view,
            &CentralWidget::showWarningDialog);
    connect(main_bar, &MainToolBarPresenter::wavelength_signal, instrument,
            [instrument](const Number& wavelength) {
                guard([&] { instrument->wavelengthClicked(wavelength); });
            });

    // The menu bar.
    connect(menu, &MenuBarPresenter::exit_signal, qApp, &QApplication::closeAllWindows);
    connect(menu, &MenuBarPresenter::reset_cal_signal, instrument,
            [instrument] { guard([&] { instrument->resetAllCalibration(); }); });
    connect(menu, &MenuBarPresenter::spectral_cal_signal, spectral,
            &SpectralCalibrationPresenter::openDialog);
    connect(menu, &MenuBarPresenter::theme_signal, this, &MainWindow::toggleTheme);
    connect(menu, &MenuBarPresenter::update_signal, this,
            [this] { guard([this] { checkForUpdates(); }); });
    connect(menu, &MenuBarPresenter::user_cal_signal, instrument,
            [instrument](bool use) { guard([&] { instrument->useUserCalibration(use); }); });
    connect(menu, &MenuBarPresenter::zero_cal_signal, zeroth, &ZerothCalPresenter::openDialog);
    connect(menu, &MenuBarPresenter::search_signal, main_bar,
            &MainToolBarPresenter::findMonochromators);
    connect(menu, &MenuBarPresenter::show_energy_signal, central_view,
            &CentralWidget::setEnergyShown);
    central_view->setEnergyShown(menu->showEnergy());  // as the settings left it

    // The instrument.
    connect(instrument, &MonochromatorPresenter::spec_cal_fin_signal, spectral,
            &SpectralCalibrationPresenter::calibrationSaved);
    connect(instrument, &MonochromatorPresenter::zero_cal_fin_signal, zeroth,
            &ZerothCalPresenter::calibrationSaved);
    connect(instrument, &MonochromatorPresenter::disconnected_signal, this,
            [this] { setInstrumentConnected(false); });
    connect(instrument, &MonochromatorPresenter::output_signal, main_bar,
            &MainToolBarPresenter::setPowerShown);
    connect(instrument, &MonochromatorPresenter::error_signal, central_view,
            [this](const QString& kind, const QString& message, const QString& report) {
                central_view->showErrorDialog(kind, message, report);
            });
    connect(instrument, &MonochromatorPresenter::position_signal, zeroth,
            [zeroth](long long position) { zeroth->positionChanged(position); });
    connect(instrument, &MonochromatorPresenter::reset_signal, central_view,
            &CentralWidget::resetWavelength);
    connect(instrument, &MonochromatorPresenter::running_signal, this,
            &MainWindow::monochromatorRunning);
    connect(instrument, &MonochromatorPresenter::user_cal_signal, menu,
            &MenuBarPresenter::setUserCalibration);
    connect(instrument, &MonochromatorPresenter::warning_signal, central_view,
            &CentralWidget::showWarningDialog);
    connect(report_pacer_, &ReportPacer::wavelength_signal, this, &MainWindow::wavelengthChanged);
    // A running scan's progress in the status bar, gone when the instrument is idle again; its
    // record to the File menu's export.
    connect(report_pacer_, &ReportPacer::progress_signal, status_bar, &StatusBar::showScanProgress);
    connect(instrument, &MonochromatorPresenter::running_signal, status_bar, [this](bool running) {
        if (!running) {
            status_bar->clearScanProgress();
        }
    });
    connect(instrument, &MonochromatorPresenter::scan_record_signal, scan_export_presenter.get(),
            &ScanExportPresenter::setScanRecord);
    // Where the scan ended, which stays once the progress has gone.
    connect(instrument, &MonochromatorPresenter::scan_record_signal, status_bar,
            [this](const ScanRecord& record) {
                shown_scan_ending_ = record.endSummary();
                status_bar->showMessage(shown_scan_ending_);
            });
    connect(scan_export_presenter.get(), &ScanExportPresenter::exported_signal, status_bar,
            [this](const QString& path) {
                status_bar->showMessage(
                    QStringLiteral("Scan exported to %1").arg(QDir::toNativeSeparators(path)));
            });

    // The lost instrument: the service watches for it and decides when it is gone; what it
    // finds is selected again through the tool bar, which reads it and never moves it.
    connect(instrument, &MonochromatorPresenter::connection_lost_signal, this,
            [this] { setInstrumentConnected(false); });
    // Gone while idle: said in the status bar, without a box, since nothing failed.
    connect(instrument->service(), &InstrumentService::gone_signal, status_bar,
            [this](const TarvexDeviceFinder::TarvexDeviceDetails& device) {
                setInstrumentConnected(false);
                status_bar->showMessage(
                    QStringLiteral("%1 is gone; it is selected again when it comes back")
                        .arg(MainToolBarPresenter::deviceText(device.address(), device)));
            });
    connect(instrument->service(), &InstrumentService::found_signal, main_bar,
            [this, main_bar](const QString& address,
                             const TarvexDeviceFinder::TarvexDeviceDetails& device) {
                main_bar->selectDevice(address, device);
                // A read that failed has started the watch over and said so.
                if (instrument_connected_) {
                    status_bar->showMessage(
                        QStringLiteral("Reconnected to %1")
                            .arg(MainToolBarPresenter::deviceText(address, device)));
                }
            });

    // The scan tool bar.
    connect(scan_bar, &ScanToolBarPresenter::scan_signal, instrument,
            [this, instrument](const WavelengthScan& scan) {
                // Beside a new scan's progress the last one's ending would read as this one's;
                // a note the tool bar gave about this scan just before stays.
                if (!shown_scan_ending_.isEmpty() &&
                    status_bar->currentMessage() == shown_scan_ending_) {
                    status_bar->clearMessage();
                }
                guard([&] { instrument->startWavelengthScan(scan); });
            });
    connect(scan_bar, &ScanToolBarPresenter::message_signal, status_bar,
            [this](const QString& message) { status_bar->showMessage(message); });
    connect(scan_bar, &ScanToolBarPresenter::stop_signal, instrument,
            [instrument] { guard([&] { instrument->stopWavelengthScan(); }); });

    // The spectral calibration window.
    connect(spectral, &SpectralCalibrationPresenter::wavelength_signal, instrument,
            [instrument](double wavelength) {
                guard([&] { instrument->wavelengthClicked(Number(wavelength)); });
            });
    connect(spectral, &SpectralCalibrationPresenter::reset_cal_signal, instrument,
            [instrument] { guard([&] { instrument->resetSpectralCalibration(); }); });
    connect(spectral, &SpectralCalibrationPresenter::save_cal_signal, instrument,
            [instrument](const CalibrationEquation& equation) {
                guard([&] { instrument->setSpectralCalibration(equation); });
            });
    // Its points belong to one instrument; after a save it offers the user calibration while
    // the factory one is in use.
    connect(main_bar, &MainToolBarPresenter::address_signal, spectral,
            &SpectralCalibrationPresenter::instrumentSelected);
    connect(instrument, &MonochromatorPresenter::user_cal_signal, spectral,
            &SpectralCalibrationPresenter::setUserCalibration);
    connect(spectral, &SpectralCalibrationPresenter::use_user_cal_signal, instrument,
            [instrument](bool use) { guard([&] { instrument->useUserCalibration(use); }); });

    // The zeroth-order calibration window.
    connect(zeroth, &ZerothCalPresenter::goto_signal, instrument, [instrument](long long position) {
        guard([&] { instrument->goToPosition(position); });
    });
    connect(zeroth, &ZerothCalPresenter::move_signal, instrument, [instrument](long long steps) {
        guard([&] { instrument->moveMonochromator(steps); });
    });
    connect(zeroth, &ZerothCalPresenter::reset_signal, instrument,
            [instrument] { guard([&] { instrument->resetZeroOrderCalibration(); }); });
    connect(zeroth, &ZerothCalPresenter::save_signal, instrument,
            [instrument] { guard([&] { instrument->setZeroOrderCalibration(); }); });
    // A go-to that brought no position gives the entry back once the instrument is idle.
    connect(instrument, &MonochromatorPresenter::running_signal, zeroth,
            &ZerothCalPresenter::instrumentRunning);
    connect(zeroth, &ZerothCalPresenter::zero_order_signal, instrument, [instrument] {
        // The zeroth order is asked for with the whole number 0.
        guard([&] { instrument->wavelengthClicked(Number(0LL)); });
    });
}

void MainWindow::selectInstrument(const QString& address) {
    MonochromatorPresenter* const instrument = instrument_presenter.get();
    const std::optional<TarvexDeviceFinder::TarvexDeviceDetails> device =
        address.isEmpty() ? std::nullopt : main_tool_bar_presenter->selectedDevice();
    if (!device) {
        guard([&] { instrument->setMonochromator(std::nullopt); });
        return;
    }
    // Unknown rather than disconnected while it is read; the reads fill the display in.
    central_view->setDisconnected(false);
    QString failure;
    const bool read = guard([&] {
        try {
            instrument->setMonochromator(device);
        } catch (const ConnectionError& e) {
            failure = e.message();  // the presenter has reported the loss; the service watches
        } catch (const ValueError& e) {
            failure = e.message();
        }
    });
    if (read && failure.isEmpty()) {
        last_connection_failure_.clear();
        setInstrumentConnected(true);
        return;
    }
    setInstrumentConnected(false);
    if (!read) {
        return;  // the handler has shown it
    }
    log_message(lcMainWindow(), QStringLiteral("Connecting failed: %1").arg(failure));
    // The lost instrument came back but does not read yet (still starting up, say): the
    // service's watch goes on and finds it again at the next look, said once.
    if (failure != std::exchange(last_connection_failure_, failure)) {
        central_view->showWarningDialog(failure);
    } else {
        status_bar->showMessage(QStringLiteral("Could not read %1; trying again").arg(address));
    }
}
