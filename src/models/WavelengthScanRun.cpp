#include "WavelengthScanRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <QString>

#include <TarvexSerial/Errors.h>

#include "Monochromator.h"
#include "UtilityFunctions.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPausePoll = std::chrono::milliseconds(10);

// Waits `delay` seconds, or less when a stop is asked for. It sleeps once more after the
// measurement that reaches the delay, so a pause ends 10 to 20 ms late; a delay of 0 (or less)
// does not pause at all.
void pause(double delay, const std::atomic_bool& stop_scan) {
    const auto noted = Clock::now();
    double elapsed = 0.0;
    while (elapsed < delay) {
        if (stop_scan.load()) {
            break;
        }
        elapsed = std::chrono::duration<double>(Clock::now() - noted).count();
        std::this_thread::sleep_for(kPausePoll);
    }
}

}  // namespace

WavelengthScan widenScanEnd(double start, double end, double step, double delay) {
    double widened = end + SCAN_STEP_MINIMUM / 2.0;
    double signed_step = std::abs(step);
    if (widened < start) {
        signed_step = -signed_step;
        widened -= SCAN_STEP_MINIMUM;
    }
    return WavelengthScan{start, widened, signed_step, delay};
}

double chosenScanEnd(const WavelengthScan& scan) {
    const double guess =
        scan.step < 0.0 ? scan.end + SCAN_STEP_MINIMUM / 2.0 : scan.end - SCAN_STEP_MINIMUM / 2.0;
    if (!std::isfinite(guess)) {
        return scan.end;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        const double candidate = QString::number(guess, 'g', digits).toDouble();
        if (widenScanEnd(scan.start, candidate, scan.step, scan.delay) == scan) {
            return candidate;
        }
    }
    return scan.end;
}

long long scanStepCount(const WavelengthScan& scan) {
    const double count = std::ceil((scan.end - scan.start) / scan.step);
    // Beyond 2^53 steps the grid no longer has distinct points; it is also beyond any real scan.
    constexpr double kLargest = 9007199254740992.0;
    if (!std::isfinite(count) || count <= 0.0) {
        return 0;
    }
    return static_cast<long long>(std::min(count, kLargest));
}

ScanEnd runWavelengthScan(TarvexMonochromator& monochromator, const WavelengthScan& scan,
                          std::atomic_bool& stop_scan,
                          const std::function<void(double wavelength)>& remember_wavelength,
                          const std::function<void(const WavelengthInfo& info)>& report) {
    if (scan.step == 0.0 || !std::isfinite(scan.step) || !std::isfinite(scan.start) ||
        !std::isfinite(scan.end)) {
        throw ValueError(
            QStringLiteral("The scan needs a finite start and end and a step that "
                           "is not zero."));
    }
    // The flag is the caller's to clear when the scan starts: a stop pressed while the grating
    // homes must end the scan once homing is over, before anything moves.
    if (stop_scan.load()) {
        return ScanEnd::Stopped;
    }
    try {
        monochromator.goHome();
    } catch (const ConnectionError&) {
        return ScanEnd::HomingFailed;
    }

    const long long count = scanStepCount(scan);
    for (long long i = 0; i < count; ++i) {
        if (stop_scan.load()) {
            return ScanEnd::Stopped;
        }
        const double wavelength = scan.start + static_cast<double>(i) * scan.step;
        if (remember_wavelength) {
            remember_wavelength(wavelength);
        }
        const QColor colour = wavelength_to_rgb(wavelength);
        monochromator.wavelength_direct(wavelength);
        if (report) {
            report(WavelengthInfo(wavelength, colour));
        }
        pause(scan.delay, stop_scan);
    }
    return ScanEnd::Completed;
}
