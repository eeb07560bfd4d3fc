#pragma once

namespace sim {

// `halvorin-sim lamp`: one reading of the simulated calibration lamp, printed as a plain number
// on stdout, for a scan to run as its detector command at every step. `argv[0]` is "lamp".
// Returns the exit status: 0, or 2 with a message on stderr when the wavelength is missing or
// an option cannot be read. It stays clear of Qt's application objects, since it runs once per
// scan step and its start-up time is the scan's.
int runLampCommand(int argc, char** argv);

}  // namespace sim
