#pragma once

#include <string>

namespace sim {

// The instrument's end of a pseudo-terminal pair. The simulator keeps a handle on the slave side
// as well, so the master never sees a hang-up when a client closes the port between exchanges.
//
// Threads: one owner thread; nothing here is locked.
class PseudoTerminal {
public:
    // Opens the pair in raw mode; throws std::system_error when the system has no pty to give.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    [[nodiscard]] const std::string& slavePath() const { return slave_path_; }
    // Non-blocking; -1 once closed.
    [[nodiscard]] int masterFd() const { return master_; }
    [[nodiscard]] bool isOpen() const { return master_ >= 0; }

    // Readable when a client has opened or closed the slave side; see updateClients().
    [[nodiscard]] int clientWatchFd() const { return watch_; }
    // Takes in the opens and closes seen since the last call. A close orphans the replies its
    // client left unread: they are dropped, as a real port drops its input on close, where here
    // the simulator's own slave handle would keep them for the next client.
    void updateClients();
    // Whether the last thing a client did was to open the port. The console holds the port
    // alone (it locks it), so opens and closes alternate and this tells whether anyone listens;
    // with several clients at once it may be wrong, as the kernel merges repeated events.
    [[nodiscard]] bool isHeld() const { return held_; }

    // Bytes written by the instrument that no client has read yet.
    [[nodiscard]] int unreadReplyBytes() const;

    // Both ends go: open client handles fail from now on and the slave path disappears.
    void close();

private:
    int master_ = -1;
    int slave_ = -1;
    int watch_ = -1;  // inotify on the slave's device node
    bool held_ = false;
    std::string slave_path_;
};

}  // namespace sim
