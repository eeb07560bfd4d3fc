#pragma once

#include <QMetaType>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

// A detector read once at each step of a scan, after the wavelength is reached and before the
// pause: a command whose last line of output is the reading, or an attribute of a Tango device.

enum class DetectorKind {
    None,            // the scan only moves the grating
    Command,         // a shell command; the last non-empty line of its output is the reading
    TangoAttribute,  // tango://HOST:PORT/domain/family/member/Attribute[#dbase=no] or
                     // domain/family/member/Attribute through TANGO_HOST
};

// What the user chose as the detector; a value that the settings store and the dialog hold.
struct DetectorSetting {
    static constexpr double DEFAULT_TIMEOUT_SECONDS = 10.0;

    DetectorKind kind = DetectorKind::None;
    QString command;      // DetectorKind::Command
    QString attribute;    // DetectorKind::TangoAttribute
    QString signal_name;  // a command's signal, e.g. "Photocurrent"; an attribute's own label
                          // replaces it once the attribute is read
    QString unit;         // a command's unit, e.g. "nA"; an attribute's own unit replaces it
    double timeout_seconds = DEFAULT_TIMEOUT_SECONDS;  // a reading that takes longer fails

    [[nodiscard]] bool isNone() const { return kind == DetectorKind::None; }
    friend bool operator==(const DetectorSetting&, const DetectorSetting&) = default;
};

Q_DECLARE_METATYPE(DetectorSetting)

// One reading: a value, or why there is none ("printed no number", "exited with status 3",
// "ran longer than 10 s", "read failed: ...", "has invalid quality").
struct DetectorReading {
    std::optional<double> value;
    QString failure;

    [[nodiscard]] bool ok() const { return value.has_value(); }
};

// A detector made from a setting. Threads: read() runs on the calling thread (a pool thread in
// the console, the main thread in the command-line tool) and blocks until the reading is taken
// or has failed; one read at a time per object. `stop` may be set from any thread and ends a
// running read at once (a failure). The accessors may be called from any thread.
class ScanDetector {
public:
    virtual ~ScanDetector() = default;

    // The wavelength reached (nm) and the step (from 1; 0 for a reading outside a scan).
    [[nodiscard]] virtual DetectorReading read(double wavelength, long long step,
                                               const std::atomic_bool& stop) = 0;
    // The signal's name and unit as known now (an attribute's after its first read).
    [[nodiscard]] virtual QString signalName() const = 0;
    [[nodiscard]] virtual QString unit() const = 0;
    // What it is for a person and a file header: "command: CMD", "Tango attribute: ADDRESS".
    [[nodiscard]] virtual QString description() const = 0;
    // The setting it was made from, with the signal name and unit as known now; what a scan's
    // record keeps of it.
    [[nodiscard]] virtual DetectorSetting setting() const = 0;
};

// A detector for `setting`; nothing for DetectorKind::None, or when it cannot be made (an
// attribute address that does not parse, the Tango reader that cannot be loaded): `error`, when
// given, then says why in words for the user.
[[nodiscard]] std::unique_ptr<ScanDetector> makeScanDetector(const DetectorSetting& setting,
                                                             QString* error = nullptr);

// What a detector of `setting` is, for a person and a file header: "command: CMD",
// "Tango attribute: ADDRESS"; empty for none.
[[nodiscard]] QString describeDetector(const DetectorSetting& setting);

// The reading in a command's output: its last non-empty line (surrounding white space ignored)
// as a finite number in decimal or exponent notation ("12", "-3.5", "4.1e-9"); nothing when that
// line is not such a number or there is no such line.
[[nodiscard]] std::optional<double> readingFromOutput(const QByteArray& output);
