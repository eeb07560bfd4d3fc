/*
 * Parses the console tool's command line and runs one command, returning an exit status.
 * parseInvocation separates global options from the command and its arguments. runCli answers help
 * and version itself, passes update-check, fit and scan to their own runners, runs list here, and
 * looks up every other command in the handlers table. Each handler gets a Context and an
 * Instrument that finds and opens the monochromator only when first called, so argument errors are
 * reported first. Exceptions thrown anywhere become one message on err and an exit status in
 * runCli's catch clauses.
 */
#include "CliApp.h"

#include <QDir>
#include <functional>
#include <map>
#include <optional>

#include <TarvexSerial/Errors.h>

#include "CliSupport.h"
#include "Defaults.h"
#include "ExtraPorts.h"
#include "FindDevices.h"
#include "FitCommand.h"
#include "HalvorinVersion.h"
#include "Monochromator.h"
#include "ScanCommand.h"
#include "UpdateCheckCommand.h"

namespace {

// One parsed command line.
struct Invocation {
    // Empty when no --port was given; the single attached instrument is then searched for.
    QString port;
    bool json = false;
    // Set to "help" or "version" by those options, otherwise the first word that is not an option.
    QString command;
    // Every word after the command, in order, including words that look like options.
    QStringList arguments;
};

// Bundles what every handler needs so that all handlers share one signature. Its references point
// at runCli's parameters and its Invocation, so a Context must not outlive that call.
struct Context {
    const Invocation& call;
    QTextStream& out;
    QTextStream& err;
    std::atomic_bool& stop;
    // Null when runCli was given no signal flags; SingleMove then does nothing.
    std::atomic_bool* single_move;
};

// Marks the wait for one move, for the Ctrl+C handler.
class SingleMove {
public:
    // Raises the shared flag, when there is one, so the Ctrl+C handler knows that a single move is
    // being waited for.
    explicit SingleMove(const Context& c) : flag_(c.single_move) {
        if (flag_) {
            flag_->store(true);
        }
    }
    // Also runs when the move throws, so the flag never stays raised after the wait has ended.
    ~SingleMove() {
        if (flag_) {
            flag_->store(false);
        }
    }
    SingleMove(const SingleMove&) = delete;
    SingleMove& operator=(const SingleMove&) = delete;

private:
    std::atomic_bool* flag_;
};

void expectArguments(const Context& c, qsizetype least, qsizetype most) {
    const qsizetype n = c.call.arguments.size();
    if (n < least || n > most) {
        throw UsageError{
            QStringLiteral("Wrong number of arguments for \"%1\".").arg(c.call.command)};
    }
}

void report(const Context& c, const Fields& fields, bool oneLine = false) {
    printResult(c.out, fields, c.call.json, oneLine);
}

QVariant whole(long long value) {
    return wholeValue(value);
}

// Each coefficient that isWhole reports is sent as a whole value, and the rest as doubles.
Fields equationFields(const CalibrationEquation& e) {
    auto number = [](const Number& n) {
        return n.isWhole() ? whole(n.toWhole()) : QVariant(n.toDouble());
    };
    return {{QStringLiteral("cubic"), number(e.cubic())},
            {QStringLiteral("quadratic"), number(e.quadratic())},
            {QStringLiteral("linear"), number(e.linear())},
            {QStringLiteral("constant"), number(e.constant())},
            {QStringLiteral("equation"), e.toString()}};
}

// The instrument of the command line, found only when a command asks for it: the command
// reads its arguments first, so that a usage error is told as one, also when the search for
// the instrument would have failed.
class Instrument {
public:
    // Takes the port lookup as a function, so neither the search nor the opening happens before a
    // handler first calls this object.
    explicit Instrument(std::function<QString()> port) : port_(std::move(port)) {}
    // The first call builds the monochromator and holds its port; later calls return the same
    // object, so a handler that calls instrument() several times opens the port once.
    TarvexMonochromator& operator()() {
        if (!monochromator_) {
            monochromator_.emplace(port_());
            // No other program may come between this command's exchanges.
            monochromator_->holdPort();
        }
        return *monochromator_;
    }

private:
    std::function<QString()> port_;
    // Empty until the first call. It is destroyed with the Instrument at the end of runCli's try
    // block.
    std::optional<TarvexMonochromator> monochromator_;
};

using Handler = std::function<void(const Context&, Instrument&)>;

// Built on first use and kept for the rest of the program. Every entry checks its arguments, and
// usercal its word, before calling instrument(), so a usage error is reported even when no
// instrument is attached.
const std::map<QString, Handler>& handlers() {
    static const std::map<QString, Handler> table{
        {QStringLiteral("info"),
         [](const Context& c, Instrument& instrument) {
             expectArguments(c, 0, 0);
             TarvexMonochromator& m = instrument();
             const long long serial = m.serial_no();
             const Version firmware = m.firmware();
             const double wavelength = m.wavelength();
             const long long position = m.position();
             const bool user = m.use_user_calibration();
             const bool calibrated = m.calibrated();
             report(c, {{QStringLiteral("port"), m.com_port},
                        {QStringLiteral("serial"), whole(serial)},
                        {QStringLiteral("firmware"), firmware.toString()},
                        {QStringLiteral("wavelength"), wavelength},
                        {QStringLiteral("position"), whole(position)},
                        {QStringLiteral("user_calibration"), user},
                        {QStringLiteral("calibrated"), calibrated}});
         }},
        {QStringLiteral("wavelength"),
         [](const Context& c, Instrument& instrument) {
             expectArguments(c, 0, 1);
             if (!c.call.arguments.isEmpty()) {
                 // Parsed before instrument() is called, so a bad NM is rejected before any port
                 // is opened.
                 const double nm = parseWavelength(c.call.arguments[0], QStringLiteral("NM"), true);
                 TarvexMonochromator& m = instrument();
                 // Lasts to the end of the if block, so the flag covers the move but not the
                 // read-back below.
                 const SingleMove moving(c);
                 // The zeroth order is asked for with a whole 0; every wavelength goes as a real.
                 m.wavelength(nm == 0.0 ? Number(0) : Number(nm));
             }
             // Without an argument this only reads. After a set it reads back, so the printed
             // value is what the instrument reports, not the NM that was asked for.
             report(c, {{QStringLiteral("wavelength"), instrument().wavelength()}});
         }},
        {QStringLiteral("position"),
         [](const Context& c, Instrument& instrument) {
             expectArguments(c, 0, 0);
             report(c, {{QStringLiteral("position"), whole(instrument().position())}});
         }},
        {QStringLiteral("goto"),
         [](const Context& c, Instrument& instrument) {
             expectArguments(c, 1, 1);
             const double target = parseSteps(c.call.arguments[0], QStringLiteral("STEPS"));
             TarvexMonochromator& m = instrument();
             {
                 // The inner block ends the SingleMove before the position is read back, so Ctrl+C
                 // during that read is not treated as interrupting a move.
                 const SingleMove moving(c);
                 m.position(target);
             }
             report(c, {{QStringLiteral("position"), whole(m.position())}});
         }},
        {QStringLiteral("move"),
         [](const Context& c, Instrument& instrument) {
             expectArguments(c, 1, 2);
             const double steps = parseSteps(c.call.arguments[0], QStringLiteral("STEPS"));
             // Without a second argument the move runs at Defaults::MAX_SPEED.
             const double speed = c.call.arguments.size() == 2
                                      ? parseSteps(c.call.arguments[1], QStringLiteral("SPEED"))
                                      : double(Defaults::MAX_SPEED);
             TarvexMonochromator& m = instrument();
             {
                 const SingleMove moving(c);
                 m.move(steps, speed);
             }
             report(c, {{QStringLiteral("position"), whole(m.position())}});
         }},
        {QStringLiteral("home"),
         [](const Context& c, Instrument& instrument) {
             expectArguments(c, 0, 0);
             TarvexMonochromator& m = instrument();
             {
                 const SingleMove moving(c);
                 m.goHome();
             }
             report(c, {{QStringLiteral("position"), whole(m.position())}});
         }},
        {QStringLiteral("usercal"),
         [](const Context& c, Instrument& instrument) {
             expectArguments(c, 0, 1);
             if (!c.call.arguments.isEmpty()) {
                 // Lower-cased, so "ON" and "Off" are accepted too.
                 const QString choice = c.call.arguments[0].toLower();
                 if (choice != u"on" && choice != u"off") {
                     throw UsageError{QStringLiteral("usercal takes \"on\" or \"off\".")};
                 }
                 instrument().use_user_calibration(choice == u"on");
             }
             report(c, {{QStringLiteral("user_calibration"), instrument().use_user_calibration()}});
         }},
        {QStringLiteral("equation"),
         [](const Context& c, Instrument& instrument) {
             expectArguments(c, 0, 1);
             if (!c.call.arguments.isEmpty() && c.call.arguments[0] != u"--factory") {
                 throw UsageError{QStringLiteral("equation takes only --factory.")};
             }
             TarvexMonochromator& m = instrument();
             // No argument reads the user equation; --factory, the only argument accepted, reads
             // the factory one.
             report(c, equationFields(c.call.arguments.isEmpty() ? m.getUserEquation()
                                                                 : m.getFactoryEquation()));
         }},
        {QStringLiteral("set-equation"),
         [](const Context& c, Instrument& instrument) {
             expectArguments(c, 4, 4);
             const auto& a = c.call.arguments;
             // All four coefficients are parsed before the port is opened.
             const CalibrationEquation equation(parseNumber(a[0], QStringLiteral("CUBIC")),
                                                parseNumber(a[1], QStringLiteral("QUADRATIC")),
                                                parseNumber(a[2], QStringLiteral("LINEAR")),
                                                parseNumber(a[3], QStringLiteral("CONSTANT")));
             instrument().setUserEquation(equation);
             // Prints the equation as it was sent, not as read back from the instrument.
             report(c, equationFields(equation));
         }},
        {QStringLiteral("zero-order"),
         [](const Context& c, Instrument& instrument) {
             expectArguments(c, 0, 1);
             if (!c.call.arguments.isEmpty() && c.call.arguments[0] != u"--factory") {
                 throw UsageError{QStringLiteral("zero-order takes only --factory.")};
             }
             TarvexMonochromator& m = instrument();
             // No argument reads the user value; --factory reads the factory one.
             const long long steps =
                 c.call.arguments.isEmpty() ? m.zeroth_order() : m.factory_zero_order();
             report(c, {{QStringLiteral("zero_order"), whole(steps)}});
         }},
        {QStringLiteral("set-zero-order"),
         [](const Context& c, Instrument& instrument) {
             expectArguments(c, 1, 1);
             const Number steps = parseNumber(c.call.arguments[0], QStringLiteral("STEPS"));
             TarvexMonochromator& m = instrument();
             m.zeroth_order(steps);
             // Reads back after the write, so the output shows the value the instrument reports.
             report(c, {{QStringLiteral("zero_order"), whole(m.zeroth_order())}});
         }},
    };
    return table;
}

// The instruments on the system's ports and on those HALVORIN_EXTRA_PORTS names, as the console
// finds them.
TarvexDeviceFinder::DeviceMap findMonochromators() {
    return TarvexDeviceFinder::find_monochromators(
        TarvexDeviceFinder::system_port_enumerator(extraPortPaths()));
}

// One line per instrument, or in JSON one object per line; an empty listing in JSON is "[]",
// so that a script reading the output as JSON always reads something.
void listMonochromators(const Context& c) {
    expectArguments(c, 0, 0);
    const auto found = findMonochromators();
    // An empty result still leads to status 0 in runCli. The message goes to err, so stdout holds
    // only the JSON.
    if (found.isEmpty()) {
        if (c.call.json) {
            c.out << "[]\n";
            c.out.flush();
        }
        c.err << "halvorin-cli: no monochromator was found.\n";
        c.err.flush();
        return;
    }
    for (const auto& [port, device] : found) {
        // Such an entry gets only its port and the holder's name.
        if (device.in_use_by()) {
            // Another program holds it, so it was not asked who it is.
            report(c,
                   {{QStringLiteral("port"), port},
                    {QStringLiteral("in_use_by"), *device.in_use_by()}},
                   true);
            continue;
        }
        // When the finder has no firmware for an entry, an empty string is printed in its place.
        report(c,
               {{QStringLiteral("port"), port},
                {QStringLiteral("product"), device.product_id()},
                {QStringLiteral("serial"), whole(device.serial_no())},
                {QStringLiteral("firmware"),
                 device.firmware() ? device.firmware()->toString() : QString()}},
               true);
    }
}

// The one monochromator attached, when the caller named none.
QString onlyMonochromator() {
    // Searches on every call; an Instrument calls it at most once.
    const auto found = findMonochromators();
    if (found.isEmpty()) {
        throw ConnectionError(
            QStringLiteral("No monochromator was found. Check the connection, or name its port "
                           "with --port."));
    }
    // With several instruments the message lists their ports, joined by ", ", and the error is a
    // usage error with status 2, not a connection error.
    if (found.size() > 1) {
        QStringList ports;
        for (const auto& entry : found) {
            ports.append(entry.first);
        }
        throw UsageError{QStringLiteral("Several monochromators were found (%1); name one with "
                                        "--port.")
                             .arg(ports.join(QStringLiteral(", ")))};
    }
    // Exactly one entry remains here.
    return found.front().first;
}

// Options of commands that take a value, which may itself look like an option ("--then
// --json" runs a command named --json); that value is never read as a global option.
bool takesValue(const QString& argument) {
    // Only these three options take a value.
    return argument == u"--csv" || argument == u"--then" || argument == u"--url";
}

// Global options stand anywhere on the line, before or after the command, so that a script
// may append "--json" to any command it builds.
Invocation parseInvocation(const QStringList& arguments) {
    Invocation call;
    bool have_command = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == u"--json") {
            call.json = true;
        } else if (a == u"--port") {
            // The next word becomes the port whatever it looks like; a --port at the end of the
            // line is a usage error.
            if (++i >= arguments.size()) {
                throw UsageError{QStringLiteral("--port needs a port name.")};
            }
            call.port = arguments[i];
        } else if (a.startsWith(u"--port=")) {
            // "--port=" is seven characters long, so "--port=COM3" gives "COM3", while "--port="
            // alone leaves the port empty, which later means a search.
            call.port = a.mid(7);
        } else if (a == u"--help" || a == u"-h") {
            call.command = QStringLiteral("help");
            return call;
        } else if (a == u"--version") {
            call.command = QStringLiteral("version");
            return call;
        } else if (have_command) {
            call.arguments.append(a);
            // A value-taking option swallows the next word, so in "--then --json" the --json goes
            // to the scan instead of setting JSON output. When the option ends the line it is kept
            // without a value.
            if (takesValue(a) && i + 1 < arguments.size()) {
                call.arguments.append(arguments[++i]);
            }
        } else if (a.startsWith(u"-") && a != u"-") {
            throw UsageError{QStringLiteral("Unknown option \"%1\".").arg(a)};
        } else {
            call.command = a;
            have_command = true;
        }
    }
    if (!have_command) {
        throw UsageError{QStringLiteral("No command given.")};
    }
    return call;
}

}  // namespace

