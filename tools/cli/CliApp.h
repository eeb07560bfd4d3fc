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
};

// Runs one command line (without the program name) and returns its exit status. Results go to
// `out`, messages to `err`. `stop` ends a running scan at its next check, as Ctrl+C does.
int runCli(const QStringList& arguments, QTextStream& out, QTextStream& err,
           std::atomic_bool& stop);

[[nodiscard]] QString cliUsage();
