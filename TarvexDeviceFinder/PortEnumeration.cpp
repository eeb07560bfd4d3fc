/*
 * Builds the list of ports the finder chooses from. The platform's ports come first, then
 * caller-named paths presented as monochromators on USB, and later repeats of a name are dropped.
 * system_port_enumerator wraps this in a PortEnumerator that lists afresh on each call.
 */
#include "PortEnumeration.h"

#include <QSerialPortInfo>
#include <QSet>
#include <utility>

#include "FindDevices.h"

namespace TarvexDeviceFinder {

QList<SerialPortEntry> extra_serial_ports(const QStringList& paths) {
    QList<SerialPortEntry> ports;
    for (const QString& path : paths) {
        if (!path.isEmpty()) {
            ports.append({path, TARVEX_VIDS.front(), MONOCHROMATOR_PIDS.front()});
        }
    }
    return ports;
}

QList<SerialPortEntry> system_serial_ports(const QStringList& extra_paths) {
    QList<SerialPortEntry> ports;
    QSet<QString> seen;
    // First occurrence wins: system ports come first, so an extra path equal to a platform port
    // keeps the platform's IDs, and a path named twice is queried once.
    const auto add = [&](SerialPortEntry entry) {
        if (!seen.contains(entry.name)) {
            seen.insert(entry.name);
            ports.append(std::move(entry));
        }
    };
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialPortEntry entry{info.systemLocation(), std::nullopt, std::nullopt};
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            entry.vendor_id = info.vendorIdentifier();
            entry.product_id = info.productIdentifier();
        }
        add(std::move(entry));
    }
    for (SerialPortEntry& entry : extra_serial_ports(extra_paths)) {
        add(std::move(entry));
    }
    return ports;
}

PortEnumerator system_port_enumerator(QStringList extra_paths) {
    return [extra_paths = std::move(extra_paths)] { return system_serial_ports(extra_paths); };
}

}  // namespace TarvexDeviceFinder
