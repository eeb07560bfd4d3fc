// halvorin-screenshots: the console window as a user sees it, for README.md and the software
// centre. It starts the real program offscreen (start-up, splash, main window) against the
// simulated instrument, with its own settings store and log file, lets the device search find
// and connect the instrument, types a wavelength into the main tool bar as a user would, and
// grabs the window; once with the light theme saved, once with the dark one.
//
//   halvorin-screenshots [--output DIR] [--size WIDTHxHEIGHT|minimum|maximised]
//                        [--wavelength NM | --measured-scan START:END:STEP [--rerun-to NM]]
//                        [--prefix PREFIX] [--about]
//
// writes DIR/PREFIX-light.png and DIR/PREFIX-dark.png (PREFIX "console" unless given; not
// --name, which the X11 platform takes for itself) and exits 0,
// or says what it could not do and exits 1. "minimum" is the narrowest and lowest the window
// lets itself be made, "maximised" the whole screen. --measured-scan grabs a scan instead of a
// set wavelength: the simulated calibration lamp as the detector, the range and step in the scan
// tool bar, the scan started there and grabbed once it has ended; with --rerun-to, started
// again and grabbed while the second run draws over the first.

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLockFile>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

#include "AboutView.h"
#include "InstrumentSimulator.h"
#include "LoggingFunctions.h"
#include "MainView.h"
#include "MainWindow.h"
#include "MenuBarPresenter.h"
#include "SafeFileWriter.h"
#include "Startup.h"
#include "StatusBarView.h"
#include "TarvexPlotWidgets/SpectrumPlot.h"
#include "ToolBarView.h"
#include "UnhandledErrors.h"

