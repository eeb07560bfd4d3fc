#pragma once

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <memory>

#include "InstrumentSimulator.h"
#include "LocalHttpServer.h"
#include "LoggingFunctions.h"
#include "MainView.h"
#include "MainWindow.h"
#include "MonochromatorPresenter.h"
#include "ScriptedPrompter.h"
#include "StatusBarView.h"
#include "UnhandledErrors.h"
#include "UpdateCheck.h"

// One console against one simulated instrument that the device search finds through a link of
// the test's own, with its own settings store, log file, update server and scripted answers.
struct MainWindowFixture {
    QTemporaryDir temp;
    std::unique_ptr<InstrumentSimulator> sim;
    std::unique_ptr<LocalHttpServer> update_server;
    std::unique_ptr<ScriptedPrompter> prompter;
    std::unique_ptr<MainWindow> window;
    // Error reports that reached the unhandled-error handler.
    QList<QString> unhandled;

    [[nodiscard]] QString logPath() const {
        return temp.filePath(QStringLiteral("Tarvex Halvorin.log"));
    }
    [[nodiscard]] QString linkPath() const { return temp.filePath(QStringLiteral("mono")); }

    void start() {
        QSettings().clear();
        installLogFile(logPath());
        sim = std::make_unique<InstrumentSimulator>();
        sim->setMotionTimeScale(0.0);
        sim->setPosition(5000, true);
        sim->setLink(linkPath());
        qputenv("HALVORIN_EXTRA_PORTS", linkPath().toLocal8Bit());
        update_server = std::make_unique<LocalHttpServer>();
        qputenv(update_check::URL_VARIABLE, update_server->url().toEncoded());
        prompter = std::make_unique<ScriptedPrompter>();
        unhandled.clear();
        unhandled_errors::setDialogHook(
            [this](const QString&, const QStringList& report, const QString&) {
                unhandled.append(report.join(QString()));
            });
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    void stop() {
        if (window) {
            window->instrumentPresenter()->stopWavelengthScan();
            window->threadPool()->waitForDone();
            window.reset();
        }
        sim.reset();
        prompter.reset();
        update_server.reset();
        unhandled_errors::setDialogHook(nullptr);
        uninstallLogFile();
    }

    MainWindow& open() {
        window = std::make_unique<MainWindow>();
        return *window;
    }
    // With detectors of the test's own making.
    MainWindow& open(DetectorFactory detectors) {
        window = std::make_unique<MainWindow>(nullptr, std::move(detectors));
        return *window;
    }

    // Waits until the search has found the simulated instrument and the console is connected.
    [[nodiscard]] bool waitConnected() const {
        return QTest::qWaitFor(
            [this] {
                return window->statusBarView()->status_value->text() == u"Idle" &&
                       window->threadPool()->activeThreadCount() == 0;
            },
            20000);
    }

    [[nodiscard]] QString log() const {
        QFile file(logPath());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    // Every key of the settings store with its value.
    [[nodiscard]] static QMap<QString, QVariant> settingsSnapshot() {
        QSettings settings;
        QMap<QString, QVariant> all;
        for (const QString& key : settings.allKeys()) {
            all.insert(key, settings.value(key));
        }
        return all;
    }
};
