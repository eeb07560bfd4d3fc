#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>

// `halvorin-cli fit FILE [--write]`: fits calibration points from a points file (the set
// wavelength column may be empty) with the calibration window's own fit and prints the four
// coefficients, the degree, the points used and the residuals in steps; with `json`, one
// object. `--write` then writes the equation into the instrument as the user calibration and
// switches the user calibration on, then reports what the instrument holds as read back:
// `written` (it holds the coefficients sent) and `user_calibration` (it uses them).
//
// `port` is asked for only when writing; it may throw the command line's own errors, which
// pass through. Returns the exit status: 2 for a usage error, an unreadable file, fewer than
// two usable points, points refused as a fit (two at one measured wavelength, coefficients that
// are not finite) or a fit that does not rise over 260 to 1100 nm (printed, never written); 3
// when the instrument cannot be reached; 1 when anything of the write failed: a rejected
// coefficient, other coefficients held afterwards, or the user calibration not switched on.
int runFitCommand(const QStringList& arguments, bool json, const std::function<QString()>& port,
                  QTextStream& out, QTextStream& err);
