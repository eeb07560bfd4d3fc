// halvorin-sim: the monochromator's firmware on a pseudo-terminal, for demos, scripts and
// manual testing of the console and halvorin-cli.

#include "FirmwareState.h"
#include "InstrumentSimulator.h"
#include "LampCommand.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <limits>
#include <optional>

namespace {

// Holds the checked command-line values. The optional fields stay empty when their option is
// absent, and apply() then leaves the simulator's own setting untouched.
struct Options {
    InstrumentSimulator::Identity identity;
    QString link;
    std::optional<double> time_scale;
    std::optional<int> reply_delay_ms;
    QString silent, garbage, non_utf8, error, invalid;
    QStringList overrides;  // WORD=TEXT
    bool undef_forever = false;
    bool never_stop = false;
    bool verbose = false;
    std::optional<int> disconnect_after;
    std::optional<std::pair<int, int>> chunks;
    std::optional<long long> homed_at;
};

// Exits with status 2 on a bad command line. Because it never returns, number() and within() only
// ever return accepted values.
[[noreturn]] void usageError(const QString& message) {
    QTextStream(stderr) << "halvorin-sim: " << message << "\nTry 'halvorin-sim --help'.\n";
    std::exit(2);
}

// Converts with Qt's parsers, chosen by type at compile time. Any text Qt rejects, such as "12ms"
// or an empty string, ends the program with a usage error that names the option.
template <typename Number>
Number number(const QString& text, const char* option) {
    bool ok = false;
    Number value{};
    if constexpr (std::is_same_v<Number, double>) {
        value = text.toDouble(&ok);
    } else if constexpr (std::is_same_v<Number, long long>) {
        value = text.toLongLong(&ok);
    } else {
        value = text.toInt(&ok);
    }
    if (!ok) {
        usageError(
            QStringLiteral("--%1 expects a number, not '%2'.").arg(QLatin1String(option), text));
    }
    return value;
}

// A number that the option's meaning bounds: a position inside the travel, a factor or a time
// that cannot be negative. Such a value would otherwise play an instrument no hardware is.
template <typename Number>
Number within(Number value, Number least, Number most, const char* option) {
    // Only floating types can hold inf or NaN. The check must come first because a NaN fails
    // neither comparison below and would pass the range check.
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(value)) {
            usageError(QStringLiteral("--%1 must be a finite number.").arg(QLatin1String(option)));
        }
    }
    if (value < least || value > most) {
        usageError(QStringLiteral("--%1 must lie between %2 and %3, not %4.")
                       .arg(QLatin1String(option))
                       .arg(least)
                       .arg(most)
                       .arg(value));
    }
    return value;
}

template <typename Number>
Number atLeastZero(Number value, const char* option) {
    // The upper bound is the type's maximum, so only negative values are refused.
    return within(value, Number{0}, std::numeric_limits<Number>::max(), option);
}

