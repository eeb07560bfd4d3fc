/*
 * Turns a finished ScanRecord into text: an ending in words, a one-line summary for a person, and
 * a CSV of "# key: value" comment lines, then a header and one row per visited point. format
 * builds the whole text in memory and write only hands those bytes to SafeFileWriter, so the text
 * can be built without touching a file. Every header value goes through oneLine, and every
 * timestamp goes through isoTimeWithOffset. The detector comments and the signal column appear
 * only when the record's detector is not none, and both follow the same `measured` flag so the
 * rows always match the header.
 */
#include "ScanRecord.h"

#include <cmath>

#include <TarvexSerial/NumberText.h>

#include "SafeFileWriter.h"
#include "WavelengthScanRun.h"

namespace {

// A header value on one line: a port name or a reply of the instrument must not be able to end
// the comment and start a line of data.
QString oneLine(const QString& value) {
    // An empty value prints "unknown", so each key always has a value; an invalid start time
    // arrives here as an empty text for that reason.
    if (value.isEmpty()) {
        return QStringLiteral("unknown");
    }
    QString out = value;
    // Control characters such as '\r', '\n' and '\t' become spaces one for one, so a reply
    // "v1.2\r\n" stays on the comment line as "v1.2  ".
    for (QChar& c : out) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = u' ';
        }
    }
    return out;
}

// An absent value means unknown, true means user and false means factory.
QString calibrationText(const std::optional<bool>& user) {
    if (!user) {
        return QStringLiteral("unknown");
    }
    return *user ? QStringLiteral("user") : QStringLiteral("factory");
}

}  // namespace

long long ScanRecord::plannedSteps() const {
    return scanStepCount(scan);
}

QString ScanRecord::endingText() const {
    // The failure message is appended only when there is one: ConnectionError with "timeout" gives
    // "connection error: timeout". Completed never shows a message.
    const auto with = [this](const char* what) {
        const QString kind = QString::fromLatin1(what);
        return ending_message.isEmpty() ? kind : kind + QStringLiteral(": ") + ending_message;
    };
    switch (ending) {
        case ScanEnding::Completed:
            return QStringLiteral("completed");
        case ScanEnding::Stopped:
            return with("stopped");
        case ScanEnding::HomingFailed:
            return with("connection error while homing");
        case ScanEnding::ConnectionError:
            return with("connection error");
        case ScanEnding::InstrumentError:
            return with("instrument error");
        case ScanEnding::CommandFailed:
            return with("command failed");
        case ScanEnding::DetectorFailed:
            return with("detector failed");
        case ScanEnding::Failed:
            return with("failed");
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer;
    // it is shown as a failure.
    return with("failed");
}

QString ScanRecord::endSummary() const {
    QString how;
    // All six failure kinds read as "failed" here; endingText keeps the detail.
    switch (ending) {
        case ScanEnding::Completed:
            how = QStringLiteral("completed");
            break;
        case ScanEnding::Stopped:
            how = QStringLiteral("stopped");
            break;
        case ScanEnding::HomingFailed:
        case ScanEnding::ConnectionError:
        case ScanEnding::InstrumentError:
        case ScanEnding::CommandFailed:
        case ScanEnding::DetectorFailed:
        case ScanEnding::Failed:
            how = QStringLiteral("failed");
            break;
    }
    // The place is the last visited point's wavelength to one decimal. A stop after 9 of 51 points
    // at 416 nm gives "Scan stopped at 416.0 nm, 9 of 51".
    const QString where = points.isEmpty()
                              ? QStringLiteral("before its first point")
                              : QStringLiteral("at %1 nm").arg(points.back().wavelength, 0, 'f', 1);
    return QStringLiteral("Scan %1 %2, %3 of %4")
        .arg(how, where)
        .arg(points.size())
        .arg(plannedSteps());
}

QString isoTimeWithOffset(const QDateTime& time) {
    // A local time prints without its offset; one fixed to its own offset prints with it.
    const QDateTime fixed = time.toOffsetFromUtc(time.offsetFromUtc());
    QString text = fixed.toString(Qt::ISODateWithMs);
    // UTC itself is printed as "Z"; one form for every place reads more easily.
    if (text.endsWith(u'Z')) {
        text.chop(1);
        text += QStringLiteral("+00:00");
    }
    return text;
}

namespace ScanRecordCsv {

QByteArray format(const ScanRecord& record) {
    QStringList lines;
    // Each value passes through oneLine, so empty values become "unknown" and no value can break
    // the line.
    const auto comment = [&lines](const char* key, const QString& value) {
        lines.append(QStringLiteral("# %1: %2").arg(QString::fromLatin1(key), oneLine(value)));
    };
    lines.append(QStringLiteral("# Halvorin wavelength scan"));
    comment("product", record.instrument.product);
    comment("serial", record.instrument.serial);
    comment("firmware", record.instrument.firmware);
    comment("port", record.instrument.port);
    comment("calibration", calibrationText(record.user_calibration));
    comment("start_nm", numberText(record.scan.start));
    // The end that was chosen, not the one the range runs to: that lies half the smallest step
    // beyond it (see the README), and is never visited itself.
    comment("end_nm", numberText(chosenScanEnd(record.scan)));
    comment("step_nm", numberText(record.scan.step));
    comment("delay_s", numberText(record.scan.delay));
    comment("steps_planned", numberText(record.plannedSteps()));
    comment("steps_visited", numberText(static_cast<long long>(record.points.size())));
    comment("started", record.started.isValid() ? isoTimeWithOffset(record.started) : QString());
    comment("ended", record.endingText());
    // This one flag decides both the detector comments and the third column, keeping the header
    // and the rows in step.
    const bool measured = !record.detector.isNone();
    if (measured) {
        comment("detector", describeDetector(record.detector));
        comment("signal", record.detector.signal_name);
        comment("unit", record.detector.unit);
    }
    lines.append(QString::fromLatin1(measured ? HEADER_WITH_SIGNAL : HEADER));
    for (const ScanPoint& point : record.points) {
        QString line = isoTimeWithOffset(point.time) + u',' + numberText(point.wavelength);
        if (measured) {
            line += u',';
            // A point without a reading still gets its comma, so every row has three fields, the
            // last one empty.
            if (point.signal) {
                line += numberText(*point.signal);
            }
        }
        lines.append(line);
    }
    // Lines are joined with '\n' and end with one, then encoded as UTF-8.
    return (lines.join(u'\n') + u'\n').toUtf8();
}

QString write(const QString& path, const ScanRecord& record) {
    // An empty reason from SafeFileWriter means the file was written.
    const QString reason = SafeFileWriter::write(path, format(record));
    if (!reason.isEmpty()) {
        return QStringLiteral("Could not write %1: %2.").arg(path, reason);
    }
    return {};
}

}  // namespace ScanRecordCsv
