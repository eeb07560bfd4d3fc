#include "ScanDetector.h"

#include <QByteArray>

std::unique_ptr<ScanDetector> makeScanDetector(const DetectorSetting& setting, QString* error) {
    if (error) {
        *error = setting.isNone() ? QString() : QStringLiteral("No detector can be made yet.");
    }
    return {};
}

std::optional<double> readingFromOutput(const QByteArray&) {
    return std::nullopt;
}
