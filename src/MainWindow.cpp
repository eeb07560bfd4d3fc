/*
 * Builds the console's main window. createMembers makes the thread pool, the views and the
 * presenters, and layOutViews places the views. The constructor then sets the title and icon,
 * marks the instrument absent, restores the settings and makes the connections. running_ and
 * instrument_connected_ together decide, through applyControlState, which tool bars and menu
 * actions can be used. Whichever comes first, the first paint or a timer, starts the single device
 * search. Closing asks first while pool threads are active, then stops the scan, saves the
 * settings and waits for the pool before closing the child dialogs.
 */
#include "MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <utility>

#include "HalvorinVersion.h"
#include "LoggingFunctions.h"
#include "MainView.h"
#include "MeasurePresenter.h"
#include "MenuBarPresenter.h"
#include "MenuBarView.h"
#include "MonochromatorPresenter.h"
#include "PaletteTheme.h"
#include "Prompter.h"
#include "ReportPacer.h"
#include "ScanExportPresenter.h"
#include "SpectralCalPresenter.h"
#include "StatusBarView.h"
#include "TarvexWidgets/ColourTheme.h"
#include "TarvexWidgets/WidgetUtilities.h"
#include "ToolBarPresenter.h"
#include "ToolBarView.h"
#include "ZerothOrderPresenter.h"

Q_LOGGING_CATEGORY(lcMainWindow, "src.MainWindow")

namespace {
// Long after any first paint, short beside a search.
constexpr std::chrono::milliseconds unpaintedSearchDelay{500};
}  // namespace

// The factory is stored before createMembers runs, because that call hands it to the measure and
// instrument presenters.
MainWindow::MainWindow(QWidget* parent, DetectorFactory detectors)
    : QMainWindow(parent),
      detector_factory_(std::move(detectors)),
      report_pacer_(new ReportPacer(this)) {
    createMembers();
    log_message(lcMainWindow(), QStringLiteral("Initialising UI"));
    setWindowTitle(QStringLiteral("Tarvex %1 %2")
                       .arg(QCoreApplication::applicationName(), halvorinVersion().toString()));
    setWindowIcon(widget_utilities::tarvex_icon());
    menu_bar_presenter->setVersion(halvorinVersion().toString());
    layOutViews();
    // This runs before the settings are read, so the display starts greyed and the instrument
    // controls start disabled.
    setInstrumentConnected(false);
    readWindowConfig();
    connectPresenters();
    connectMeasuring();
    connectKeyboard();
    // The search's thread would compete with the first paint for the processor; it starts once
    // the window has been painted, or after a while if it is not painted at all (minimised).
    QTimer::singleShot(unpaintedSearchDelay, this, &MainWindow::startDeviceSearch);
}

MainWindow::~MainWindow() = default;

bool MainWindow::event(QEvent* event) {
    // Every paint before the search starts queues another zero-delay call; the flag in
    // startDeviceSearch turns all but the first into no-ops.
    if (event->type() == QEvent::Paint && !device_search_started_) {
        // After the whole window is drawn: its children paint after it in the same pass.
        QTimer::singleShot(0, this, &MainWindow::startDeviceSearch);
    }
    return QMainWindow::event(event);
}

void MainWindow::startDeviceSearch() {
    // std::exchange returns the old value, so only the first call sees false and goes on.
    if (std::exchange(device_search_started_, true)) {
        return;
    }
    main_tool_bar_presenter->findMonochromators();
}

void MainWindow::createMembers() {
    // The pool is created first, because the tool bar presenter and the instrument presenter take
    // its pointer.
    thread_pool = std::make_unique<QThreadPool>();
    central_view = new CentralWidget(this);
    menu_bar_view = new MenuBar(this);
    menu_bar_presenter = std::make_unique<MenuBarPresenter>(menu_bar_view);
    status_bar = new StatusBar(this);
    main_tool_bar = new MainToolBar(this);
    main_tool_bar_presenter =
        std::make_unique<MainToolBarPresenter>(main_tool_bar, thread_pool.get());
    scan_tool_bar = new ScanToolBar(this);
    scan_tool_bar_presenter = std::make_unique<ScanToolBarPresenter>(scan_tool_bar);
    measure_presenter = std::make_unique<MeasurePresenter>(scan_tool_bar, detector_factory_);
    instrument_presenter =
        std::make_unique<MonochromatorPresenter>(thread_pool.get(), nullptr, detector_factory_);
    spectral_cal_presenter = std::make_unique<SpectralCalibrationPresenter>();
    zeroth_cal_presenter = std::make_unique<ZerothCalPresenter>();
    scan_export_presenter =
        std::make_unique<ScanExportPresenter>(menu_bar_view->export_scan_action, this);
    theme_ = QStringLiteral("dark");
}

