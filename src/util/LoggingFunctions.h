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

// Where a program remembers the last complaint about its log file `log_name`, so that it is
// not repeated at every start while nothing changes: a file in the user's own cache folder
// ($XDG_CACHE_HOME/Tarvex), never in the shared temporary folder where the log itself lives.
[[nodiscard]] QString logComplaintMarkerPath(const QString& log_name);

// Empties the log file and sends every record of level info and above there, one line each:
// "time - logger - LEVEL - message", records from any thread written whole. Records of the
// default category appear under the name "root".
//
// The file sits in a folder others can write to, so its name is not trusted: it is opened
// without following a symbolic link and without waiting on a named pipe, and it is used only
// when it is a regular file of this user; only then is it emptied. Otherwise the program goes
// on without a log, says so on stderr as `program`, and false is returned. With a
// `complaint_marker` the complaint is made only when it differs from the last one kept there
// (a log that stays unusable is said once, not at every start); a run that opens the log
// forgets it. Without one the complaint is made every time.
bool installLogFile(const QString& path = logFilePath(),
                    const QString& program = QStringLiteral("Halvorin"),
                    const QString& complaint_marker = QString());
// Restores the previous handler and closes the file.
void uninstallLogFile();
