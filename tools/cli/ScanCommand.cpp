#include "ScanCommand.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <optional>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/NumberText.h>
#include <TarvexSerial/SerialLine.h>

#include "CliApp.h"
#include "CliSupport.h"
#include "CommandDetector.h"
#include "Monochromator.h"
#include "SafeFileWriter.h"
#include "ScanDetector.h"
#include "ScanProgressLine.h"
#include "ScanRecord.h"
#include "StepCommand.h"
#include "TangoAttributeAddress.h"
#include "WavelengthScanRun.h"

namespace {

struct ScanOptions {
    WavelengthScan scan;
    QString csv;
    QString then;
    DetectorSetting detector;
    bool json = false;
};

// One detector per scan: a second --measure option is a slip, not a wish for two.
void measureWith(DetectorSetting& detector, DetectorKind kind) {
    if (!detector.isNone()) {
        throw UsageError{
            QStringLiteral("scan reads one detector: give --measure or --measure-attribute once.")};
    }
    detector.kind = kind;
}

ScanOptions parseOptions(const QStringList& arguments, bool json) {
    ScanOptions options;
    options.json = json;
    bool timeout_given = false;
    QStringList numbers;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // "--csv FILE" or "--csv=FILE"; an option's value may itself start with a dash.
        const auto value = [&](const QString& name) -> std::optional<QString> {
            if (a == name) {
                if (++i >= arguments.size()) {
                    throw UsageError{QStringLiteral("%1 needs a value.").arg(name)};
                }
                return arguments[i];
            }
            if (a.startsWith(name + u'=')) {
                return a.mid(name.size() + 1);
            }
            return std::nullopt;
        };
        if (const auto csv = value(QStringLiteral("--csv"))) {
            if (csv->isEmpty()) {
                throw UsageError{QStringLiteral("--csv needs a file name.")};
            }
            options.csv = *csv;
        } else if (const auto then = value(QStringLiteral("--then"))) {
            if (then->trimmed().isEmpty()) {
                throw UsageError{QStringLiteral("--then needs a command.")};
            }
            options.then = *then;
        } else if (const auto measure = value(QStringLiteral("--measure"))) {
            if (measure->trimmed().isEmpty()) {
                throw UsageError{QStringLiteral("--measure needs a command.")};
            }
            measureWith(options.detector, DetectorKind::Command);
            options.detector.command = *measure;
        } else if (const auto attribute = value(QStringLiteral("--measure-attribute"))) {
            measureWith(options.detector, DetectorKind::TangoAttribute);
            QString why;
            if (!TangoAttributeAddress::parse(*attribute, &why)) {
                throw UsageError{why};
            }
            options.detector.attribute = *attribute;
        } else if (const auto timeout = value(QStringLiteral("--measure-timeout"))) {
            options.detector.timeout_seconds =
                parseNumber(*timeout, QStringLiteral("--measure-timeout")).toDouble();
            if (!(options.detector.timeout_seconds > 0.0)) {
                throw UsageError{QStringLiteral("--measure-timeout must be above 0 seconds.")};
            }
            timeout_given = true;
        } else if (a == u"--json") {
            options.json = true;
        } else if (a.startsWith(u"--")) {
            throw UsageError{QStringLiteral("scan takes only --csv FILE, --then CMD, --measure "
                                            "CMD, --measure-attribute ATTRIBUTE, "
                                            "--measure-timeout SECONDS and --json; not \"%1\".")
                                 .arg(a)};
        } else {
            numbers.append(a);  // a negative number starts with a single dash
        }
    }
    if (numbers.size() != 4) {
        throw UsageError{QStringLiteral("scan needs START END STEP DELAY.")};
    }
    if (timeout_given && options.detector.isNone()) {
        throw UsageError{QStringLiteral(
            "--measure-timeout is for a detector: give --measure or --measure-attribute too.")};
    }
    // Every wavelength visited lies between the two ends, so the ends bound the whole scan.
    const double start = parseWavelength(numbers[0], QStringLiteral("START"), false);
    const double end = parseWavelength(numbers[1], QStringLiteral("END"), false);
    const double step = parseNumber(numbers[2], QStringLiteral("STEP")).toDouble();
    const double delay = parseNumber(numbers[3], QStringLiteral("DELAY")).toDouble();
    if (step == 0.0) {
        throw UsageError{QStringLiteral("STEP cannot be 0.")};
    }
    if (delay < 0) {
        throw UsageError{QStringLiteral("DELAY cannot be negative.")};
    }
    // The same range the console's scan tool bar would send for these numbers.
    options.scan = widenScanEnd(start, end, step, delay);
    return options;
}

