#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

// A command run once at each wavelength a scan reaches: `halvorin-cli scan --then CMD`, and a
// detector command whose output is the step's reading (the console's and the tool's).

// How one run of the command ended.
struct StepCommandResult {
    // A step's output is for a line of the scan, not a data channel: a command that floods it
    // must not cost the tool its memory. Its standard error is passed on, never kept.
    static constexpr qsizetype MAX_OUTPUT = 64 * 1024;

    enum class End {
        Succeeded,    // exit status 0
        Failed,       // another exit status, in `code`
        Killed,       // ended by signal `code`, not by us
        NotStarted,   // the shell could not be started; `error` says why
        Interrupted,  // the stop flag was set while it ran, and it was ended
        TimedOut,     // it ran past its time-out, and it was ended
    };
    End end = End::Succeeded;
    int code = 0;
    QString error;
    QByteArray output;             // its standard output, up to MAX_OUTPUT bytes
    long long output_dropped = 0;  // bytes it printed beyond those, discarded as they came
    double timeout_seconds = 0.0;  // the time-out it ran under; 0: none

    // "exited with status 3", "was ended by signal 9", "could not be started: ...",
    // "ran longer than 10 s"
    [[nodiscard]] QString failureText() const;
};

// Runs `command` through /bin/sh -c and waits for it. The wavelength (nm, as the step line
// prints it) and the step (1-based) reach it as HALVORIN_WAVELENGTH and HALVORIN_STEP in its
// environment, never in the command text, so that no value can be read as shell syntax. Its
// standard input is /dev/null; its standard error is handed to `error_lines` a whole line at a
// time (the last one perhaps without its line feed, and a line longer than MAX_OUTPUT in
// pieces) as it comes. Its standard output is kept up to MAX_OUTPUT bytes; the rest is read
// and dropped as it comes, and counted.
//
// The command runs in a process group of its own: when `stop` is set while it runs, the group
// gets SIGINT, as from Ctrl+C at a terminal, and SIGKILL once the shell has ended or two
// seconds later, so that what the shell started, in the background too, ends with it. A
// command still running `timeout_seconds` after it started (a value above 0) is ended the same
// way (End::TimedOut); 0 lets it run for as long as it takes.
//
// Threads: runs on the calling thread; `stop` may be set from any thread or a signal handler.
[[nodiscard]] StepCommandResult runStepCommand(
    const QString& command, const QString& wavelength, long long step, const std::atomic_bool& stop,
    const std::function<void(const QByteArray&)>& error_lines, double timeout_seconds = 0.0);
