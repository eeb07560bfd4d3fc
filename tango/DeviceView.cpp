/*
 * Turns an instrument's state into the device's condition and composes the Status sentence from a
 * snapshot's identity and its fault reason.
 */
#include "DeviceView.h"

// Both NoInstrument and Connecting read as Init to a client.
DeviceCondition conditionOf(InstrumentState state) {
    switch (state) {
        case InstrumentState::NoInstrument:
        case InstrumentState::Connecting:
            return DeviceCondition::Init;
        case InstrumentState::Idle:
            return DeviceCondition::On;
        case InstrumentState::Moving:
            return DeviceCondition::Moving;
        case InstrumentState::Fault:
            return DeviceCondition::Fault;
    }
    // Reached only for a value outside the listed enumerators.
    return DeviceCondition::Fault;
}

namespace {

// Leaves out each empty field. With only serial "S" and port "P" set, it gives "The monochromator
// S at P"; with none set, just "The monochromator".
QString instrumentWords(const InstrumentIdentity& identity) {
    QString words = QStringLiteral("The monochromator");
    if (!identity.product.isEmpty()) {
        words += u' ' + identity.product;
    }
    if (!identity.serial.isEmpty()) {
        words += u' ' + identity.serial;
    }
    if (!identity.firmware.isEmpty()) {
        words += QStringLiteral(" (firmware %1)").arg(identity.firmware);
    }
    if (!identity.port.isEmpty()) {
        words += QStringLiteral(" at %1").arg(identity.port);
    }
    return words;
}

}  // namespace

QString statusOf(DeviceCondition condition, const InstrumentSnapshot& snapshot) {
    switch (condition) {
        case DeviceCondition::Init:
            return instrumentWords(snapshot.identity) + QStringLiteral(" is being connected.");
        case DeviceCondition::On:
            return instrumentWords(snapshot.identity) + QStringLiteral(" is idle.");
        case DeviceCondition::Moving:
            return instrumentWords(snapshot.identity) + QStringLiteral(" is moving.");
        case DeviceCondition::Fault:
            // A fault with a reason shows that reason alone, without the instrument's words.
            if (!snapshot.reason.isEmpty()) {
                return snapshot.reason;
            }
            return instrumentWords(snapshot.identity) + QStringLiteral(" is not usable.");
    }
    // Reached only for a condition outside the enumerators.
    return {};
}
