/*
 * Turns the knobs into one decision per request. faultFor picks at most one fault for a word,
 * firmwareRuns says whether the firmware still acts under that fault, and wireReply builds the
 * bytes sent. pacingFor gives the reply's timing independently of the fault. Faults are checked in
 * a fixed priority, so a word named by several knobs gets only the first that matches.
 */
#include "SimulatorKnobs.h"

namespace sim {

namespace {

// An empty knob matches nothing, which leaves unset string knobs off; "*" matches every word.
bool matches(const QString& knob, const QString& word) {
    return !knob.isEmpty() && (knob == QLatin1String("*") || knob == word);
}

}  // namespace

// Checked in this order: an exact override, the "*" override, silent, long line, invalid, error,
// garbage, then non-UTF-8. A word set in both silent_on and error_on is therefore answered with
// silence.
Fault faultFor(const SimulatorKnobs& knobs, const QString& word, bool writes) {
    if (const auto found = knobs.overrides.constFind(word); found != knobs.overrides.cend()) {
        return {FaultKind::Override, found.value()};
    }
    if (const auto any = knobs.overrides.constFind(QStringLiteral("*"));
        any != knobs.overrides.cend()) {
        return {FaultKind::Override, any.value()};
    }
    if (matches(knobs.silent_on, word)) {
        return {FaultKind::Silent, {}};
    }
    if (matches(knobs.long_line_on, word)) {
        // Printable and bracket-free, so only its missing line end makes it a fault.
        return {FaultKind::LongLine, QByteArray(knobs.long_line_bytes, '7')};
    }
    if (matches(knobs.invalid_on, word)) {
        return {FaultKind::Invalid, {}};
    }
    // error_on_write fires only for set forms, so a query of the same word is answered normally.
    if (matches(knobs.error_on, word) || (writes && matches(knobs.error_on_write, word))) {
        return {FaultKind::Error, {}};
    }
    if (matches(knobs.garbage_on, word)) {
        return {FaultKind::Garbage, {}};
    }
    if (matches(knobs.non_utf8_on, word)) {
        return {FaultKind::NonUtf8, {}};
    }
    return {};
}

bool firmwareRuns(FaultKind kind) {
    return kind != FaultKind::Invalid && kind != FaultKind::Error;
}

QByteArray wireReply(const Fault& fault, const QString& word, const QByteArray& firmware_line) {
    switch (fault.kind) {
        case FaultKind::None:
            // Firmware lines arrive without an ending, so CRLF is added here, while an override
            // gets only a bare LF, and only when it lacks one.
            return firmware_line + "\r\n";
        case FaultKind::Override:
            return fault.raw.endsWith('\n') ? fault.raw : fault.raw + "\n";
        case FaultKind::Silent:
            return {};
        case FaultKind::LongLine:
            // Sent as it stands, with no line end added.
            return fault.raw;
        case FaultKind::Invalid:
            return QByteArrayLiteral("<invalid command>\r\n");
        case FaultKind::Error:
            return "<" + word.toUtf8() + " error>\r\n";
        case FaultKind::Garbage:
            // Line noise: printable, but no brackets and no letters, so no word of the protocol.
            return QByteArrayLiteral("#7%@ 93&* ~~ +=;| 0?!\r\n");
        case FaultKind::NonUtf8:
            // The bytes after the word are not valid UTF-8, but the brackets still frame the reply
            // as a line.
            return "<" + word.toUtf8() + " \xff\xfe\xc3\x28\x80>\r\n";
    }
    return {};
}

Pacing pacingFor(const SimulatorKnobs& knobs, const QString& word) {
    // Starts from the global delay and chunking. A slow word adds its own delay on top, so
    // reply_delay 50 ms with slow_delay 200 ms gives 250 ms. Trickle replaces the chunking with
    // single bytes.
    Pacing pacing{knobs.reply_delay, knobs.chunk_bytes, knobs.chunk_pause};
    if (matches(knobs.slow_on, word)) {
        pacing.delay += knobs.slow_delay;
    }
    if (matches(knobs.trickle_on, word)) {
        pacing.chunk_bytes = 1;
        pacing.chunk_pause = knobs.trickle_pause;
    }
    return pacing;
}

}  // namespace sim
