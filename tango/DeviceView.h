#pragma once

#include <QMetaType>
#include <QString>

#include "InstrumentService.h"

// The device's condition as a Tango client sees it. Kept free of Tango's types so that the
// adapter and its tests need no Tango header; the device maps it onto Tango's states.
enum class DeviceCondition {
    Init,    // looking for the instrument or connecting to it
    On,      // idle, ready for a write
    Moving,  // a write or a homing was accepted and has not ended
    Fault,   // no instrument, several to choose from, lost or held by another program
};

// What the device shows at one moment: its condition, the words of its Status and the
// instrument's last snapshot. A plain value, handed between threads by copy.
struct DeviceView {
    DeviceCondition condition = DeviceCondition::Init;
    QString status;
    InstrumentSnapshot snapshot;
    friend bool operator==(const DeviceView&, const DeviceView&) = default;
};

Q_DECLARE_METATYPE(DeviceView)

// The condition a snapshot of a selected instrument stands for.
[[nodiscard]] DeviceCondition conditionOf(InstrumentState state);

// "The monochromator TMC300 10231 (firmware 1.2.0) at /dev/ttyACM0 is idle." and the like; for
// a fault, the reason (which names the port).
[[nodiscard]] QString statusOf(DeviceCondition condition, const InstrumentSnapshot& snapshot);
