#pragma once

#include <atomic>
#include <functional>

#include "data_models.h"

class TarvexMonochromator;

// The wavelength scan, written once for the console's instrument presenter and for the
// command-line tool.

// The smallest step the scan tool bar's step box allows, in nm.
inline constexpr double SCAN_STEP_MINIMUM = 0.1;

// How a scan ended. Failures of a step are not among them: they leave runWavelengthScan as the
// driver's errors.
enum class ScanEnd {
    Completed,     // every wavelength of the range was visited
    Stopped,       // the stop flag was seen before a step or during a pause
    HomingFailed,  // homing failed with a ConnectionError; nothing was moved, nothing to report
};

// The range as the scan tool bar sends it: the chosen end moved half the smallest step beyond
// itself, so that an end lying on the grid start + k × step is visited and the half-open range
// never stops one step short through rounding. A range that runs downwards gets a negative step.
// The step's sign is taken from the direction alone (the tool bar's step box holds no negative
// values; the command line may).
[[nodiscard]] WavelengthScan widenScanEnd(double start, double end, double step, double delay);

// The end that was chosen before widenScanEnd moved it: the shortest decimal that widens to
// `scan.end` again with the scan's start and step, so "500" rather than "500.00000000000006".
// A range that did not come from widenScanEnd (no such decimal) gives its own end.
[[nodiscard]] double chosenScanEnd(const WavelengthScan& scan);

// The number of wavelengths start + i × step that lie before `end`: ⌈(end − start) / step⌉, or
// 0 when that is not positive (a step pointing away from the end) or not finite.
[[nodiscard]] long long scanStepCount(const WavelengthScan& scan);

// Runs one scan on the calling thread (a pool thread in the console): homes the grating, then
// for each wavelength of the half-open range, while `stop_scan` stays clear:
// `remember_wavelength` (before the grating moves), `wavelengthd` with the wait for stillness,
// `report` with the wavelength and its colour and no position, and a pause of `scan.delay`
// seconds that polls `stop_scan` every 10 ms. The caller clears `stop_scan` when it starts the
// scan; a stop set before homing ends the scan without homing, one set while it homes ends the
// scan once homing returns, with no step sent (ScanEnd::Stopped either way).
//
// A ConnectionError while homing ends the scan quietly (ScanEnd::HomingFailed); every other error
// propagates and ends the scan at that step. A zero or non-finite step raises ValueError before
// anything is sent, since it would otherwise step in place for ever.
//
// `stop_scan` is written by other threads; the callbacks run on the calling thread.
ScanEnd runWavelengthScan(TarvexMonochromator& monochromator, const WavelengthScan& scan,
                          std::atomic_bool& stop_scan,
                          const std::function<void(double wavelength)>& remember_wavelength,
                          const std::function<void(const WavelengthInfo& info)>& report);
