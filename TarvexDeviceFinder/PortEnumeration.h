#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace TarvexDeviceFinder {

// What the finder needs to know about one serial port before deciding to open it.
struct SerialPortEntry {
    // The device name that opens the port (on Linux the /dev path).
    QString name;
    // Both absent for a port that is not a USB device.
    std::optional<int> vendor_id;
    std::optional<int> product_id;

    friend bool operator==(const SerialPortEntry&, const SerialPortEntry&) = default;
};

// Lists the computer's serial ports in the platform's order. Swappable so that the tests can
// put simulated instruments anywhere in the list and between ports of other vendors.
using PortEnumerator = std::function<QList<SerialPortEntry>()>;

// Colon-separated device paths that are enumerated as if they were monochromators on USB; the
// way to make the finder see the instrument simulator's pseudo-terminals.
inline constexpr char EXTRA_PORTS_VARIABLE[] = "HALVORIN_EXTRA_PORTS";

// The ports of HALVORIN_EXTRA_PORTS, each with the maker's first vendor ID and the
// monochromator product ID, in the order given; empty pieces are skipped.
[[nodiscard]] QList<SerialPortEntry> extra_serial_ports();

// QSerialPortInfo's ports followed by the extra ports; a name already listed is not repeated.
// A failure of the enumeration reaches the caller.
[[nodiscard]] QList<SerialPortEntry> system_serial_ports();

}  // namespace TarvexDeviceFinder
