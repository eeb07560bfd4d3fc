/*
 * Chooses one instrument from a search's results by the device's SerialNumber and Port properties.
 * Each device found is described for the messages and kept if fitsCriteria accepts it. When a
 * serial number was asked for, answering devices then push aside the held ports. The survivors
 * decide the outcome: none, several, one held by another program, or one to connect to. The first
 * three set a fault text and a flag.
 */
#include "InstrumentChoice.h"

#include <QStringList>

using TarvexDeviceFinder::TarvexDeviceDetails;

namespace {

bool fitsCriteria(const TarvexDeviceDetails& device, const ChoiceCriteria& criteria) {
    // A given port must match the device's address exactly.
    if (!criteria.port.isEmpty() && device.address() != criteria.port) {
        return false;
    }
    // Compared with the criterion after trimming its spaces, so " 42 " matches serial 42; a held
    // port skips this test.
    if (!criteria.serial_number.isEmpty() && !device.in_use_by() &&
        QString::number(device.serial_no()) != criteria.serial_number.trimmed()) {
        return false;
    }
    // A held port's serial number is unknown: it fits a serial number only when the port was
    // named too, or when nothing else could be meant.
    return true;
}

// A held port shows only its address and holder, since its product and serial number are unknown.
QString describe(const TarvexDeviceDetails& device) {
    if (device.in_use_by()) {
        return QStringLiteral("%1 (in use by %2)").arg(device.address(), *device.in_use_by());
    }
    return QStringLiteral("%1 %2 at %3")
        .arg(device.product_id(), QString::number(device.serial_no()), device.address());
}

// Serial and port give " with serial number S and port P"; with neither, the text is empty and the
// fault reads "No monochromator was found".
QString wanted(const ChoiceCriteria& criteria) {
    QStringList parts;
    if (!criteria.serial_number.isEmpty()) {
        parts << QStringLiteral("serial number %1").arg(criteria.serial_number);
    }
    if (!criteria.port.isEmpty()) {
        parts << QStringLiteral("port %1").arg(criteria.port);
    }
    return parts.isEmpty() ? QString()
                           : QStringLiteral(" with ") + parts.join(QStringLiteral(" and "));
}

}  // namespace

InstrumentChoice chooseInstrument(const TarvexDeviceFinder::DeviceMap& found,
                                  const ChoiceCriteria& criteria) {
    QList<TarvexDeviceDetails> fitting;
    QStringList everything;
    for (const auto& [port, device] : found) {
        everything << describe(device);
        if (fitsCriteria(device, criteria)) {
            fitting << device;
        }
    }
    // A serial number that one answering instrument has rules out the held ports beside it.
    if (!criteria.serial_number.isEmpty()) {
        QList<TarvexDeviceDetails> answering;
        for (const auto& device : fitting) {
            if (!device.in_use_by()) {
                answering << device;
            }
        }
        // If none answered, the held ports stay as the candidates.
        if (!answering.isEmpty()) {
            fitting = answering;
        }
    }

    InstrumentChoice choice;
    // The fault lists everything the search saw, matching or not, or ends with a full stop when
    // nothing was found.
    if (fitting.isEmpty()) {
        choice.fault = QStringLiteral("No monochromator%1 was found").arg(wanted(criteria));
        choice.fault +=
            everything.isEmpty()
                ? QStringLiteral(".")
                : QStringLiteral("; found: %1.").arg(everything.join(QStringLiteral(", ")));
        return choice;
    }
    if (fitting.size() > 1) {
        QStringList names;
        for (const auto& device : fitting) {
            names << describe(device);
        }
        choice.ambiguous = true;
        choice.fault = QStringLiteral(
                           "Several monochromators were found: %1. Set the device property "
                           "SerialNumber or Port to choose one, then run Init.")
                           .arg(names.join(QStringLiteral(", ")));
        return choice;
    }
    const TarvexDeviceDetails& device = fitting.front();
    // A single fitting port held by another program is a fault, not a choice.
    if (device.in_use_by()) {
        choice.held_elsewhere = true;
        choice.fault = QStringLiteral("The monochromator port %1 is in use by %2.")
                           .arg(device.address(), *device.in_use_by());
        return choice;
    }
    // Only here is device set; fault stays empty and both flags stay false.
    choice.device = device;
    return choice;
}
