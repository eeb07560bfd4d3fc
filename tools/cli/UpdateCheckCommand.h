#pragma once

#include <QStringList>
#include <QTextStream>

// `halvorin-cli update-check [--url URL]`: the console's update check from the shell. Prints
// "Version X available", "No update available" or "Error checking for updates" (the reason on
// `err`); with `json`, {"update": "X"}, {"update": null} or {"error": reason}. Returns the exit
// status: 0 when the check could be made, 1 when it failed, 2 for a usage error.
int runUpdateCheckCommand(const QStringList& arguments, bool json, QTextStream& out,
                          QTextStream& err);