namespace {

struct Failure {
    QString message;
};

// Runs the event loop until `done` holds; a console that never gets there is a failure.
void waitFor(const std::function<bool()>& done, const QString& what, int timeout_ms = 30000) {
    const QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            throw Failure{QStringLiteral("timed out waiting for %1").arg(what)};
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

bool idle(const MainWindow& window) {
    return window.statusBarView()->status_value->text() == u"Idle" &&
           window.threadPool()->activeThreadCount() == 0;
}

// A scan measured on the simulated lamp; its pause is 0, so the points come as fast as the
// grating moves and the lamp answers.
struct MeasuredScan {
    double start_nm = 0.0;
    double end_nm = 0.0;
    double step_nm = 0.0;
    // Where a second run of the same scan is grabbed, drawing over the first one, which the plot
    // keeps faint behind it; none: the first run is grabbed once it has ended.
    std::optional<double> rerun_to_nm;
};

// The lamp as the scan tool bar's detector, and the scan's range, saved as a user who set them
// would have them, so that the console starts with them.
void saveMeasuredScan(const MeasuredScan& scan) {
    // The detector command runs through /bin/sh: the program's path in single quotes.
    QString program = QStringLiteral(HALVORIN_SIM);
    program.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    QSettings settings;
    settings.beginGroup(QStringLiteral("src.presenters.ToolBarPresenter"));
    settings.setValue(QStringLiteral("start_wave"), scan.start_nm);
    settings.setValue(QStringLiteral("end_wave"), scan.end_nm);
    settings.setValue(QStringLiteral("step_wave"), scan.step_nm);
    settings.setValue(QStringLiteral("delay"), 0.0);
    settings.setValue(QStringLiteral("measure_kind"), QStringLiteral("command"));
    settings.setValue(QStringLiteral("measure_command"), QStringLiteral("'%1' lamp").arg(program));
    settings.setValue(QStringLiteral("measure_signal"), QStringLiteral("Lamp signal"));
    settings.setValue(QStringLiteral("measure_unit"), QStringLiteral("a.u."));
    settings.setValue(QStringLiteral("measure_timeout_s"), 5.0);
}

// Starts the scan from its tool bar, as a click would.
void startScan(MainWindow& window) {
    QAction* const action = window.scanToolBar()->scan_action;
    action->trigger();
    if (!action->isChecked()) {
        throw Failure{QStringLiteral("the scan did not start")};
    }
}

// Waits for the scan to have ended whole: a picture of a scan that failed on the way would show
// a spectrum cut short.
void waitForScanEnd(MainWindow& window) {
    QAction* const action = window.scanToolBar()->scan_action;
    waitFor([&] { return !action->isChecked() && idle(window); }, QStringLiteral("the scan"),
            600000);
    const QString ending = window.statusBar()->currentMessage();
    if (!ending.startsWith(QStringLiteral("Scan completed"))) {
        throw Failure{QStringLiteral("the scan did not complete: \"%1\"").arg(ending)};
    }
}

// The run that is grabbed: the scan whole, or its second run part of the way, the first behind.
void runScan(MainWindow& window, const MeasuredScan& scan) {
    startScan(window);
    waitForScanEnd(window);
    if (!scan.rerun_to_nm) {
        return;
    }
    auto* const plot = window.findChild<SpectrumPlot*>();
    if (plot == nullptr) {
        throw Failure{QStringLiteral("the measured scan drew no spectrum")};
    }
    startScan(window);
    QAction* const action = window.scanToolBar()->scan_action;
    // The points arrive in wavelength order; the last one drawn is how far the rerun has come.
    const QCPGraph* const drawn = plot->currentScan();
    waitFor(
        [&] {
            if (!action->isChecked()) {
                throw Failure{QStringLiteral("the second scan ended before %1 nm: \"%2\"")
                                  .arg(*scan.rerun_to_nm)
                                  .arg(window.statusBar()->currentMessage())};
            }
            const int count = drawn->dataCount();
            return count > 0 && drawn->dataMainKey(count - 1) >= *scan.rerun_to_nm;
        },
        QStringLiteral("the second scan to reach %1 nm").arg(*scan.rerun_to_nm), 600000);
    plot->flushPoints();
}

// Stops a scan left running for its picture, and waits for the console to be idle again.
void stopScan(MainWindow& window) {
    QAction* const action = window.scanToolBar()->scan_action;
    if (action->isChecked()) {
        action->trigger();
    }
    waitFor([&] { return !action->isChecked() && idle(window); },
            QStringLiteral("the scan to stop"));
}

void typeWavelength(MainWindow& window, double wavelength) {
    WavelengthSpinBox* box = window.mainToolBar()->wavelength_spinbox;
    window.activateWindow();
    // Without a window manager (a bare X server) nothing activates the window, and a box in an
    // inactive window has no focus for the Return to act on.
    QApplication::setActiveWindow(&window);
    box->setFocus(Qt::MouseFocusReason);
    QLineEdit* edit = box->findChild<QLineEdit*>();
    edit->selectAll();
    edit->insert(QString::number(wavelength, 'f', 1));
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box, &key);
    }
}

// A window size, or one of the two sizes the window finds for itself.
struct Shape {
    QSize size;  // empty for the two below
    bool minimum = false;
    bool maximised = false;
    bool about = false;  // the About window too, as PREFIX-about-THEME.png
};

void save(QWidget& window, const QDir& output, const QString& name, const QString& theme) {
    QCoreApplication::processEvents();
    const QString path = output.filePath(QStringLiteral("%1-%2.png").arg(name, theme));
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !window.grab().save(&buffer, "PNG")) {
        throw Failure{QStringLiteral("cannot make the picture for %1").arg(path)};
    }
    const QString reason = SafeFileWriter::write(path, png);
    if (!reason.isEmpty()) {
        throw Failure{QStringLiteral("cannot write %1: %2").arg(path, reason)};
    }
    QTextStream(stdout) << path << '\n';
}

