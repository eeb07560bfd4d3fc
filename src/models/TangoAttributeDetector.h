#pragma once

#include <QString>
#include <memory>
#include <mutex>

#include "ScanDetector.h"
#include "TangoAttributeAddress.h"
#include "TangoReaderModule.h"

// A detector that is an attribute of a Tango device, read once per step through the Tango
// reader module. Its label and unit come from the attribute's configuration, read once with the
// first reading; until then (and when the configuration gives none) the setting's own name and
// unit stand. Each call to the device is bounded by the setting's time-out. A read in flight
// cannot be ended early: a stop ends the scan once it returns, within the time-out.
//
// Threads: as ScanDetector; `mutex_` guards the name and unit, which other threads may ask for.
class TangoAttributeDetector : public ScanDetector {
public:
    // Null, with `error` set, when the module cannot be loaded or the client cannot be made.
    [[nodiscard]] static std::unique_ptr<TangoAttributeDetector> make(
        const DetectorSetting& setting, const TangoAttributeAddress& address, QString* error);
    ~TangoAttributeDetector() override;
    TangoAttributeDetector(const TangoAttributeDetector&) = delete;
    TangoAttributeDetector& operator=(const TangoAttributeDetector&) = delete;

    [[nodiscard]] DetectorReading read(double wavelength, long long step,
                                       const std::atomic_bool& stop) override;
    [[nodiscard]] QString signalName() const override;
    [[nodiscard]] QString unit() const override;
    [[nodiscard]] QString description() const override;
    [[nodiscard]] DetectorSetting setting() const override;

private:
    TangoAttributeDetector(DetectorSetting setting, const TangoReaderModule& module,
                           HalvorinTangoReader* reader);
    void describeOnce();

    const DetectorSetting setting_;
    const TangoReaderModule& module_;
    HalvorinTangoReader* const reader_;
    bool described_ = false;  // the reading thread's
    mutable std::mutex mutex_;
    QString name_;
    QString unit_;
};
