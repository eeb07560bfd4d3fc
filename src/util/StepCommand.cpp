#include "StepCommand.h"

#include <unistd.h>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <csignal>

namespace {

constexpr int kPollMs = 20;
// How long an interrupted command has to end on its own before it is killed.
constexpr int kInterruptGraceMs = 2000;

// Hands on every complete line gathered so far, and with `all` the rest as well.
void passLines(QByteArray& pending, const std::function<void(const QByteArray&)>& error_lines,
               bool all) {
    qsizetype end = pending.lastIndexOf('\n');
    if (all && !pending.isEmpty()) {
        end = pending.size() - 1;
    }
    if (end < 0) {
        return;
    }
    if (error_lines) {
        error_lines(pending.left(end + 1));
    }
    pending.remove(0, end + 1);
}

// The command's whole group, or the shell alone if it could not take a group of its own. Only
// while the shell has not been waited for.
void signalGroup(pid_t group, int signal) {
    if (::kill(-group, signal) != 0) {
        ::kill(group, signal);
    }
}

}  // namespace

QString StepCommandResult::failureText() const {
    switch (end) {
        case End::Succeeded:
        case End::Interrupted:
            return {};
        case End::Failed:
            return QStringLiteral("exited with status %1").arg(code);
        case End::Killed:
            return QStringLiteral("was ended by signal %1").arg(code);
        case End::NotStarted:
            return QStringLiteral("could not be started: %1").arg(error);
        case End::TimedOut:
            // "10 s", not "10.0 s": a time-out is typed as a plain number.
            return QStringLiteral("ran longer than %1 s").arg(timeout_seconds, 0, 'g', 12);
    }
    return {};
}

StepCommandResult runStepCommand(const QString& command, const QString& wavelength, long long step,
                                 const std::atomic_bool& stop,
                                 const std::function<void(const QByteArray&)>& error_lines,
                                 double timeout_seconds) {
    StepCommandResult result;
    result.timeout_seconds = timeout_seconds > 0.0 ? timeout_seconds : 0.0;
    // Beyond a day a time-out is as good as none, and its milliseconds still fit.
    constexpr double kLongestTimeout = 86400.0;
    const qint64 timeout_ms = result.timeout_seconds > 0.0
                                  ? static_cast<qint64>(std::ceil(
                                        std::min(result.timeout_seconds, kLongestTimeout) * 1000.0))
                                  : -1;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HALVORIN_WAVELENGTH"), wavelength);
    environment.insert(QStringLiteral("HALVORIN_STEP"), QString::number(step));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    if (!process.waitForStarted(-1)) {
        result.end = StepCommandResult::End::NotStarted;
        result.error = process.errorString();
        return result;
    }
    const auto group = static_cast<pid_t>(process.processId());
    QElapsedTimer running;
    running.start();

    QByteArray pending_errors;
    const auto keepOutput = [&] {
        const QByteArray chunk = process.readAllStandardOutput();
        const qsizetype room = StepCommandResult::MAX_OUTPUT - result.output.size();
        result.output += chunk.left(room);
        result.output_dropped += std::max<qsizetype>(0, chunk.size() - room);
    };
    bool interrupted = false;
    bool timed_out = false;
    while (process.state() != QProcess::NotRunning) {
        timed_out = timeout_ms >= 0 && running.elapsed() >= timeout_ms;
        if (stop.load() || timed_out) {
            interrupted = !timed_out;
            signalGroup(group, SIGINT);
            process.waitForFinished(kInterruptGraceMs);
            // Whatever is left of the group goes too: what the shell put in the background
            // (which ignores SIGINT), and the shell itself if it would not end. The shell is
            // named alone only while it has not been waited for, so its number is still its own.
            ::kill(-group, SIGKILL);
            if (process.state() != QProcess::NotRunning) {
                ::kill(group, SIGKILL);
            }
            process.waitForFinished(-1);
            break;
        }
        // One pipe's worth at a time, so that what is dropped is never gathered first. Once
        // the command has closed its output this returns at once; then its end is waited for.
        QElapsedTimer waited;
        waited.start();
        if (!process.waitForReadyRead(kPollMs) && waited.elapsed() < kPollMs / 2) {
            process.waitForFinished(kPollMs);
        }
        keepOutput();
        pending_errors += process.readAllStandardError();
        passLines(pending_errors, error_lines,
                  pending_errors.size() > StepCommandResult::MAX_OUTPUT);
    }
    pending_errors += process.readAllStandardError();
    passLines(pending_errors, error_lines, true);
    keepOutput();

    if (timed_out) {
        result.end = StepCommandResult::End::TimedOut;
    } else if (interrupted) {
        result.end = StepCommandResult::End::Interrupted;
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.end = StepCommandResult::End::Killed;
        // QProcess keeps the signal's number as the exit code of a crash.
        result.code = process.exitCode();
    } else if (process.exitCode() != 0) {
        result.end = StepCommandResult::End::Failed;
        result.code = process.exitCode();
    }
    return result;
}
