#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "ScanDetector.h"

// A detector that is a shell command: run through /bin/sh at each step as `halvorin-cli scan
// --then` runs its command (runStepCommand: HALVORIN_WAVELENGTH and HALVORIN_STEP in its
// environment, a process group of its own, standard input from /dev/null, output bounded), and
// read from the last non-empty line of its standard output (readingFromOutput). A non-zero exit,
// a last line that is no number and a run past the setting's time-out are failures that say so.
//
// Threads: as ScanDetector; `error_lines` is called on the reading thread.
class CommandDetector : public ScanDetector {
public:
    // `error_lines` receives the command's standard error as it comes (the console's log, the
    // tool's stderr); null drops it.
    CommandDetector(DetectorSetting setting, std::function<void(const QByteArray&)> error_lines);

    [[nodiscard]] DetectorReading read(double wavelength, long long step,
                                       const std::atomic_bool& stop) override;
    [[nodiscard]] QString signalName() const override { return setting_.signal_name; }
    [[nodiscard]] QString unit() const override { return setting_.unit; }
    [[nodiscard]] QString description() const override;
    [[nodiscard]] DetectorSetting setting() const override { return setting_; }

private:
    const DetectorSetting setting_;
    const std::function<void(const QByteArray&)> error_lines_;
};
