#pragma once

#include <QList>
#include <QString>
#include <QStringList>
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

// Device paths to list as if they were monochromators on USB, each with the maker's first vendor
// ID and the monochromator product ID, in the order given; empty paths are skipped. This is how
// the finder comes to question the instrument simulator's pseudo-terminals: which paths to add
// is the caller's business.
[[nodiscard]] QList<SerialPortEntry> extra_serial_ports(const QStringList& paths);

// QSerialPortInfo's ports followed by the extra ports of `extra_paths`; a name already listed is
// not repeated. A failure of the enumeration reaches the caller.
[[nodiscard]] QList<SerialPortEntry> system_serial_ports(const QStringList& extra_paths = {});

// An enumerator that lists system_serial_ports(extra_paths) each time it is called.
[[nodiscard]] PortEnumerator system_port_enumerator(QStringList extra_paths = {});

}  // namespace TarvexDeviceFinder
