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

    // Bytes written by the instrument that no client has read yet.
    [[nodiscard]] int unreadReplyBytes() const;
    // Drops those bytes. A real port loses them when its last user closes it; here a new
    // request stands for that close, since the simulator's own slave handle never goes away.
    void discardUnreadReplies() const;

    // Both ends go: open client handles fail from now on and the slave path disappears.
    void close();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

}  // namespace sim
