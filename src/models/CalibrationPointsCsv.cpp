/*
 * Reads and writes calibration points as comma-separated text. parse reads a device one line at a
 * time. For each line it checks the length first, then the header, then the row count, and passes
 * every later line to readRow. readRow splits the line into three fields, parses them and throws
 * LineError at the first fault; parse catches it, empties the rows and reports the line number.
 * read loads the whole file into memory and parses it from a buffer; write checks that every
 * wavelength is finite, then hands the text from format to SafeFileWriter.
 */
#include "CalibrationPointsCsv.h"

#include <QBuffer>
#include <QHash>
#include <cmath>

#include <TarvexSerial/NumberText.h>

#include "BoundedFileReader.h"
#include "CalibrationModel.h"
#include "SafeFileWriter.h"

namespace CalibrationPointsCsv {

namespace {

constexpr qsizetype COLUMNS = 3;

// Thrown by the readers below and caught only in parse, which adds the line number to the message.
struct LineError {
    QString message;
};

// The line is split on commas before this runs, so a comma inside quotes still divides the field.
// Only one pair of enclosing quotes is removed: ` "500" ` gives 500.
QString field(const QByteArray& raw) {
    QString text = QString::fromUtf8(raw).trimmed();
    // Spreadsheets like to quote every field.
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
        text = text.mid(1, text.size() - 2).trimmed();
    }
    return text;
}

double readReal(const QString& text, const char* column) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        throw LineError{QStringLiteral("\"%1\" in column %2 is not a number.")
                            .arg(text, QLatin1StringView(column))};
    }
    return value;
}

// toLongLong refuses fractions such as "12.0" and values outside long long; both give ok false.
long long readSteps(const QString& text) {
    bool ok = false;
    const long long value = text.toLongLong(&ok);
    if (!ok) {
        throw LineError{QStringLiteral("\"%1\" in column position_steps is not a whole number "
                                       "of steps.")
                            .arg(text)};
    }
    return value;
}

CalibrationPointRow readRow(const QByteArray& line, SetWavelengthColumn set_wavelength) {
    const QList<QByteArray> raw = line.split(',');
    // A fourth field, or a trailing comma, makes four columns and refuses the line.
    if (raw.size() != COLUMNS) {
        throw LineError{QStringLiteral("expected 3 columns (%1), found %2.")
                            .arg(QLatin1StringView(HEADER))
                            .arg(raw.size())};
    }
    CalibrationPointRow row;
    const QString set_text = field(raw[0]);
    if (!set_text.isEmpty()) {
        row.set_wavelength = readReal(set_text, "set_wavelength_nm");
    } else if (set_wavelength == SetWavelengthColumn::Required) {
        throw LineError{QStringLiteral("the set wavelength (column set_wavelength_nm) is empty.")};
    }
    const QString position_text = field(raw[1]);
    const QString measured_text = field(raw[2]);
    // Both emptiness checks come before either value is parsed, so an empty field is reported as
    // empty, not as a number that does not read.
    if (position_text.isEmpty()) {
        throw LineError{QStringLiteral("the grating position (column position_steps) is empty.")};
    }
    if (measured_text.isEmpty()) {
        throw LineError{QStringLiteral(
            "the measured wavelength (column measured_wavelength_nm) is empty; write 0 for a "
            "point not measured yet.")};
    }
    row.position = readSteps(position_text);
    row.measured_wavelength = readReal(measured_text, "measured_wavelength_nm");
    // The range check comes from CalibrationModel, so a file is held to the same bounds as a typed
    // value. The message quotes the text as the file wrote it.
    if (!measuredWavelengthRefusal(row.measured_wavelength).isEmpty()) {
        throw LineError{QStringLiteral("the measured wavelength %1 (column "
                                       "measured_wavelength_nm) is outside %2 to %3 nm; write 0 "
                                       "for a point not measured yet.")
                            .arg(measured_text, QString::number(MIN_MEASURED_WAVELENGTH),
                                 QString::number(MAX_MEASURED_WAVELENGTH))};
    }
    return row;
}

QString lineError(qsizetype line, const QString& message) {
    return QStringLiteral("Line %1: %2").arg(line).arg(message);
}

}  // namespace

