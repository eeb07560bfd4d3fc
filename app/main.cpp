/*
 * Prepares the process before building the application, then runs it with a factory that creates
 * the main window.
 */
#include <QMainWindow>

#include "MainWindow.h"
#include "Startup.h"
#include "UnhandledErrors.h"

int main(int argc, char* argv[]) {
    startup::prepareProcess();
    HalvorinApplication application(argc, argv);
    return startup::runApplication(application, [] { return std::make_unique<MainWindow>(); });
}
