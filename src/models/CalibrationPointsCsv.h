#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

class QIODevice;

// One calibration point as it is kept in a file.
struct CalibrationPointRow {
    std::optional<double> set_wavelength;  // nm; a file for the command line may leave it out
    long long position = 0;                // steps
    double measured_wavelength = 0.0;      // nm; 0 marks a point not measured yet

    friend bool operator==(const CalibrationPointRow&, const CalibrationPointRow&) = default;
};

// Whether a file may leave the set wavelength out. The calibration window keys its rows by set
// wavelength and needs it; a fit from the command line does not.
enum class SetWavelengthColumn { Required, MayBeEmpty };

struct CalibrationPointsRead {
    QList<CalibrationPointRow> rows;
    QString error;  // empty when the whole file was read; otherwise names the line at fault

    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// Calibration points as comma-separated text: the header line
//   set_wavelength_nm,position_steps,measured_wavelength_nm
// then one point per line. A file is taken whole or refused whole: any line that does not read
// refuses the file with a message naming that line. Set wavelengths, where given, are unique;
// a measured wavelength is 0 (not measured yet) or within MIN_MEASURED_WAVELENGTH to
// MAX_MEASURED_WAVELENGTH.
namespace CalibrationPointsCsv {

inline constexpr const char* HEADER = "set_wavelength_nm,position_steps,measured_wavelength_nm";
// More than any calibration needs (260 to 1100 nm in 0.1 nm steps is 8401 points), and small
// enough that a file of this size reads and fits in a few milliseconds.
inline constexpr qsizetype MAX_ROWS = 10'000;
inline constexpr qsizetype MAX_LINE_LENGTH = 1'000;

[[nodiscard]] CalibrationPointsRead read(
    const QString& path, SetWavelengthColumn set_wavelength = SetWavelengthColumn::Required);
[[nodiscard]] CalibrationPointsRead parse(
    QIODevice& device, SetWavelengthColumn set_wavelength = SetWavelengthColumn::Required);

// The file text: header and rows, numbers in their shortest exact form.
[[nodiscard]] QByteArray format(const QList<CalibrationPointRow>& rows);
// Writes the file whole or leaves what was there untouched. Returns an empty text on success,
// otherwise the reason.
[[nodiscard]] QString write(const QString& path, const QList<CalibrationPointRow>& rows);

}  // namespace CalibrationPointsCsv