CalibrationPointsRead parse(QIODevice& device, SetWavelengthColumn set_wavelength) {
    CalibrationPointsRead result;
    // Maps each set wavelength to the line that first gave it, so a repeat can name both lines.
    // Keys compare as doubles, so 500 and 500.0 collide.
    QHash<double, qsizetype> set_wavelength_lines;
    // Counts every physical line, blank ones included, so messages match the line numbers an
    // editor shows.
    qsizetype line_number = 0;
    bool header_seen = false;
    while (!device.atEnd()) {
        // Room for the longest line allowed, its line end and one more character, so that a
        // longer line shows without reading all of it.
        QByteArray line = device.readLine(MAX_LINE_LENGTH + 3);
        ++line_number;
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        // Tested after the line end is chopped, so a line of exactly MAX_LINE_LENGTH characters
        // followed by CR LF passes. The rows are emptied so that a refused file never yields part
        // of its points.
        if (line.size() > MAX_LINE_LENGTH) {
            result.rows.clear();
            result.error = lineError(line_number, QStringLiteral("the line is longer than %1 "
                                                                 "characters.")
                                                      .arg(MAX_LINE_LENGTH));
            return result;
        }
        // Checked only on the first line and before trimming, since these three bytes would keep
        // the header from matching.
        if (line_number == 1 && line.startsWith("\xEF\xBB\xBF")) {
            line.remove(0, 3);
        }
        line = line.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        // The first non-empty line must be the header; blank lines before it are skipped.
        if (!header_seen) {
            if (line != HEADER) {
                result.error =
                    lineError(line_number, QStringLiteral("expected the header line \"%1\".")
                                               .arg(QLatin1StringView(HEADER)));
                return result;
            }
            header_seen = true;
            continue;
        }
        // Checked when another non-empty line arrives, so exactly MAX_ROWS points are accepted and
        // the next one refuses the file. Trailing blank lines never trigger it.
        if (result.rows.size() == MAX_ROWS) {
            result.rows.clear();
            result.error = lineError(
                line_number,
                QStringLiteral("the file holds more than %1 points, the most a calibration "
                               "points file may hold.")
                    .arg(MAX_ROWS));
            return result;
        }
        try {
            const CalibrationPointRow row = readRow(line, set_wavelength);
            // Rows with no set wavelength, possible only with MayBeEmpty, are never compared with
            // each other.
            if (row.set_wavelength) {
                const auto earlier = set_wavelength_lines.constFind(*row.set_wavelength);
                if (earlier != set_wavelength_lines.cend()) {
                    throw LineError{
                        QStringLiteral("the set wavelength %1 nm is already on line %2.")
                            .arg(numberText(*row.set_wavelength))
                            .arg(*earlier)};
                }
                set_wavelength_lines.insert(*row.set_wavelength, line_number);
            }
            result.rows.append(row);
        } catch (const LineError& e) {
            result.rows.clear();
            result.error = lineError(line_number, e.message);
            return result;
        }
    }
    // Only blank lines, or none at all, never reach a header. A header with no rows is a valid
    // file with zero points.
    if (!header_seen) {
        result.error = QStringLiteral("The file is empty.");
    }
    return result;
}

CalibrationPointsRead read(const QString& path, SetWavelengthColumn set_wavelength) {
    // A pipe is read as far as its writer goes, never waited on without end; a device is refused.
    BoundedFileReader::Result file = BoundedFileReader::read(path);
    if (!file.ok()) {
        return {{}, QStringLiteral("Could not open %1: %2.").arg(path, file.error)};
    }
    QBuffer buffer(&file.data);
    buffer.open(QIODevice::ReadOnly);
    return parse(buffer, set_wavelength);
}

// A row without a set wavelength begins with an empty field, which parse reads back only with
// SetWavelengthColumn::MayBeEmpty.
QByteArray format(const QList<CalibrationPointRow>& rows) {
    QByteArray text(HEADER);
    text += '\n';
    for (const CalibrationPointRow& row : rows) {
        if (row.set_wavelength) {
            text += numberText(*row.set_wavelength).toLatin1();
        }
        text += ',';
        text += numberText(row.position).toLatin1();
        text += ',';
        text += numberText(row.measured_wavelength).toLatin1();
        text += '\n';
    }
    return text;
}

QString write(const QString& path, const QList<CalibrationPointRow>& rows) {
    // Position is a long long and needs no check. Point numbers in the message count from 1.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const CalibrationPointRow& row = rows[i];
        if (!std::isfinite(row.measured_wavelength) ||
            (row.set_wavelength && !std::isfinite(*row.set_wavelength))) {
            return QStringLiteral(
                       "Point %1 holds a wavelength that is not a number; nothing "
                       "was written.")
                .arg(i + 1);
        }
    }
    const QString reason = SafeFileWriter::write(path, format(rows));
    if (!reason.isEmpty()) {
        return QStringLiteral("Could not write %1: %2.").arg(path, reason);
    }
    return {};
}

}  // namespace CalibrationPointsCsv
