#pragma once

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <memory>

#include "MonochromatorPresenter.h"
#include "SimulatorFixture.h"

// A presenter on its own pool, connected to a fresh simulated instrument with instant moves.
struct PresenterFixture {
    SimulatorFixture simulator;
    QThreadPool pool;
    std::unique_ptr<MonochromatorPresenter> presenter;

    InstrumentSimulator& sim() { return *simulator.sim; }
    // The text the main tool bar shows for a found device.
    QString deviceText() const { return QStringLiteral("TMC300-10231 (%1)").arg(simulator.port()); }
    // The simulated instrument as the device search finds it.
    [[nodiscard]] TarvexDeviceFinder::TarvexDeviceDetails device() const {
        return {simulator.port(), QStringLiteral("TMC300"), 10231, Version::fromString(u"1.2.0")};
    }

    void start() {
        simulator.start();
        sim().setPosition(5000, true);
        presenter = std::make_unique<MonochromatorPresenter>(&pool);
    }
    void stop() {
        sim().setMotorNeverStops(false);  // a failed test may have left a command held
        presenter.reset();
        pool.waitForDone();
        simulator.stop();
    }
    // Selects the simulated instrument and forgets the connection's requests.
    void select() {
        presenter->setMonochromator(device());
        sim().clearReceived();
    }
    [[nodiscard]] bool waitIdle(int ms = 10000) {
        return QTest::qWaitFor([this] { return !presenter->isRunning(); }, ms);
    }
};
