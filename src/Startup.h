#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <memory>

class QApplication;
class QMainWindow;
class QProgressBar;
class QSplashScreen;

// The program's way from process start to the shown main window.
//
// Threads: the main thread, which becomes the user-interface thread.
namespace startup {

// Before the application object exists: the process environment and the log file (emptied).
void prepareProcess();

// The splash screen with its progress bar ("Loading module %v of %m", 0 of 13), shown.
struct SplashScreen {
    std::unique_ptr<QSplashScreen> screen;
    QProgressBar* progress = nullptr;  // owned by `screen`
};
[[nodiscard]] SplashScreen create_splash_screen();

// The splash screen's picture, decoded; `error` says why when `image` is null. Touches no
// application state, so it may run on any thread, beside the rest of the start.
struct SplashPicture {
    QImage image;
    QString error;
};
[[nodiscard]] SplashPicture read_splash_picture();
// The splash screen on a picture read beforehand; a null picture is said in the log.
[[nodiscard]] SplashScreen create_splash_screen(SplashPicture picture);

inline constexpr int STAGE_COUNT = 13;

using WindowFactory = std::function<std::unique_ptr<QMainWindow>()>;

// Gives the application its identity, style, fonts and first theme (chosen from the palette as
// it stands), shows the splash screen while the thirteen stages run, then builds the main window
// with `make_window` and lets the splash screen go once the window shows. Anything that fails on
// the way is reported through the unhandled-error handler and nullptr comes back: the program
// then ends with status 1.
[[nodiscard]] std::unique_ptr<QMainWindow> startUp(QApplication& application,
                                                   const WindowFactory& make_window);

// startUp, then the event loop: returns the program's exit status, 1 when the start-up failed.
[[nodiscard]] int runApplication(QApplication& application, const WindowFactory& make_window);

}  // namespace startup
