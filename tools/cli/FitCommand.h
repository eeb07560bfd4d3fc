#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>

// `halvorin-cli fit FILE [--write]`: fits calibration points from a points file (the set
// wavelength column may be empty) with the calibration window's own fit and prints the four
// coefficients, the degree, the points used and the residuals in steps; with `json`, one
// object. `--write` then writes the equation into the instrument as the user calibration, the
// way the window's Save does, and reads the four coefficients back to confirm them.
//
// `port` is asked for only when writing; it may throw the command line's own errors, which
// pass through. Returns the exit status: 2 for a usage error, an unreadable file or fewer than
// two usable points; 3 when the instrument cannot be reached; 1 when it rejects the write or
// holds other coefficients afterwards.
int runFitCommand(const QStringList& arguments, bool json, const std::function<QString()>& port,
                  QTextStream& out, QTextStream& err);