// One start of the console in `theme`, as a user with that theme saved meets it: connected to
// the instrument, the wavelength typed in, then grabbed.
void shoot(QApplication& application, const QString& theme, const Shape& shape, double wavelength,
           const std::optional<MeasuredScan>& scan, const QString& link, const QDir& output,
           const QString& name) {
    QSettings().setValue(QStringLiteral("src.MainWindow/theme"), theme);
    if (scan) {
        saveMeasuredScan(*scan);
    }
    std::unique_ptr<QMainWindow> started =
        startup::startUp(application, [] { return std::make_unique<MainWindow>(); });
    auto* window = qobject_cast<MainWindow*>(started.get());
    if (window == nullptr) {
        throw Failure{QStringLiteral("the console did not start")};
    }
    if (shape.maximised) {
        // Without a window manager (Xvfb, offscreen) maximising is the screen's free area.
        window->setGeometry(window->screen()->availableGeometry());
        window->showMaximized();
    } else if (shape.minimum) {
        window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
    } else {
        window->resize(shape.size);
    }
    waitFor([&] { return idle(*window); }, QStringLiteral("the simulated instrument"));
    // Real instruments are listed before the simulated one and the first is connected: never
    // move one of them for a picture.
    if (!window->mainToolBar()->address_box->currentText().contains(link)) {
        throw Failure{QStringLiteral("the console connected \"%1\", not the simulated instrument; "
                                     "unplug the monochromators attached")
                          .arg(window->mainToolBar()->address_box->currentText())};
    }
    if (scan) {
        runScan(*window, *scan);
    } else {
        typeWavelength(*window, wavelength);
        const QString shown = QString::number(wavelength, 'f', 1);
        waitFor(
            [&] {
                return window->centralView()->wavelength_label->text() == shown && idle(*window);
            },
            QStringLiteral("the wavelength %1 nm").arg(shown));
    }
    if (!shape.size.isEmpty() && window->size() != shape.size) {
        throw Failure{QStringLiteral("the window is %1 x %2, not the %3 x %4 asked for")
                          .arg(window->width())
                          .arg(window->height())
                          .arg(shape.size.width())
                          .arg(shape.size.height())};
    }
    save(*window, output, name, theme);
    if (scan) {
        stopScan(*window);
    }
    if (shape.about) {
        window->menuBarPresenter()->showAbout();
        AboutDialog* about = window->menuBarPresenter()->aboutWindow();
        waitFor([&] { return about->isVisible(); }, QStringLiteral("the About window"));
        save(*about, output, name + QStringLiteral("-about"), theme);
        about->close();
    }
    window->threadPool()->waitForDone();
}

Shape parseShape(const QString& text) {
    if (text == u"minimum") {
        return {.size = {}, .minimum = true};
    }
    if (text == u"maximised") {
        return {.size = {}, .maximised = true};
    }
    const QStringList parts = text.split(QLatin1Char('x'));
    bool width_ok = false;
    bool height_ok = false;
    const QSize size(parts.value(0).toInt(&width_ok), parts.value(1).toInt(&height_ok));
    if (parts.size() != 2 || !width_ok || !height_ok || size.isEmpty()) {
        throw Failure{QStringLiteral("--size expects WIDTHxHEIGHT, minimum or maximised, not '%1'")
                          .arg(text)};
    }
    return {.size = size};
}

