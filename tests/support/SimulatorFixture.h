#pragma once

#include <QDir>
#include <QStringList>
#include <memory>

#include "InstrumentSimulator.h"

// A fresh simulated instrument per test, with instant moves unless a test asks otherwise.
struct SimulatorFixture {
    std::unique_ptr<InstrumentSimulator> sim;

    void start() {
        sim = std::make_unique<InstrumentSimulator>();
        sim->setMotionTimeScale(0.0);
    }
    void stop() { sim.reset(); }
    [[nodiscard]] QString port() const { return sim->portName(); }
};

// Descriptors this process holds; an exchange that leaks one shows up here.
inline qsizetype openDescriptorCount() {
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

// Threads of this process; an exchange must not leave one behind.
inline qsizetype threadCount() {
    return QDir(QStringLiteral("/proc/self/task"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}
