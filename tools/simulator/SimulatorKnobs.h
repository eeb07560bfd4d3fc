#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <chrono>

namespace sim {

// Everything a test or the command line can bend. Plain values; the owner locks.
struct SimulatorKnobs {
    double time_scale = 1.0;
    std::chrono::milliseconds reply_delay{0};
    QString silent_on;
    QString garbage_on;
    QString non_utf8_on;
    QString error_on;
    QString invalid_on;
    QString error_on_write;  // only set forms, with arguments
    QHash<QString, QByteArray> overrides;
    bool undef_forever = false;
    bool never_stops = false;
    int chunk_bytes = 0;
    std::chrono::milliseconds chunk_pause{0};
    // Faults of timing and length that single out one word ("*" matches every word).
    QString slow_on;  // its replies come `slow_delay` late, on top of `reply_delay`
    std::chrono::milliseconds slow_delay{0};
    QString trickle_on;  // its replies come byte by byte, `trickle_pause` apart
    std::chrono::milliseconds trickle_pause{0};
    QString long_line_on;  // answered with `long_line_bytes` bytes and no line end
    qsizetype long_line_bytes = 0;
};

// What becomes of one request under the knobs.
enum class FaultKind { None, Override, Silent, LongLine, Invalid, Error, Garbage, NonUtf8 };

struct Fault {
    FaultKind kind = FaultKind::None;
    QByteArray raw;  // the override's text, or the long line
};

// `writes`: the request is a set form (it carries arguments and is no query).
[[nodiscard]] Fault faultFor(const SimulatorKnobs& knobs, const QString& word, bool writes = false);

// Faults on the line (silence, junk, broken bytes, an override) leave the firmware doing its
// work; an error or invalid-command reply means it did nothing.
[[nodiscard]] bool firmwareRuns(FaultKind kind);

// The bytes sent in place of the firmware's reply, line end included. Empty for silence; the
// reply is passed through for FaultKind::None.
[[nodiscard]] QByteArray wireReply(const Fault& fault, const QString& word,
                                   const QByteArray& firmware_line);

// How the reply to `word` is paced: the pause before it, and the pieces it is written in (0
// bytes: whole) with the pause between them.
struct Pacing {
    std::chrono::milliseconds delay{0};
    int chunk_bytes = 0;
    std::chrono::milliseconds chunk_pause{0};
};
[[nodiscard]] Pacing pacingFor(const SimulatorKnobs& knobs, const QString& word);

}  // namespace sim
