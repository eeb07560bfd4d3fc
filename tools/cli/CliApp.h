#pragma once

#include <QStringList>
#include <QTextStream>
#include <atomic>

// Exit statuses of halvorin-cli.
enum CliStatus : int {
    CliSuccess = 0,
    CliInstrumentError = 1,  // the instrument rejected a command or a reply did not read
    CliUsageError = 2,
    CliConnectionError = 3,
    CliCommandFailed = 4,   // a scan's --then command failed, or its --csv file was not written
    CliDetectorFailed = 5,  // a scan's detector (--measure, --measure-attribute) gave no reading
};

// What the process's signal handlers and the running command tell each other. Written by the
// command's thread and read by the handlers, or the other way round: lock-free atomics only.
struct CliSignalFlags {
    // Set while a command that moves the grating once (goto, move, home, wavelength NM) waits
    // for the move, which no stop ends: Ctrl+C can then say that the tool waits for it.
    std::atomic_bool single_move{false};
    // Set while a scan runs: SIGTERM and SIGHUP then stop it as Ctrl+C does, so that its record
    // is written and its --then command ended, instead of ending the process at once.
    std::atomic_bool scanning{false};
    // The signal that set the stop flag (SIGINT, SIGTERM, SIGHUP); 0 when none did.
    std::atomic_int stop_signal{0};
};
static_assert(std::atomic_bool::is_always_lock_free && std::atomic_int::is_always_lock_free);

// Runs one command line (without the program name) and returns its exit status. Results go to
// `out`, messages to `err`. `stop` ends a running scan at its next check, as Ctrl+C does, and
// may be set from another thread or a signal handler. `err_is_terminal` says that `err` ends
// on a terminal, where a scan draws its progress line. `flags`, when given, are kept up to date
// for the signal handlers (see CliSignalFlags).
int runCli(const QStringList& arguments, QTextStream& out, QTextStream& err, std::atomic_bool& stop,
           bool err_is_terminal = false, CliSignalFlags* flags = nullptr);

// The log file of halvorin-cli, apart from the console's so that a run of the tool does not
// empty the console's log: "halvorin-cli.log" in the system's temporary directory.
[[nodiscard]] QString cliLogFilePath();

[[nodiscard]] QString cliUsage();
