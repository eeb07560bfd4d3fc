#pragma once

#include <QByteArray>
#include <QString>

// Reads a whole input file that a user names, whatever it turns out to be, within bounds: a
// regular file, or a pipe (`fit /dev/stdin`, `fit <(cat points.csv)`, a named pipe) as far as
// its writer goes. Anything else (a device, a socket, a folder) is refused with what it is.
// Nothing is read beyond MAX_BYTES, and a pipe is not waited on for longer than the time given,
// so a named pipe nobody writes to cannot hang the program.
//
// Threads: any; each call stands alone. It blocks the caller for at most `pipe_wait_ms`.
class BoundedFileReader {
public:
    // Far beyond any file of points or settings these programs read, small enough to hold.
    static constexpr qint64 MAX_BYTES = 16 * 1024 * 1024;
    // How long a pipe may take to deliver everything, from its opening to its end.
    static constexpr int PIPE_WAIT_MS = 30'000;

    struct Result {
        QByteArray data;
        QString error;  // why it could not be read, without the path or a full stop; or empty

        [[nodiscard]] bool ok() const { return error.isEmpty(); }
    };

    [[nodiscard]] static Result read(const QString& path, qint64 max_bytes = MAX_BYTES,
                                     int pipe_wait_ms = PIPE_WAIT_MS);
};
