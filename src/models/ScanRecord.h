#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

#include "ScanDetector.h"
#include "data_models.h"

// Which instrument a scan ran on, as far as it is known; an empty text is unknown.
struct ScanInstrument {
    QString product;
    QString serial;
    QString firmware;
    QString port;
};

// How a scan ended.
enum class ScanEnding {
    Completed,        // every wavelength of the range was visited
    Stopped,          // the user stopped it
    HomingFailed,     // the instrument could not be reached while homing; nothing was visited
    ConnectionError,  // the connection failed at a step
    InstrumentError,  // the instrument rejected a step, or a reply did not read
    CommandFailed,    // the command run after a step failed (halvorin-cli scan --then)
    DetectorFailed,   // the detector gave no reading at a step
    Failed,           // anything else
};

// One wavelength reached, with the wall-clock time at which the grating stood still there.
// With a detector, the reading taken there.
struct ScanPoint {
    QDateTime time;
    double wavelength = 0.0;
    std::optional<double> signal;
};

// Everything one scan leaves behind: the instrument, the calibration in use, the settings, the
// wavelengths visited in order and how the scan ended. Written by the scan's own thread while it
// runs and handed on as a copy when it ends.
struct ScanRecord {
    ScanInstrument instrument;
    std::optional<bool> user_calibration;  // the calibration in use; absent when unknown
    WavelengthScan scan;                   // as run: `end` excluded, already widened
    // The detector read at each step, none for a scan that only moves; its signal name and unit
    // as the detector knew them when the scan ended.
    DetectorSetting detector;
    QDateTime started;
    QList<ScanPoint> points;
    ScanEnding ending = ScanEnding::Completed;
    QString ending_message;  // the failure's message, where there is one

    // The number of wavelengths the settings ask for.
    [[nodiscard]] long long plannedSteps() const;
    // "completed", "stopped", "connection error: {message}", ...
    [[nodiscard]] QString endingText() const;
    // Where it ended, for a person: "Scan stopped at 416.0 nm, 9 of 51", "Scan failed before
    // its first point, 0 of 51", "Scan completed at 500.0 nm, 51 of 51".
    [[nodiscard]] QString endSummary() const;
};

Q_DECLARE_METATYPE(ScanPoint)
Q_DECLARE_METATYPE(ScanRecord)

// A time as ISO 8601 with milliseconds and the offset from UTC, e.g.
// "2026-12-15T18:02:07.412+01:00", so that files from different places and seasons compare.
[[nodiscard]] QString isoTimeWithOffset(const QDateTime& time);

// A scan record as comma-separated text: comment lines starting with "# " that name the
// instrument, the calibration, the settings and how the scan ended, then the header line
//   time_iso8601,wavelength_nm
// and one line per wavelength visited, in order. A scan with a detector names it, its signal and
// unit in the comments and has the header line
//   time_iso8601,wavelength_nm,signal
// with the reading on each line (empty where a point has none).
namespace ScanRecordCsv {

inline constexpr const char* HEADER = "time_iso8601,wavelength_nm";
inline constexpr const char* HEADER_WITH_SIGNAL = "time_iso8601,wavelength_nm,signal";

[[nodiscard]] QByteArray format(const ScanRecord& record);
// Writes the file whole or leaves what was there untouched (SafeFileWriter). Returns an empty
// text on success, otherwise "Could not write PATH: reason."
[[nodiscard]] QString write(const QString& path, const ScanRecord& record);

}  // namespace ScanRecordCsv