// The output of the step's command as the step's line shows it.
QString thenText(const QByteArray& output, bool one_line) {
    QString text = QString::fromLocal8Bit(output);
    while (text.endsWith(u'\n') || text.endsWith(u'\r')) {
        text.chop(1);
    }
    if (one_line) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(u'\n', u' ');
        text.replace(u'\r', u' ');
    }
    return text;
}

// The scan run ends a homing that lost the connection quietly, without its cause; the port is
// opened once more (nothing is written) so that the user is told what the system says about it
// now: missing, busy, no terminal, not permitted. Null when it opens.
std::exception_ptr portFailure(const QString& port) {
    try {
        SerialLine probe;
        probe.open(port, SerialSettings{});
        probe.close();
    } catch (const SerialError&) {
        return std::current_exception();
    }
    return nullptr;
}

QString signalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return QStringLiteral("SIGTERM");
        case SIGHUP:
            return QStringLiteral("SIGHUP");
        case SIGINT:
            return QStringLiteral("SIGINT");
        default:
            return QStringLiteral("signal %1").arg(signal);
    }
}

// Tells the signal handlers that a scan runs, for as long as it does.
class Scanning {
public:
    explicit Scanning(CliSignalFlags* flags) : flags_(flags) {
        if (flags_) {
            flags_->scanning.store(true);
        }
    }
    ~Scanning() {
        if (flags_) {
            flags_->scanning.store(false);
        }
    }
    Scanning(const Scanning&) = delete;
    Scanning& operator=(const Scanning&) = delete;

private:
    CliSignalFlags* flags_;
};

// The step's command or the detector failed; the scan ends with this message.
struct StepCommandFailure {
    ScanEnding ending = ScanEnding::CommandFailed;
    QString message;
};

// One run of the command: the scan, its lines, its progress and its record.
class ScanSession {
public:
    ScanSession(const ScanOptions& options, TarvexMonochromator& monochromator,
                const ScanCommandIo& io)
        : options_(options),
          m_(monochromator),
          io_(io),
          progress_(io.err, io.err_is_terminal),
          count_(scanStepCount(options.scan)) {
        record_.scan = options.scan;
        record_.instrument.port = monochromator.com_port;
    }

    // Makes the detector the options name, if any, before anything moves. False, with `error`
    // set, when it cannot be made.
    bool prepareDetector(QString* error) {
        const DetectorSetting& setting = options_.detector;
        if (setting.kind == DetectorKind::Command) {
            // The command's own messages go where --then's go, above the progress line.
            detector_ = std::make_unique<CommandDetector>(
                setting, [this](const QByteArray& lines) { passErrorLines(lines); });
        } else if (!setting.isNone()) {
            detector_ = makeScanDetector(setting, error);
            return detector_ != nullptr;
        }
        return true;
    }