QString cliUsage() {
    return QStringLiteral(
        "Usage: halvorin-cli [--port PORT] [--json] COMMAND [ARGS]\n"
        "\n"
        "Commands:\n"
        "  list                         the monochromators attached: port, product, serial,\n"
        "                               firmware\n"
        "  info                         identity, wavelength, position and calibration state\n"
        "  wavelength [NM]              read, or set (0 is the zeroth order, white light)\n"
        "  position                     read the grating position in steps\n"
        "  goto STEPS                   go to a position (homes first when needed)\n"
        "  move STEPS [SPEED]           move by steps (negative towards home) at SPEED steps/s\n"
        "  home                         home the grating\n"
        "  usercal [on|off]             read or choose the user calibration\n"
        "  equation [--factory]         read the user or factory calibration equation\n"
        "  set-equation CUBIC QUADRATIC LINEAR CONSTANT\n"
        "                               write the user calibration equation\n"
        "  zero-order [--factory]       read the user or factory zeroth-order position\n"
        "  set-zero-order STEPS         write the user zeroth-order position\n"
        "  scan START END STEP DELAY [--csv FILE] [--then CMD]\n"
        "       [--measure CMD | --measure-attribute ATTRIBUTE]\n"
        "       [--measure-timeout SECONDS]\n"
        "                               home, then step from START to END (nm) pausing DELAY\n"
        "                               seconds at each wavelength; Ctrl+C stops it. --csv\n"
        "                               writes the wavelengths reached, with their times, to\n"
        "                               FILE; --then runs CMD through /bin/sh at each\n"
        "                               wavelength (HALVORIN_WAVELENGTH, HALVORIN_STEP in its\n"
        "                               environment) and adds its output to the step's line.\n"
        "                               --measure reads a detector at each wavelength, before\n"
        "                               --then: the number on the last line CMD prints (run as\n"
        "                               --then runs it), or the Tango attribute\n"
        "                               tango://HOST:PORT/domain/family/member/Attribute\n"
        "                               (#dbase=no without a database) or\n"
        "                               domain/family/member/Attribute (TANGO_HOST); a reading\n"
        "                               taking longer than --measure-timeout (10 s) fails\n"
        "  update-check [--url URL]     ask the web server for the latest released version\n"
        "  fit FILE [--write]           fit calibration points from a CSV file and print the\n"
        "                               coefficients and residuals; --write also saves them as\n"
        "                               the user calibration and reads them back\n"
        "\n"
        "Options (before or after the command):\n"
        "  --port PORT                  serial port of the monochromator; may be left out when\n"
        "                               exactly one is attached\n"
        "  --json                       print one JSON object per result\n"
        "  --help                       print this help and exit\n"
        "  --version                    print the version and exit\n"
        "\n"
        "Exit status: 0 success, 1 the instrument rejected a command or a reply did not read,\n"
        "2 usage error, 3 connection error, 4 the scan's --then command failed or its --csv\n"
        "file could not be written, 5 the scan's detector gave no reading.\n");
}

