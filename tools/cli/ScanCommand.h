#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <atomic>
#include <functional>

#include "CliApp.h"

// Where `halvorin-cli scan` writes and what ends it.
struct ScanCommandIo {
    QTextStream& out;        // one line (or JSON object) per wavelength, then the summary
    QTextStream& err;        // messages, and the progress line when a terminal
    std::atomic_bool& stop;  // set by Ctrl+C; ends the running --then command and the scan
    bool err_is_terminal;    // draw the progress line on `err`
    // Told that a scan runs, and which signal set `stop`; may be null.
    CliSignalFlags* flags = nullptr;
};

// `halvorin-cli scan START END STEP DELAY [--csv FILE] [--then CMD] [--json]`: the console's
// scan (src/models/WavelengthScanRun), widened as the scan tool bar widens it, with one line
// per wavelength reached: its time and the wavelength, then the output of CMD when given. The
// last line says how the scan ended ("completed" or "stopped") and its last wavelength.
//
// - On a terminal, `err` carries a single updating line "Scan k of n · m:ss left"; nothing
//   else goes there unless something fails.
// - `--csv FILE` writes the scan record as the console's File > Export Last Scan… does
//   (ScanRecordCsv), whole or not at all, however the scan ended. FILE is tried before anything
//   moves; one that cannot be written is a usage error.
// - `--then CMD` runs CMD (runStepCommand) after each wavelength is reached and before the
//   pause; its standard output, line ends made spaces, follows the step's line (in JSON,
//   "then" holds it as it came, without its last line feeds). A failure of CMD ends the scan
//   with a message naming the step.
// - `--measure CMD` (a CommandDetector, its standard error passed on as --then's) or
//   `--measure-attribute ATTRIBUTE` (the Tango reader module) reads a detector at each step,
//   before --then; the reading follows the wavelength on the step's line ("signal" in JSON) and
//   fills the file's signal column. A reading that fails ends the scan with a message naming the
//   step; a detector that cannot be made (the module missing) ends the command before anything
//   moves. `--measure-timeout` bounds each reading (10 s when not given).
//
// Returns the exit status: 0 for a scan completed or stopped by Ctrl+C, 128 + the signal for one
// stopped by SIGTERM or SIGHUP (the record says which), 4 when CMD failed or the file
// could not be written at the end, 5 when the detector failed or could not be made. Usage errors
// (UsageError), connection errors (also while homing) and the instrument's refusals (ValueError)
// leave as exceptions once the record has been written. `port` is asked for once the command line
// has been read.
//
// Threads: runs on the calling thread; see ScanCommandIo for `stop`.
int runScanCommand(const QStringList& arguments, bool json, const std::function<QString()>& port,
                   const ScanCommandIo& io);