void MainWindow::layOutViews() {
    setCentralWidget(central_view);
    setMenuBar(menu_bar_view);
    setStatusBar(status_bar);
    addToolBar(Qt::TopToolBarArea, main_tool_bar);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, scan_tool_bar);
}

QSize MainWindow::sizeHint() const {
    // A first start opens at least 1000 by 380, and larger if the layout asks for more.
    return QMainWindow::sizeHint().expandedTo(QSize(1000, 380));
}

void MainWindow::toggleTheme() {
    // Any value other than "dark" flips to "dark".
    theme_ = theme_ == u"dark" ? QStringLiteral("light") : QStringLiteral("dark");
    log_message(lcMainWindow(), QStringLiteral("Changing UI theme to %1").arg(theme_));
    setTheme();
}

void MainWindow::setTheme() {
    log_message(lcMainWindow(), QStringLiteral("Setting UI stylesheet to %1").arg(theme_));
    if (theme_ == u"light") {
        apply_light_theme(*qApp);
    } else if (theme_ == u"dark") {
        apply_dark_theme(*qApp);
    } else {
        // No theme saved: keep whatever the start-up chose from the desktop's palette.
        theme_ = theme_from_palette(QApplication::palette());
    }
    log_message(lcMainWindow(), QStringLiteral("Updating icon and background colours"));
    // The presenters are updated only after theme_ is resolved, so they always receive a named
    // theme.
    menu_bar_presenter->updateTheme(theme_);
    main_tool_bar_presenter->updateTheme(theme_);
    scan_tool_bar_presenter->updateTheme();
    spectral_cal_presenter->updateTheme(theme_);
    zeroth_cal_presenter->updateTheme();
}

void MainWindow::monochromatorRunning(bool running) {
    // This is stored before applyControlState, which reads it.
    running_ = running;
    applyControlState();
    if (running) {
        status_bar->monochromatorRunning();
    } else {
        // When the instrument goes idle, the scan bar is told that its scan has finished.
        scan_tool_bar_presenter->scanFinished();
        status_bar->monochromatorIdle();
    }
}

void MainWindow::setInstrumentConnected(bool connected) {
    instrument_connected_ = connected;
    central_view->setDisconnected(!connected);
    if (!connected) {
        status_bar->monochromatorDisconnected();
    }
    applyControlState();
}

void MainWindow::applyControlState() {
    main_tool_bar->setEnabled(!running_);
    // While running, the instrument controls keep the state they had before.
    if (!running_) {
        main_tool_bar->enableInstrumentControls(instrument_connected_);
    }
    // Only the scan bar's boxes: its start/stop action stays the way to stop a running scan.
    scan_tool_bar->setEnabled(!running_);
    // Scan start follows only the connection, whether or not something is running.
    scan_tool_bar->enableScanStart(instrument_connected_);
    // The windows still open without an instrument, to look at their points; what writes to
    // the instrument does not.
    menu_bar_view->use_user_action->setEnabled(instrument_connected_);
    menu_bar_view->reset_action->setEnabled(instrument_connected_);
}

void MainWindow::wavelengthChanged(const WavelengthInfo& info) {
    central_view->updateWavelength(info.wavelength, info.colour);
    // A reading taken from the measure dialog is taken where the instrument stands.
    measure_presenter->setCurrentWavelength(info.wavelength);
    spectral_cal_presenter->newWavelength(info);
    // The zeroth-order presenter follows the position, not the wavelength.
    zeroth_cal_presenter->positionChanged(info.position);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // With no active pool threads the window closes without asking.
    const bool close =
        thread_pool->activeThreadCount() == 0 ||
        Prompter::instance().question(this, QStringLiteral("Close?"),
                                      QStringLiteral("Monochromator is still running, close "
                                                     "anyway?"));
    if (!close) {
        // Ignoring the event keeps the window open and leaves everything running.
        event->ignore();
        return;
    }
    instrument_presenter->stopWavelengthScan();
    writeWindowConfig();
    // Blocks the user-interface thread until every task in the pool has ended.
    thread_pool->waitForDone();
    menu_bar_presenter->closeChildWindows();
    spectral_cal_presenter->closeDialog();
    zeroth_cal_presenter->closeDialog();
    event->accept();
}
