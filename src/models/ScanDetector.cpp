/*
 * Builds a detector from a DetectorSetting after checking the time-out and the fields its kind
 * needs. It also describes a setting in one line and reads a number from a command's output.
 * makeScanDetector returns null both for no detector and for a refused setting; only the error
 * text tells the two apart.
 */
#include "ScanDetector.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <charconv>
#include <cmath>

#include "CommandDetector.h"
#include "LoggingFunctions.h"
#include "TangoAttributeAddress.h"
#include "TangoAttributeDetector.h"

Q_LOGGING_CATEGORY(lcScanDetector, "src.models.ScanDetector")

namespace {

// Lets a refusal set the optional error text in one call; the callers here ignore its return
// value.
bool failed(QString* error, const QString& why) {
    if (error) {
        *error = why;
    }
    return false;
}

}  // namespace

std::unique_ptr<ScanDetector> makeScanDetector(const DetectorSetting& setting, QString* error) {
    // Cleared first, so an empty error beside a null result means the setting names no detector.
    if (error) {
        error->clear();
    }
    if (setting.isNone()) {
        return {};
    }
    // Written as !(x > 0) so that NaN, for which every comparison is false, is refused along with
    // 0 and negatives. isfinite refuses infinity.
    if (!(setting.timeout_seconds > 0.0) || !std::isfinite(setting.timeout_seconds)) {
        failed(error, QStringLiteral("The detector's time-out must be a number of seconds above "
                                     "0, not %1.")
                          .arg(setting.timeout_seconds));
        return {};
    }
    switch (setting.kind) {
        case DetectorKind::None:
            return {};
        case DetectorKind::Command: {
            if (setting.command.trimmed().isEmpty()) {
                failed(error, QStringLiteral("The detector has no command to run."));
                return {};
            }
            // What the command says on its standard error is for the log, a line at a time.
            return std::make_unique<CommandDetector>(setting, [](const QByteArray& lines) {
                for (const QByteArray& line : lines.split('\n')) {
                    if (!line.isEmpty()) {
                        log_message(lcScanDetector(), QStringLiteral("Detector command: %1")
                                                          .arg(QString::fromLocal8Bit(line)));
                    }
                }
            });
        }
        case DetectorKind::TangoAttribute: {
            const std::optional<TangoAttributeAddress> address =
                TangoAttributeAddress::parse(setting.attribute, error);
            if (!address) {
                return {};
            }
            if (!address->device.startsWith(QStringLiteral("tango://")) &&
                qEnvironmentVariable("TANGO_HOST").isEmpty()) {
                failed(error, QStringLiteral("TANGO_HOST is not set, so %1 names no database. "
                                             "Set it, or write the address as "
                                             "tango://HOST:PORT/%1.")
                                  .arg(setting.attribute.trimmed()));
                return {};
            }
            return TangoAttributeDetector::make(setting, *address, error);
        }
    }
    // Reached only for a kind value outside the enumerators.
    return {};
}

QString describeDetector(const DetectorSetting& setting) {
    switch (setting.kind) {
        case DetectorKind::None:
            return {};
        case DetectorKind::Command:
            return QStringLiteral("command: %1").arg(setting.command.trimmed());
        case DetectorKind::TangoAttribute:
            return QStringLiteral("Tango attribute: %1").arg(setting.attribute.trimmed());
    }
    return {};
}

std::optional<double> readingFromOutput(const QByteArray& output) {
    // The last line that holds anything but white space; a CR of a CRLF end is white space.
    qsizetype end = output.size();
    QByteArray line;
    // For "12.5\n\n" the two empty tails are skipped from the end and the line "12.5" is found.
    // When start is 0, end becomes -1 and the loop stops.
    while (end > 0) {
        const qsizetype start = output.lastIndexOf('\n', end - 1) + 1;
        line = output.mid(start, end - start).trimmed();
        if (!line.isEmpty()) {
            break;
        }
        end = start - 1;
    }
    if (line.isEmpty()) {
        return std::nullopt;
    }
    // Decimal or exponent notation only: no hexadecimal, no "inf" or "nan", which
    // std::from_chars would take.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    // Accepts forms such as "5.", ".5" and "-1e3"; refuses "1e", "e3" and "0x1A". A byte above 127
    // becomes a non-ASCII character, which never matches.
    if (!number.match(QString::fromLatin1(line)).hasMatch()) {
        return std::nullopt;
    }
    const char* first = line.constData();
    const char* last = first + line.size();
    // from_chars takes no leading plus.
    if (*first == '+') {
        ++first;
    }
    double value = 0.0;
    const auto [where, fault] = std::from_chars(first, last, value);
    // A value outside the range of double, such as 1e400, fails with result_out_of_range. The
    // where != last test refuses a parse that stops short of the end.
    if (fault != std::errc() || where != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}
