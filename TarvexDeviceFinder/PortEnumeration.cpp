#include "PortEnumeration.h"

#include <QSerialPortInfo>
#include <QSet>
#include <QStringList>
#include <QtGlobal>

#include "FindDevices.h"

namespace TarvexDeviceFinder {

QList<SerialPortEntry> extra_serial_ports() {
    QList<SerialPortEntry> ports;
    const QString value = qEnvironmentVariable(EXTRA_PORTS_VARIABLE);
    for (const QString& path : value.split(u':', Qt::SkipEmptyParts)) {
        const QString trimmed = path.trimmed();
        if (!trimmed.isEmpty()) {
            ports.append({trimmed, TARVEX_VIDS.front(), MONOCHROMATOR_PIDS.front()});
        }
    }
    return ports;
}

QList<SerialPortEntry> system_serial_ports() {
    QList<SerialPortEntry> ports;
    QSet<QString> seen;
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
    for (SerialPortEntry& entry : extra_serial_ports()) {
        add(std::move(entry));
    }
    return ports;
}

}  // namespace TarvexDeviceFinder
