#pragma once

#include <QLoggingCategory>
#include <QMainWindow>
#include <QSize>
#include <QString>
#include <memory>

#include "DetectorFactory.h"
#include "data_models.h"

class CentralWidget;
class MainToolBar;
class MainToolBarPresenter;
class MeasurePresenter;
class MenuBar;
class MenuBarPresenter;
class MonochromatorPresenter;
class QCloseEvent;
class QThreadPool;
class ReportPacer;
class ScanExportPresenter;
class ScanToolBar;
class ScanToolBarPresenter;
class SpectralCalibrationPresenter;
class SpectrumView;
class StatusBar;
class ZerothCalPresenter;

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

// The top-level window and the one place where the console is put together: it creates every
// view and presenter, connects the presenters' signals to whatever answers them (presenters
// never call each other), keeps the window settings and the theme, follows the instrument
// between busy and idle, fans each new wavelength out, and guards closing while background work
// runs.
//
// Operations connected here that may throw (instrument reads and calibration writes, the update
// check) are called through the unhandled-error handler, so that no exception unwinds through
// Qt's signal delivery: the user sees the error dialog and the console goes on.
//
// Threads: user-interface thread only. The instrument presenter's wavelength and position
// reports come from a pool thread and are delivered here queued.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds, restores the settings (which shows the window) and connects; the device search
    // starts once the window is first painted. When the menu's check-at-start is on, the update
    // check starts before the connections are made; whatever it meets is reported in the status
    // bar and the log. Scans that measure, and readings from the Measure dialog, get their
    // detector from `detectors`.
    explicit MainWindow(QWidget* parent = nullptr,
                        DetectorFactory detectors = defaultDetectorFactory());
    ~MainWindow() override;

    // The size a first start opens with: enough for both tool bars in full.
    [[nodiscard]] QSize sizeHint() const override;

    [[nodiscard]] QThreadPool* threadPool() const { return thread_pool.get(); }
    [[nodiscard]] CentralWidget* centralView() const { return central_view; }
    [[nodiscard]] MenuBar* menuBarView() const { return menu_bar_view; }
    [[nodiscard]] MenuBarPresenter* menuBarPresenter() const { return menu_bar_presenter.get(); }
    [[nodiscard]] StatusBar* statusBarView() const { return status_bar; }
    [[nodiscard]] MainToolBar* mainToolBar() const { return main_tool_bar; }
    [[nodiscard]] MainToolBarPresenter* mainToolBarPresenter() const {
        return main_tool_bar_presenter.get();
    }
    [[nodiscard]] ScanToolBar* scanToolBar() const { return scan_tool_bar; }
    [[nodiscard]] ScanToolBarPresenter* scanToolBarPresenter() const {
        return scan_tool_bar_presenter.get();
    }
    [[nodiscard]] MeasurePresenter* measurePresenter() const { return measure_presenter.get(); }
    // The live spectrum; null until a detector is first chosen.
    [[nodiscard]] SpectrumView* spectrumView() const { return spectrum_view; }
    [[nodiscard]] MonochromatorPresenter* instrumentPresenter() const {
        return instrument_presenter.get();
    }
    [[nodiscard]] SpectralCalibrationPresenter* spectralCalPresenter() const {
        return spectral_cal_presenter.get();
    }
    [[nodiscard]] ZerothCalPresenter* zerothCalPresenter() const {
        return zeroth_cal_presenter.get();
    }
    [[nodiscard]] ScanExportPresenter* scanExportPresenter() const {
        return scan_export_presenter.get();
    }
    // "light" or "dark".
    [[nodiscard]] const QString& theme() const { return theme_; }
    // An instrument is selected and was read; false from the start, after a search began,
    // after a failed connection and once the instrument is lost, until it is read again.
    [[nodiscard]] bool instrumentConnected() const { return instrument_connected_; }

public Q_SLOTS:
    // Group "src.MainWindow" and the groups of the presenters that keep settings.
    void writeWindowConfig();
    void readWindowConfig();
    void toggleTheme();
    void setTheme();
    // Asks the web server for the latest version, waiting at most the fetch's bound, and shows
    // the outcome in the status bar; every failure of the fetch or of the file, the server
    // unreachable included, shows as "Error checking for updates" with its report in the log.
    void checkForUpdates();
    void monochromatorRunning(bool running);
    void wavelengthChanged(const WavelengthInfo& info);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Sees the first paint, after which the device search starts.
    bool event(QEvent* event) override;

private:
    void createMembers();
    void layOutViews();
    void connectPresenters();
    // The detector, the scans that read it and the live spectrum (MainWindowSpectrum.cpp).
    void connectMeasuring();
    // Shows the spectrum beside the display while a detector is chosen, building it the first
    // time; hides it for None.
    void detectorChosen(const DetectorSetting& setting);
    // Shortcuts and the Tab order of the tool bars (MainWindowKeyboard.cpp).
    void connectKeyboard();
    // The start-up's check runs in the background and reports like checkForUpdates when it
    // ends: a slow or unreachable server must not hold up the console.
    void checkForUpdatesAtStart();
    void reportUpdateFinding(const QByteArray& body);
    // Connects the instrument chosen in the tool bar (its device details), or lets it go for an
    // empty address. A connection read that fails for want of a line or for a reply that does
    // not read is a warning, shown once for as long as the same failure repeats; the instrument
    // service watches for a lost instrument until it is read. Any other failure goes to the
    // unhandled-error handler.
    void selectInstrument(const QString& address);
    // Greys the display and disables what needs an instrument, or gives them back.
    void setInstrumentConnected(bool connected);
    // Enables each control as the instrument's presence and the running command allow.
    void applyControlState();
    // The start's device search, once.
    void startDeviceSearch();

    // In the order of creation; destroyed the other way round, the pool last, so that no
    // presenter outlives the work it started and the pool is waited for once everything that
    // uses it is gone.
    const DetectorFactory detector_factory_;
    std::unique_ptr<QThreadPool> thread_pool;
    CentralWidget* central_view = nullptr;  // owned by the window
    MenuBar* menu_bar_view = nullptr;       // owned by its presenter
    std::unique_ptr<MenuBarPresenter> menu_bar_presenter;
    StatusBar* status_bar = nullptr;       // owned by the window
    MainToolBar* main_tool_bar = nullptr;  // owned by its presenter
    std::unique_ptr<MainToolBarPresenter> main_tool_bar_presenter;
    ScanToolBar* scan_tool_bar = nullptr;  // owned by its presenter
    std::unique_ptr<ScanToolBarPresenter> scan_tool_bar_presenter;
    std::unique_ptr<MeasurePresenter> measure_presenter;
    std::unique_ptr<MonochromatorPresenter> instrument_presenter;
    std::unique_ptr<SpectralCalibrationPresenter> spectral_cal_presenter;
    std::unique_ptr<ZerothCalPresenter> zeroth_cal_presenter;
    std::unique_ptr<ScanExportPresenter> scan_export_presenter;
    SpectrumView* spectrum_view = nullptr;  // owned by the central view, once built
    QString theme_;
    bool running_ = false;
    bool instrument_connected_ = false;
    // The last scan's ending as the status bar was given it, taken away when another scan
    // starts unless something else has been said since.
    QString shown_scan_ending_;
    // The instrument's wavelength and scan steps, at most once a frame; a child of this window.
    ReportPacer* const report_pacer_;
    bool device_search_started_ = false;
    // The message of the last failed connection, until one succeeds: a watch that finds an
    // instrument it cannot read tries again every interval, and says so once.
    QString last_connection_failure_;
};
