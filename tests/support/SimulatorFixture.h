#pragma once

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "InstrumentSimulator.h"

// A fresh simulated instrument per test, with instant moves unless a test asks otherwise.
//
// It is addressed by a link of its own, never by its pseudo-terminal's name: a closed
// terminal's number is soon handed to a simulator of another test running beside this one,
// which would then answer in the place of one this test unplugged.
struct SimulatorFixture {
    std::unique_ptr<InstrumentSimulator> sim;
    std::unique_ptr<QTemporaryDir> links;
    QString address;  // the link, kept after an unplugging has removed it

    void start() {
        sim = std::make_unique<InstrumentSimulator>();
        sim->setMotionTimeScale(0.0);
        links = std::make_unique<QTemporaryDir>();
        address = links->filePath(QStringLiteral("tarvex-monochromator"));
        if (!links->isValid() || !sim->setLink(address)) {
            qFatal("The simulated instrument's link could not be made.");
        }
    }
    void stop() {
        sim.reset();
        links.reset();
    }
    [[nodiscard]] QString port() const { return address; }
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
