#include "Startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPixmap>
#include <QProgressBar>
#include <QSplashScreen>
#include <future>
#include <utility>

#include "Defaults.h"
#include "FontConfigurationLoad.h"
#include "HalvorinVersion.h"
#include "LoggingFunctions.h"
#include "PaletteTheme.h"
#include "TarvexWidgets/ColourTheme.h"
#include "TarvexWidgets/IconFont.h"
#include "UnhandledErrors.h"
#include "data_models.h"

Q_LOGGING_CATEGORY(lcStartup, "src")

namespace startup {

namespace {

enum class Logger { None, Src, Root };

// One stage of the splash screen. Most layers are linked in and need nothing at run time; the
// stages that do prepare something do it here, so that a broken build fails behind the splash
// screen rather than later in the middle of a command.
struct Stage {
    Logger logger;
    const char* line;
    void (*prepare)();
};

void nothing() {}

// One frame of a 60 Hz screen.
constexpr qint64 splashFrameNs = 16'000'000;

const Stage stages[STAGE_COUNT] = {
    {Logger::Src, "Loading third party packages", nothing},  // numeric arrays
    {Logger::None, nullptr, [] { (void)halvorinVersion(); }},
    {Logger::None, nullptr, nothing},  // Qt Core
    {Logger::None, nullptr, nothing},  // Qt Gui
    {Logger::None, nullptr, nothing},  // Qt Widgets
    {Logger::None, nullptr, [] { (void)glyph_text(mdi("refresh")); }},
    {Logger::Root, "Loading Tarvex packages", nothing},  // device finder
    {Logger::None, nullptr, nothing},                    // widget toolkit
    {Logger::None, nullptr, nothing},                    // plot widgets
    {Logger::Src, "Loading local packages", nothing},    // views
    {Logger::None, nullptr, nothing},                    // presenters
    {Logger::None, nullptr, registerDataModelTypes},     // models
    {Logger::None, nullptr, nothing},                    // utilities
};

// An image read without its format named, as Qt's styles read their own icons (the overflow
// arrows of the menu and tool bars), first loads every image plug-in in case one of them would
// rather read it. Loaded here instead, on a thread of their own beside the fonts and the theme,
// the plug-ins are there when the main window is built; a read meanwhile waits for the load.
void load_image_plugins() {
    (void)QImageReader::supportedImageFormats();
}

void configureApplication(QApplication& application) {
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvex"));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(Defaults::ORGANISATION_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("Halvorin"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The fonts' registration is the font database's first use.
    await_font_configuration_load();
    add_open_sans();
    if (theme_from_palette(QApplication::palette()) == u"light") {
        apply_light_theme(application);
    } else {
        apply_dark_theme(application);
    }
}

}  // namespace

void prepareProcess() {
    // Beside the application object's construction, which needs no fonts.
    begin_font_configuration_load();
    qputenv("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    const QString log = logFilePath();
    installLogFile(log, QStringLiteral("Halvorin"),
                   logComplaintMarkerPath(QFileInfo(log).fileName()));
}

SplashPicture read_splash_picture() {
    SplashPicture picture;
    // Read as the PNG it is: left to guess, the reader loads every image plug-in first, in case
    // one of them would rather read it.
    QImageReader image(QStringLiteral(":/tarvex-logo-tagline.png"), "png");
    image.setAutoDetectImageFormat(false);
    picture.image = image.read();
    if (picture.image.isNull()) {
        picture.error = image.errorString();
    }
    return picture;
}

SplashScreen create_splash_screen() {
    return create_splash_screen(read_splash_picture());
}

SplashScreen create_splash_screen(SplashPicture picture) {
    SplashScreen splash;
    if (picture.image.isNull()) {
        // The splash screen still shows its progress, on an empty picture.
        qCWarning(lcStartup).noquote()
            << "The splash screen's picture could not be read:" << picture.error;
    }
    // Handed over rather than shared, the megabyte of pixels becomes the pixmap without a copy.
    splash.screen = std::make_unique<QSplashScreen>(QPixmap::fromImage(std::move(picture.image)));
    if (!splash.screen->pixmap().isNull() && !splash.screen->pixmap().hasAlpha()) {
        // An opaque picture covers the whole screen: the background filled under it would be a
        // first pass over a megabyte of fresh memory that nothing shows.
        splash.screen->setAttribute(Qt::WA_OpaquePaintEvent);
    }
    splash.progress = new QProgressBar(splash.screen.get());
    splash.progress->setMinimum(0);
    splash.progress->setMaximum(STAGE_COUNT);
    splash.progress->setValue(0);
    splash.progress->setAlignment(Qt::AlignCenter);
    splash.progress->setFormat(QCoreApplication::translate("startup", "Loading module %v of %m"));
    auto* layout = new QGridLayout(splash.screen.get());
    layout->addWidget(splash.progress, 0, 0, Qt::AlignBottom | Qt::AlignHCenter);
    splash.screen->show();
    return splash;
}

std::unique_ptr<QMainWindow> startUp(QApplication& application, const WindowFactory& make_window) {
    SplashScreen splash;
    try {
        // Decoding the picture is mostly touching a megabyte of fresh memory; it needs nothing of
        // the application's set-up, so it runs beside the fonts' registration and the theme.
        std::future<SplashPicture> picture = std::async(std::launch::async, read_splash_picture);
        // Awaited at the latest on the way out of here, long after it is done.
        const std::future<void> plugins = std::async(std::launch::async, load_image_plugins);
        configureApplication(application);
        log_message(lcStartup(), QStringLiteral("Show splash screen"));
        splash = create_splash_screen(picture.get());
        QCoreApplication::processEvents();
        // The bar repaints itself at each new value and the events are pumped with it, which
        // took longer than most stages; so it moves at most once a frame, and shows the last
        // stage whatever the time.
        QElapsedTimer since_shown;
        since_shown.start();
        for (int done = 1; done <= STAGE_COUNT; ++done) {
            const Stage& stage = stages[done - 1];
            if (stage.logger == Logger::Src) {
                log_message(lcStartup(), QString::fromLatin1(stage.line));
            } else if (stage.logger == Logger::Root) {
                log_message(*QLoggingCategory::defaultCategory(), QString::fromLatin1(stage.line));
            }
            stage.prepare();
            if (done == STAGE_COUNT || since_shown.nsecsElapsed() >= splashFrameNs) {
                splash.progress->setValue(done);
                QCoreApplication::processEvents();
                since_shown.restart();
            }
        }
        log_message(lcStartup(), QStringLiteral("Loading main window"));
        log_message(lcStartup(), QStringLiteral("Starting main window"));
        std::unique_ptr<QMainWindow> window = make_window();
        splash.screen->finish(window.get());
        return window;
    } catch (...) {
        // The splash screen stays on top of everything; it must not hide the error dialog.
        const std::exception_ptr error = std::current_exception();
        splash.screen.reset();
        unhandled_errors::except_hook(error);
        return nullptr;
    }
}

int runApplication(QApplication& application, const WindowFactory& make_window) {
    const std::unique_ptr<QMainWindow> window = startUp(application, make_window);
    if (!window) {
        return 1;
    }
    return QApplication::exec();
}

}  // namespace startup