    int run() {
        const Scanning scanning(io_.flags);
        ScanEnd ended = ScanEnd::Completed;
        record_.started = QDateTime::currentDateTime();
        try {
            if (!options_.csv.isEmpty()) {
                readIdentity();
            }
            // One line for the whole scan, as the console's scans have: opening and setting up
            // the port for each exchange would cost more than the exchange itself.
            const auto line = m_.keepLineOpen();
            ended = runWavelengthScan(m_, options_.scan, io_.stop, {},
                                      [this](const WavelengthInfo& info) { step(info); });
        } catch (const StepCommandFailure& failure) {
            end(failure.ending, failure.message);
            io_.err << "halvorin-cli: " << failure.message << '\n';
            io_.err.flush();
            return failure.ending == ScanEnding::DetectorFailed ? CliDetectorFailed
                                                                : CliCommandFailed;
        } catch (const ConnectionError& e) {
            end(ScanEnding::ConnectionError, e.message());
            throw;
        } catch (const ValueError& e) {
            end(ScanEnding::InstrumentError, e.message());
            throw;
        } catch (const std::exception& e) {
            end(ScanEnding::Failed, QString::fromLocal8Bit(e.what()));
            throw;
        }

        if (ended == ScanEnd::HomingFailed) {
            // The console ends such a scan quietly; at the shell the caller must know.
            const ConnectionError error(
                QStringLiteral("Error communicating with monochromator at %1. Please check the "
                               "connection and try again.")
                    .arg(m_.com_port),
                portFailure(m_.com_port));
            end(ScanEnding::HomingFailed, error.message());
            throw error;
        }
        // Ctrl+C is the user's own stop; SIGTERM and SIGHUP come from elsewhere (a shutdown, a
        // closed terminal, a job's time limit), and the record and the exit status say so.
        const int by_signal =
            ended == ScanEnd::Stopped && io_.flags ? io_.flags->stop_signal.load() : 0;
        const bool from_outside = by_signal == SIGTERM || by_signal == SIGHUP;
        const bool written = end(
            ended == ScanEnd::Stopped ? ScanEnding::Stopped : ScanEnding::Completed,
            from_outside ? QStringLiteral("ended by %1").arg(signalName(by_signal)) : QString());
        printResult(
            io_.out,
            {{QStringLiteral("scan"),
              ended == ScanEnd::Stopped ? QStringLiteral("stopped") : QStringLiteral("completed")},
             {QStringLiteral("last_wavelength"),
              last_ ? QVariant(*last_) : QVariant::fromValue(nullptr)}},
            options_.json, true);
        if (!written) {
            return CliCommandFailed;
        }
        return from_outside ? 128 + by_signal : CliSuccess;
    }

private:
    // What the file's header names. A query the instrument does not know leaves its value
    // unknown; a lost connection ends the scan before it starts.
    void readIdentity() {
        const auto ask = [](const auto& read) -> QString {
            try {
                return read();
            } catch (const ValueError&) {
                return {};
            }
        };
        record_.instrument.product = ask(
            [this] { return m_._writeCommand(QStringLiteral("device"), {"?"}).values.join(u' '); });
        record_.instrument.serial = ask([this] { return QString::number(m_.serial_no()); });
        record_.instrument.firmware = ask([this] { return m_.firmware().toString(); });
        try {
            record_.user_calibration = m_.use_user_calibration();
        } catch (const ValueError&) {
            record_.user_calibration.reset();
        }
    }

    // A wavelength has been reached; the pause follows when this returns.
    void step(const WavelengthInfo& info) {
        const QDateTime reached = QDateTime::currentDateTime();
        const long long number = steps_ + 1;
        std::optional<double> signal;
        if (detector_) {
            const DetectorReading reading = detector_->read(info.wavelength, number, io_.stop);
            if (io_.stop.load()) {
                return;  // stopped while reading: no point, and the scan ends as stopped
            }
            if (!reading.ok()) {
                throw StepCommandFailure{
                    ScanEnding::DetectorFailed,
                    QStringLiteral("The detector at step %1 (%2 nm) %3; the scan ends there.")
                        .arg(number)
                        .arg(numberText(info.wavelength), reading.failure)};
            }
            signal = reading.value;
        }
        steps_ = number;
        record_.points.append({reached, info.wavelength, signal});
        last_ = info.wavelength;
        progress_.reached(number, count_);

        Fields fields{{QStringLiteral("time"), isoTimeWithOffset(reached)},
                      {QStringLiteral("wavelength"), info.wavelength}};
        if (signal) {
            fields.emplace_back(QStringLiteral("signal"), *signal);
        }
        std::optional<StepCommandResult> ran;
        if (!options_.then.isEmpty()) {
            ran = runStepCommand(options_.then, numberText(info.wavelength), number, io_.stop,
                                 [this](const QByteArray& lines) { passErrorLines(lines); });
        }
        QString line;
        if (ran && options_.json) {
            fields.emplace_back(QStringLiteral("then"), thenText(ran->output, false));
            if (ran->output_dropped > 0) {
                fields.emplace_back(QStringLiteral("then_discarded_bytes"),
                                    wholeValue(ran->output_dropped));
            }
            line = resultText(fields, true);
        } else {
            line = resultText(fields, options_.json, true);
            const QString then = ran ? thenText(ran->output, true) : QString();
            if (!then.isEmpty()) {
                line += QStringLiteral("  ") + then;
            }
        }
        progress_.above([&] {
            io_.out << line << '\n';
            io_.out.flush();
        });
        if (ran && ran->output_dropped > 0) {
            passErrorLines(QStringLiteral("halvorin-cli: the command run at step %1 printed %2 "
                                          "bytes more than the %3 KiB a step keeps; they were "
                                          "discarded.")
                               .arg(number)
                               .arg(ran->output_dropped)
                               .arg(StepCommandResult::MAX_OUTPUT / 1024)
                               .toLocal8Bit());
        }
        if (ran && !ran->failureText().isEmpty()) {
            throw StepCommandFailure{
                ScanEnding::CommandFailed,
                QStringLiteral("The command run at step %1 (%2 nm) %3; the scan ends there.")
                    .arg(number)
                    .arg(numberText(info.wavelength), ran->failureText())};
        }
    }