std::optional<MeasuredScan> parseMeasuredScan(const QString& text, const QString& rerun_to) {
    if (text.isEmpty()) {
        if (!rerun_to.isEmpty()) {
            throw Failure{QStringLiteral("--rerun-to is for a --measured-scan")};
        }
        return std::nullopt;
    }
    const QStringList parts = text.split(QLatin1Char(':'));
    bool ok[3] = {false, false, false};
    MeasuredScan scan{parts.value(0).toDouble(&ok[0]), parts.value(1).toDouble(&ok[1]),
                      parts.value(2).toDouble(&ok[2]), std::nullopt};
    if (parts.size() != 3 || !ok[0] || !ok[1] || !ok[2] || scan.step_nm <= 0.0 ||
        scan.end_nm <= scan.start_nm) {
        throw Failure{QStringLiteral("--measured-scan expects START:END:STEP in nm, the end above "
                                     "the start and the step above 0, not '%1'")
                          .arg(text)};
    }
    if (!rerun_to.isEmpty()) {
        bool rerun_ok = false;
        scan.rerun_to_nm = rerun_to.toDouble(&rerun_ok);
        // A point the rerun never reaches would leave it waiting; one at its start, nothing
        // drawn over the first run.
        if (!rerun_ok || *scan.rerun_to_nm <= scan.start_nm || *scan.rerun_to_nm > scan.end_nm) {
            throw Failure{QStringLiteral("--rerun-to expects a wavelength in nm above the scan's "
                                         "start and up to its end, not '%1'")
                              .arg(rerun_to)};
        }
    }
    return scan;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Everything the program would keep goes to a folder of this run: the log file (into the
    // temporary folder the program asks for) and the settings store.
    const QString temp_folder = QDir::tempPath();
    const QTemporaryDir home;
    if (!home.isValid()) {
        QTextStream(stderr) << "halvorin-screenshots: cannot make a temporary folder\n";
        return 1;
    }
    qputenv("TMPDIR", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    startup::prepareProcess();
    HalvorinApplication application(argc, argv);
    // The identity the start-up gives the program, here already for the theme written before it.
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvex"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvorin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Grabs the console window in both themes."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("output"), QStringLiteral("Folder to write to."),
                      QStringLiteral("DIR"), QStringLiteral(".")});
    parser.addOption({QStringLiteral("size"),
                      QStringLiteral("Window size in pixels, or minimum, or maximised."),
                      QStringLiteral("WIDTHxHEIGHT"), QStringLiteral("1000x380")});
    parser.addOption({QStringLiteral("about"),
                      QStringLiteral("Grab the About window too, as PREFIX-about-THEME.png.")});
    parser.addOption({QStringLiteral("prefix"), QStringLiteral("Start of the file names."),
                      QStringLiteral("PREFIX"), QStringLiteral("console")});
    parser.addOption({QStringLiteral("wavelength"), QStringLiteral("Wavelength to set in nm."),
                      QStringLiteral("NM"), QStringLiteral("550")});
    parser.addOption(
        {QStringLiteral("measured-scan"),
         QStringLiteral("Instead of setting a wavelength, scan from START to END nm in steps of "
                        "STEP nm with the simulated calibration lamp as the detector."),
         QStringLiteral("START:END:STEP")});
    parser.addOption(
        {QStringLiteral("rerun-to"),
         QStringLiteral("With --measured-scan: run the scan again and grab the window when the "
                        "second run reaches NM, the first one shown faintly behind it."),
         QStringLiteral("NM")});
    parser.process(application);

    try {
        Shape shape = parseShape(parser.value(QStringLiteral("size")));
        shape.about = parser.isSet(QStringLiteral("about"));
        const QString name = parser.value(QStringLiteral("prefix"));
        if (name.isEmpty() || name.contains(u'/')) {
            throw Failure{QStringLiteral("--prefix expects a file name without folders")};
        }
        const double wavelength = parser.value(QStringLiteral("wavelength")).toDouble();
        const std::optional<MeasuredScan> scan =
            parseMeasuredScan(parser.value(QStringLiteral("measured-scan")),
                              parser.value(QStringLiteral("rerun-to")));
        const QDir output(parser.value(QStringLiteral("output")));
        if (!QDir().mkpath(output.path())) {
            throw Failure{QStringLiteral("cannot make %1").arg(output.path())};
        }

        // The instrument is found as a real one would be, through a port named in
        // HALVORIN_EXTRA_PORTS, and is already homed so that the first move is a short one. Its
        // link has a fixed name, so the port shown is the same in every run; runs at the same
        // time take turns.
        QLockFile link_lock(
            QDir(temp_folder).filePath(QStringLiteral("halvorin-screenshots.lock")));
        if (!link_lock.tryLock(120000)) {
            throw Failure{QStringLiteral("another halvorin-screenshots keeps running")};
        }
        InstrumentSimulator instrument;
        instrument.setMotionTimeScale(0.0);
        instrument.setPosition(5000, true);
        const QString link =
            QDir(temp_folder).filePath(QStringLiteral("tarvex-monochromator-10231"));
        if (!instrument.setLink(link)) {
            throw Failure{QStringLiteral("cannot make the link %1").arg(link)};
        }
        qputenv("HALVORIN_EXTRA_PORTS", QFile::encodeName(link));

        for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            shoot(application, theme, shape, wavelength, scan, link, output, name);
        }
    } catch (const Failure& failure) {
        QTextStream(stderr) << "halvorin-screenshots: " << failure.message << '\n';
        return 1;
    }
    uninstallLogFile();
    return 0;
}
