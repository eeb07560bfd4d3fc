#pragma once

#include <QString>
#include <optional>

// The port held for this process from connection to disconnection, so that no other program
// comes between two exchanges: a descriptor of the port kept open (never inherited by a child,
// it is close-on-exec) with an exclusive advisory lock (flock) on it.
//
// flock locks belong to open file descriptions, so an exchange that opened the port afresh and
// locked it would clash with this process's own session. The exchanges of SerialLine therefore
// ask heldHere() and leave the lock alone when this process holds the port; otherwise they lock
// it for the exchange, as before. Sessions of one process on one device share one descriptor
// and one lock, which goes with the last of them.
//
// Threads: any thread; the process-wide record of held ports is guarded by a mutex of its own.
class PortLock {
public:
    // Opens the port and locks it. Throws PortInUseError when another program holds it (nothing
    // is written to it, and it is not even opened when the holder shows in the system's lock
    // table), SerialError when the port cannot be opened or locked for another reason.
    explicit PortLock(const QString& port);
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    [[nodiscard]] const QString& port() const { return port_; }

    // Whether a PortLock of this process holds the device open as `fd`, or named by `port`
    // (a link to it included).
    [[nodiscard]] static bool heldFor(int fd);
    [[nodiscard]] static bool heldHere(const QString& port);

    // The program holding an exclusive advisory lock on the device named by `port`, when one
    // other than this process shows in the system's lock table: "PROGRAM (process N)", or
    // "another program (process N)" when its name cannot be read. Nothing when none does, also
    // when the table cannot be read.
    [[nodiscard]] static std::optional<QString> otherHolder(const QString& port);

    // Who holds the device open as `fd`, after a lock on it was refused: the holder the lock
    // table shows (this process when it is the only one, as when one of its own exchanges holds
    // the port), else "another program".
    [[nodiscard]] static QString holderOf(int fd);

private:
    QString port_;
    unsigned long long dev_ = 0;
    unsigned long long ino_ = 0;
};
