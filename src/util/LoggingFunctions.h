#pragma once

#include <QLoggingCategory>
#include <QString>

#include <TarvexSerial/Errors.h>

// Writes `message` to `logger` at information level.
void log_message(const QLoggingCategory& logger, const QString& message);
// Writes the error report of `error` to `logger` as one record at error level.
void log_traceback(const QLoggingCategory& logger, const ErrorInfo& error);

// "Tarvex Halvorin.log" in the system's temporary directory.
[[nodiscard]] QString logFilePath();

// Empties the log file and sends every record of level info and above there, one line each:
// "time - logger - LEVEL - message", records from any thread written whole. Records of the
// default category appear under the name "root". When the file cannot be opened the program
// goes on without it, says so once on stderr, and false is returned.
bool installLogFile(const QString& path = logFilePath());
// Restores the previous handler and closes the file.
void uninstallLogFile();