Options parse(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays a Tarvex monochromator on a pseudo-terminal until SIGINT or SIGTERM.\n"
        "Prints the port (or the link) as its first line on stdout.\n"
        "WORD is a command word such as pos, goto or wavelength; * means every word.\n"
        "'halvorin-sim lamp' instead prints one reading of a simulated calibration lamp\n"
        "(see 'halvorin-sim lamp --help')."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Registers an option. Options given a value name take an argument; the rest are plain flags.
    const auto option = [&](const char* name, const char* help, const char* value = nullptr) {
        QCommandLineOption o{QString::fromLatin1(name), QString::fromLatin1(help)};
        if (value != nullptr) {
            o.setValueName(QString::fromLatin1(value));
        }
        parser.addOption(o);
    };
    option("link", "Make PATH a symbolic link to the port; removed on exit.", "PATH");
    option("product", "Product ID answered to <device?> (default TMC300).", "ID");
    option("serial", "Serial number answered to <serial?> (default 10231).", "N");
    option("firmware", "Firmware version answered to <firmware?> (default 1.2.0).", "VER");
    option("homed", "Start homed with the grating at STEPS (default: not homed).", "STEPS");
    option("time-scale", "Factor on every motion time; 0 ends moves at once (default 1).", "X");
    option("reply-delay", "Wait MS milliseconds before every reply.", "MS");
    option("silent", "Give no reply to WORD.", "WORD");
    option("garbage", "Answer WORD with printable junk.", "WORD");
    option("non-utf8", "Answer WORD with bytes that are not UTF-8.", "WORD");
    option("error", "Answer WORD with <WORD error>.", "WORD");
    option("invalid", "Answer WORD with <invalid command>.", "WORD");
    option("override", "Answer WORD with exactly TEXT (repeatable).", "WORD=TEXT");
    option("undef-forever", "Every goto answers undef, even after homing.");
    option("disconnect-after", "Unplug after N more requests have been answered.", "N");
    option("never-stop", "The motor keeps reporting a non-zero status and speed.");
    option("chunks", "Write replies in pieces of BYTES with MS milliseconds between.", "BYTES:MS");
    option("verbose", "Print every request received on stderr.");
    // process() handles --help and --version itself and exits on an unknown option.
    parser.process(app);

    Options o;
    // No positional arguments are accepted; "lamp" is recognised only in main, before parsing
    // starts.
    if (!parser.positionalArguments().isEmpty()) {
        usageError(QStringLiteral("unexpected argument '%1'.")
                       .arg(parser.positionalArguments().constFirst()));
    }
    o.link = parser.value(QStringLiteral("link"));
    if (parser.isSet(QStringLiteral("product"))) {
        o.identity.product_id = parser.value(QStringLiteral("product"));
    }
    if (parser.isSet(QStringLiteral("serial"))) {
        o.identity.serial_no = number<long long>(parser.value(QStringLiteral("serial")), "serial");
    }
    if (parser.isSet(QStringLiteral("firmware"))) {
        o.identity.firmware = parser.value(QStringLiteral("firmware"));
    }
    if (parser.isSet(QStringLiteral("homed"))) {
        // A homed start must lie within the travel, from 0 to kTravelEnd steps.
        o.homed_at = within(number<long long>(parser.value(QStringLiteral("homed")), "homed"), 0LL,
                            sim::FirmwareDefaults::kTravelEnd, "homed");
    }
    if (parser.isSet(QStringLiteral("time-scale"))) {
        o.time_scale = atLeastZero(
            number<double>(parser.value(QStringLiteral("time-scale")), "time-scale"), "time-scale");
    }
    if (parser.isSet(QStringLiteral("reply-delay"))) {
        o.reply_delay_ms = atLeastZero(
            number<int>(parser.value(QStringLiteral("reply-delay")), "reply-delay"), "reply-delay");
    }
    o.silent = parser.value(QStringLiteral("silent"));
    o.garbage = parser.value(QStringLiteral("garbage"));
    o.non_utf8 = parser.value(QStringLiteral("non-utf8"));
    o.error = parser.value(QStringLiteral("error"));
    o.invalid = parser.value(QStringLiteral("invalid"));
    o.overrides = parser.values(QStringLiteral("override"));
    for (const QString& entry : o.overrides) {
        // The '=' must sit past position 0: an entry with no '=' (-1) or with an empty WORD such
        // as "=x" (0) is refused. TEXT may be empty.
        if (entry.indexOf(QLatin1Char('=')) <= 0) {
            usageError(QStringLiteral("--override expects WORD=TEXT, not '%1'.").arg(entry));
        }
    }
    o.undef_forever = parser.isSet(QStringLiteral("undef-forever"));
    o.never_stop = parser.isSet(QStringLiteral("never-stop"));
    o.verbose = parser.isSet(QStringLiteral("verbose"));
    if (parser.isSet(QStringLiteral("disconnect-after"))) {
        o.disconnect_after = atLeastZero(
            number<int>(parser.value(QStringLiteral("disconnect-after")), "disconnect-after"),
            "disconnect-after");
    }
    if (parser.isSet(QStringLiteral("chunks"))) {
        // Requires exactly one colon: "8:20" gives pieces of 8 bytes 20 ms apart, while "8" and
        // "8:20:1" are refused.
        const QStringList parts = parser.value(QStringLiteral("chunks")).split(QLatin1Char(':'));
        if (parts.size() != 2) {
            usageError(QStringLiteral("--chunks expects BYTES:MS."));
        }
        o.chunks = {atLeastZero(number<int>(parts[0], "chunks"), "chunks"),
                    atLeastZero(number<int>(parts[1], "chunks"), "chunks")};
    }
    return o;
}