    // The command's own messages, above the progress line.
    void passErrorLines(const QByteArray& lines) {
        progress_.above([&] {
            io_.err << QString::fromLocal8Bit(lines);
            if (!lines.endsWith('\n')) {
                io_.err << '\n';
            }
            io_.err.flush();
        });
    }

    // Ends the progress line and writes the file, if one was asked for. False when it could
    // not be written, which has been said.
    bool end(ScanEnding ending, const QString& message) {
        progress_.end();
        if (detector_) {
            record_.detector = detector_->setting();
        }
        if (options_.csv.isEmpty()) {
            return true;
        }
        record_.ending = ending;
        record_.ending_message = message;
        const QString error = ScanRecordCsv::write(options_.csv, record_);
        if (!error.isEmpty()) {
            io_.err << "halvorin-cli: " << error << '\n';
            io_.err.flush();
            return false;
        }
        return true;
    }

    const ScanOptions& options_;
    TarvexMonochromator& m_;
    const ScanCommandIo& io_;
    ScanProgressLine progress_;
    const long long count_;
    long long steps_ = 0;
    std::optional<double> last_;
    ScanRecord record_;
    std::unique_ptr<ScanDetector> detector_;
};

// "h:mm:ss" for a whole number of seconds, however many hours.
QString durationText(double seconds) {
    const auto whole = static_cast<long long>(std::llround(std::min(seconds, 9.0e18)));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// A scan this long is more likely a slip of the step (0.001 for 1) than a wish; the user sees
// its size before anything moves, and Ctrl+C ends it.
void warnOfLongScan(const WavelengthScan& scan, QTextStream& err) {
    constexpr long long kManyPoints = 100'000;
    const long long count = scanStepCount(scan);
    if (count <= kManyPoints) {
        return;
    }
    err << "halvorin-cli: this scan has " << count << " points; ";
    if (scan.delay > 0) {
        err << "its pauses alone take " << durationText(static_cast<double>(count) * scan.delay)
            << " (h:mm:ss), and each point's move comes on top.\n";
    } else {
        err << "with no pause, it takes as long as " << count << " moves.\n";
    }
    err.flush();
}

}  // namespace

int runScanCommand(const QStringList& arguments, bool json, const std::function<QString()>& port,
                   const ScanCommandIo& io) {
    const ScanOptions options = parseOptions(arguments, json);
    if (!options.csv.isEmpty()) {
        const QString reason = SafeFileWriter::check(options.csv);
        if (!reason.isEmpty()) {
            throw UsageError{QStringLiteral("Cannot write %1: %2.").arg(options.csv, reason)};
        }
    }
    warnOfLongScan(options.scan, io.err);
    TarvexMonochromator monochromator(port());
    try {
        monochromator.holdPort();  // for the whole scan, pauses included
    } catch (const HalvorinError&) {
        // The scan's first exchange tries again and meets the same failure (a missing port, one
        // another program holds), which ends the scan with its record.
    }
    ScanSession session(options, monochromator, io);
    if (QString error; !session.prepareDetector(&error)) {
        io.err << "halvorin-cli: " << error << '\n';
        io.err.flush();
        return CliDetectorFailed;
    }
    return session.run();
}
