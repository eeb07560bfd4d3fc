#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

// Line settings of one exchange. The frame is always 8 data bits, no parity, one stop bit and
// no flow control.
struct SerialSettings {
    int baud_rate = 115200;
    // No value: a write may take as long as it needs.
    std::optional<std::chrono::milliseconds> write_timeout = std::chrono::milliseconds(1000);
    // How long a read waits for the next byte before it returns what it has.
    std::chrono::milliseconds read_timeout{4000};
};

// A serial port held open for one exchange (or the several of one command) and closed again. The
// device is locked exclusively (advisory flock) while open, so two consoles cannot interleave
// exchanges on one instrument; when this process holds the port for a whole session (PortLock),
// that lock stands for the exchange's.
//
// Threads: the line is made, opened, written, read and closed on one thread (it runs on that
// thread's I/O context, shared by the exchanges the thread makes one after another); cancel may
// be called from any thread at any time, also while the port is closing or closed, where it does
// nothing.
class SerialLine {
public:
    SerialLine();
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Throws PortInUseError when another program holds the port (then nothing is written),
    // SerialError when the port is missing or refuses the settings.
    void open(const QString& port, const SerialSettings& settings);
    // Throws SerialError when the write fails or does not finish within the write time-out.
    void write(QByteArrayView bytes);
    // Bytes up to and including the first line feed, or whatever arrived before the read
    // time-out passed with no further byte, or before cancel(), or the first kLongestLine bytes
    // when no line feed comes among them. Throws SerialError on a failing read (the device went
    // away).
    [[nodiscard]] QByteArray readLine();
    // Far beyond any reply of the instrument; a device that streams bytes without ever ending
    // the line would otherwise keep a read going for ever, each byte restarting the time-out.
    static constexpr qsizetype kLongestLine = 64 * 1024;
    // Drops what has arrived and not been read, before a request on a line kept open for
    // several exchanges: a reply that came after an earlier read gave up waiting must not be
    // taken as the answer to the next request (open() does the same for a fresh line).
    void discardInput();
    // Makes a pending or the next readLine return at once with what it has.
    void cancel();
    void close() noexcept;
    [[nodiscard]] bool isOpen() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Opens the port, writes the request, reads one line and closes the port on every path.
[[nodiscard]] QByteArray serialExchange(const QString& port, QByteArrayView request,
                                        const SerialSettings& settings = {});
