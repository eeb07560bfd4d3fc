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
    // Whether a client has the port open: the opens seen less the closes. A client may keep a
    // line open while another of its lines opens and closes (a command's line and a homing
    // wait's, say), so the last event alone does not tell. The kernel merges repeated events
    // left unread, so two opens in a row may count as one: the count then reaches 0 early,
    // while only a handle that reads nothing (a port lock's) is still open.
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
    int clients_ = 0;  // opens less closes, never below 0
    std::string slave_path_;
};

}  // namespace sim
