#pragma once
// Runs a scan on the service and waits on the test's thread for the record it ends with.
#include <QObject>
#include <QTest>
#include <memory>
#include <optional>

#include "InstrumentService.h"
#include "ScanDetector.h"

// The record is handed over through this thread's queue to a receiver made before the start: a
// spy's wait() begun after a quick scan had already ended would wait for a record that never
// comes. Nothing when the scan does not start or does not end within the time-out.
inline std::optional<ScanRecord> runScanToItsEnd(InstrumentService& service,
                                                 const WavelengthScan& scan,
                                                 std::shared_ptr<ScanDetector> detector,
                                                 int timeout_ms = 60000) {
    QObject receiver;
    std::optional<ScanRecord> ended;
    QObject::connect(&service, &InstrumentService::scan_record_signal, &receiver,
                     [&ended](const ScanRecord& record) { ended = record; });
    if (!service.startScan(scan, std::move(detector)) ||
        !QTest::qWaitFor([&ended] { return ended.has_value(); }, timeout_ms)) {
        return std::nullopt;
    }
    return ended;
}
