// A calibration points file as the user picked it: the whole input is the file, read once with
// the set wavelength required (the calibration window) and once with it optional (a fit from the
// command line).

#include <QBuffer>
#include <QByteArray>
#include <cmath>
#include <cstdint>

#include "CalibrationModel.h"
#include "CalibrationPointsCsv.h"
#include "FuzzCheck.h"

namespace {

CalibrationPointsRead readBytes(const QByteArray& bytes, SetWavelengthColumn column) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return CalibrationPointsCsv::parse(buffer, column);
}

void checkRead(const CalibrationPointsRead& read, SetWavelengthColumn column) {
    if (!read.ok()) {
        fuzzCheck(read.rows.isEmpty(), "a refused file yields no points");
        return;
    }
    fuzzCheck(read.rows.size() <= CalibrationPointsCsv::MAX_ROWS, "no more points than allowed");
    QList<double> set_wavelengths;
    for (const CalibrationPointRow& row : read.rows) {
        fuzzCheck(std::isfinite(row.measured_wavelength), "a measured wavelength is a number");
        fuzzCheck(measuredWavelengthRefusal(row.measured_wavelength).isEmpty(),
                  "a measured wavelength is 0 or within the plausible range");
        if (row.set_wavelength) {
            fuzzCheck(std::isfinite(*row.set_wavelength), "a set wavelength is a number");
            fuzzCheck(!set_wavelengths.contains(*row.set_wavelength), "set wavelengths are unique");
            set_wavelengths.append(*row.set_wavelength);
        } else {
            fuzzCheck(column == SetWavelengthColumn::MayBeEmpty,
                      "the set wavelength is there where it is required");
        }
    }
    // What was read is saved again by the calibration window: the file it writes must read back
    // as the same points.
    const CalibrationPointsRead again = readBytes(CalibrationPointsCsv::format(read.rows), column);
    fuzzCheck(again.ok(), "a written file reads");
    fuzzCheck(again.rows == read.rows, "a written file reads as the same points");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const CalibrationPointsRead required = readBytes(bytes, SetWavelengthColumn::Required);
    checkRead(required, SetWavelengthColumn::Required);
    const CalibrationPointsRead optional = readBytes(bytes, SetWavelengthColumn::MayBeEmpty);
    checkRead(optional, SetWavelengthColumn::MayBeEmpty);
    if (required.ok()) {
        fuzzCheck(optional.ok() && optional.rows == required.rows,
                  "a file that reads with every set wavelength reads alike without the need");
    }
    return 0;
}
