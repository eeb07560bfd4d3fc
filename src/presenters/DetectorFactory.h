#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "ScanDetector.h"

// Makes the detector a setting describes, or nothing with the reason in the QString (which may
// be null). The console uses makeScanDetector; tests pass a factory of their own.
using DetectorFactory =
    std::function<std::unique_ptr<ScanDetector>(const DetectorSetting& setting, QString* error)>;

[[nodiscard]] inline DetectorFactory defaultDetectorFactory() {
    return [](const DetectorSetting& setting, QString* error) {
        return makeScanDetector(setting, error);
    };
}
