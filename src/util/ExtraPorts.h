#pragma once

#include <QStringList>

// The environment variable that names serial ports for the device search to treat as
// monochromators on USB, over and above the ports the system lists: a colon-separated list of
// device paths. It is how the console, the command-line tool and the tests reach the instrument
// simulator's pseudo-terminals, which no USB enumeration reports.
inline constexpr char EXTRA_PORTS_VARIABLE[] = "HALVORIN_EXTRA_PORTS";

// The paths of HALVORIN_EXTRA_PORTS as it is set at the moment of the call, trimmed, in the order
// written; empty pieces are skipped and a repetition is kept. Empty when the variable is unset.
// Safe on any thread.
[[nodiscard]] QStringList extraPortPaths();
