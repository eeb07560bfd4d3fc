#pragma once

#include <QByteArray>
#include <QString>

// Writes a file so that a failure cannot cost what was there, and a name cannot be turned into
// something other than a file: the console's exports, the command line's records and the
// screenshots all go through here.
//
// - A target that exists and is not a regular file (a device, a named pipe, a socket, a folder)
//   is refused before anything is created: a rename over a device node would replace it.
// - A symbolic link is followed on purpose: it names the file the user meant, which is replaced
//   while the link stays. A link that leads nowhere, or round in a loop, is refused.
// - The new content goes to a temporary file in the target's folder; every write, the flush to
//   the disk and the close are checked before the temporary is renamed over the target, so a
//   full disk leaves the old file whole. An existing file's permissions are kept.
//
// Reasons are the system's own words ("No space left on device") or say what the target is;
// they have no path and no final full stop, so callers can put them in their own sentence.
//
// Threads: any; each call stands alone.
class SafeFileWriter {
public:
    // Why `path` cannot be written as things stand, or an empty text when it can: the checks
    // above, then a temporary file made and removed in the folder, so that a missing folder or
    // a missing permission is found before any work that would be lost. The target itself is
    // not touched.
    [[nodiscard]] static QString check(const QString& path);

    // Writes `contents` to `path` whole, or leaves it as it was and returns why not. Empty on
    // success.
    [[nodiscard]] static QString write(const QString& path, const QByteArray& contents);
};