// Optional settings are applied only when their option was given. The string knobs and flags are
// always passed, even when empty or false.
void apply(const Options& o, InstrumentSimulator& simulator) {
    if (o.homed_at) {
        simulator.setPosition(*o.homed_at, true);
    }
    if (o.time_scale) {
        simulator.setMotionTimeScale(*o.time_scale);
    }
    if (o.reply_delay_ms) {
        simulator.setReplyDelay(std::chrono::milliseconds(*o.reply_delay_ms));
    }
    simulator.setSilentOn(o.silent);
    simulator.setGarbageOn(o.garbage);
    simulator.setNonUtf8On(o.non_utf8);
    simulator.setErrorOn(o.error);
    simulator.setInvalidOn(o.invalid);
    for (const QString& entry : o.overrides) {
        // Splits at the first '=', so TEXT may itself contain '=': "pos=<pos 1=2>" gives the word
        // "pos" and the text "<pos 1=2>".
        const auto at = entry.indexOf(QLatin1Char('='));
        simulator.setReplyOverride(entry.left(at), entry.mid(at + 1).toUtf8());
    }
    simulator.setUndefForever(o.undef_forever);
    simulator.setMotorNeverStops(o.never_stop);
    if (o.chunks) {
        simulator.setChunkedReplies(o.chunks->first, std::chrono::milliseconds(o.chunks->second));
    }
    if (o.disconnect_after) {
        simulator.setDisconnectAfter(*o.disconnect_after);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    // The lamp runs once per scan step: answer it before any of Qt's start-up.
    if (argc > 1 && std::strcmp(argv[1], "lamp") == 0) {
        // Passes argv shifted by one, so the lamp command sees "lamp" in the place of its program
        // name.
        return sim::runLampCommand(argc - 1, argv + 1);
    }
    const QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("halvorin-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HALVORIN_SIM_VERSION));
    // Parsing may exit before any signal mask or simulator exists.
    const Options options = parse(app);

    // Block the stop signals before the simulator's thread exists, so that it inherits the mask
    // and the signals are taken here, synchronously.
    sigset_t stop_signals;
    // SIGHUP joins SIGINT and SIGTERM, so losing the controlling terminal also ends the wait below
    // and returns normally.
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    InstrumentSimulator simulator(options.identity);
    // The link is made before the port name is printed, so the first line of output is ready to
    // use once it appears.
    if (!options.link.isEmpty() && !simulator.setLink(options.link)) {
        QTextStream(stderr) << "halvorin-sim: cannot make the link " << options.link << ".\n";
        return 1;
    }
    apply(options, simulator);
    std::printf("%s\n", qPrintable(simulator.portName()));
    // Flushed at once because stdout to a pipe is fully buffered, and a waiting script needs this
    // first line.
    std::fflush(stdout);

    int shown = 0;
    // A 100 ms timeout makes sigtimedwait return -1 on each tick, so the loop wakes ten times a
    // second to print new requests and ends only when a blocked stop signal is taken.
    const timespec tick{0, 100'000'000};
    while (sigtimedwait(&stop_signals, nullptr, &tick) < 0) {
        if (options.verbose) {
            // `shown` counts the requests already printed, so each request is written to stderr
            // only once.
            const QStringList requests = simulator.received();
            for (; shown < requests.size(); ++shown) {
                QTextStream(stderr) << requests[shown] << '\n';
            }
        }
    }
    return 0;
}