// A fixed name in the system's temporary directory, so every run uses the same path.
QString cliLogFilePath() {
    return QDir(QDir::tempPath()).filePath(QStringLiteral("halvorin-cli.log"));
}

// Every exception of the four caught kinds ends here as one message on err and an exit status;
// nothing of those kinds propagates to the caller.
int runCli(const QStringList& arguments, QTextStream& out, QTextStream& err, std::atomic_bool& stop,
           bool err_is_terminal, CliSignalFlags* flags) {
    try {
        const Invocation call = parseInvocation(arguments);
        if (call.command == u"help") {
            out << cliUsage();
            return CliSuccess;
        }
        if (call.command == u"version") {
            out << "halvorin-cli " << HALVORIN_VERSION_TEXT << '\n';
            return CliSuccess;
        }
        // single_move is passed on only when the caller supplied signal flags.
        const Context context{call, out, err, stop, flags ? &flags->single_move : nullptr};
        // Needs no instrument; its runner returns its own exit status.
        if (call.command == u"update-check") {
            return runUpdateCheckCommand(call.arguments, call.json, out, err);
        }
        if (call.command == u"fit") {
            // fit and scan get the same port lookup as the handlers, run when their runners call
            // it.
            return runFitCommand(
                call.arguments, call.json,
                [&call] { return call.port.isEmpty() ? onlyMonochromator() : call.port; }, out,
                err);
        }
        if (call.command == u"scan") {
            return runScanCommand(
                call.arguments, call.json,
                [&call] { return call.port.isEmpty() ? onlyMonochromator() : call.port; },
                {out, err, stop, err_is_terminal, flags});
        }
        if (call.command == u"list") {
            // list does its own search, so --port has no effect on it.
            listMonochromators(context);
            return CliSuccess;
        }
        const auto handler = handlers().find(call.command);
        if (handler == handlers().end()) {
            throw UsageError{QStringLiteral("Unknown command \"%1\".").arg(call.command)};
        }
        // The lambda captures call by reference, which is safe because call lives until the end of
        // the try block, past any use of the instrument.
        Instrument instrument(
            [&call] { return call.port.isEmpty() ? onlyMonochromator() : call.port; });
        handler->second(context, instrument);
        return CliSuccess;
    } catch (const UsageError& e) {
        // Usage errors give status 2, as the help text lists.
        err << usageErrorText(e.message);
        return CliUsageError;
    } catch (const ConnectionError& e) {
        // Connection errors give status 3.
        err << connectionErrorText(e);
        return CliConnectionError;
    } catch (const ValueError& e) {
        // An instrument value error gives status 1. It is caught before std::exception, so it
        // keeps its own message form.
        err << "halvorin-cli: " << e.message() << '\n';
        return CliInstrumentError;
    } catch (const std::exception& e) {
        // Any other standard exception also gives status 1, with its what() text.
        err << "halvorin-cli: unexpected error: " << e.what() << '\n';
        return CliInstrumentError;
    }
}
