#pragma once

#include <QString>
#include <optional>

#include "TarvexDeviceDetails.h"

// What the device's properties ask for; an empty text asks for nothing.
struct ChoiceCriteria {
    QString serial_number;  // the SerialNumber property
    QString port;           // the Port property
};

// The outcome of one search: the instrument to connect to, or why there is none.
struct InstrumentChoice {
    std::optional<TarvexDeviceFinder::TarvexDeviceDetails> device;
    QString fault;  // set when `device` is not; names what was found and what to do
    // The one instrument that fits sits on a port another program holds: worth looking again.
    bool held_elsewhere = false;
    // Several instruments fit: nothing will change until the properties do.
    bool ambiguous = false;
};

// Picks the instrument among those a search found. A port another program holds counts as a
// candidate whose serial number is unknown: it fits a serial number only through its port. One
// candidate that answered is chosen; one held elsewhere is a fault that names its holder;
// several, or none, are faults that say which to choose or what was looked for.
[[nodiscard]] InstrumentChoice chooseInstrument(const TarvexDeviceFinder::DeviceMap& found,
                                                const ChoiceCriteria& criteria);
