/*
 * Runs the configured command once for each reading and turns its outcome into a DetectorReading
 * that holds either a value or a failure text.
 */
#include "CommandDetector.h"

#include <QList>

#include <TarvexSerial/NumberText.h>

#include "StepCommand.h"

namespace {

// What a failure quotes of the output: enough to recognise it, never a screenful.
constexpr qsizetype kQuotedCharacters = 60;

// Walks the lines from the end and quotes the last non-empty one, cut to kQuotedCharacters. A
// 75-character line becomes its first 60 characters and an ellipsis; output with no such line
// gives an empty quote.
QString lastLineQuoted(const QByteArray& output) {
    const QList<QByteArray> lines = output.split('\n');
    QString last;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArray line = it->trimmed();
        if (!line.isEmpty()) {
            last = QString::fromLocal8Bit(line);
            break;
        }
    }
    if (last.size() > kQuotedCharacters) {
        last = last.left(kQuotedCharacters) + QStringLiteral("…");
    }
    return u'"' + last + u'"';
}

}  // namespace

CommandDetector::CommandDetector(DetectorSetting setting,
                                 std::function<void(const QByteArray&)> error_lines)
    : setting_(std::move(setting)), error_lines_(std::move(error_lines)) {}

QString CommandDetector::description() const {
    return describeDetector(setting_);
}

DetectorReading CommandDetector::read(double wavelength, long long step,
                                      const std::atomic_bool& stop) {
    const StepCommandResult ran = runStepCommand(setting_.command, numberText(wavelength), step,
                                                 stop, error_lines_, setting_.timeout_seconds);
    // Order matters: a stopped run reports only that it was stopped, before any exit status or
    // output is judged.
    if (ran.end == StepCommandResult::End::Interrupted) {
        return {std::nullopt, QStringLiteral("was stopped")};
    }
    if (const QString failure = ran.failureText(); !failure.isEmpty()) {
        return {std::nullopt, failure};
    }
    // Output beyond what is kept would end with another line than the one kept last.
    if (ran.output_dropped > 0) {
        return {
            std::nullopt,
            QStringLiteral("printed more than %1 KiB").arg(StepCommandResult::MAX_OUTPUT / 1024)};
    }
    if (const std::optional<double> value = readingFromOutput(ran.output)) {
        return {value, {}};
    }
    return {std::nullopt, QStringLiteral("printed no number: %1").arg(lastLineQuoted(ran.output))};
}
