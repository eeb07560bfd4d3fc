/*
 * Formats device records as text and hashes them consistently with their defaulted equality, so
 * records can serve as QSet keys and be logged.
 */
#include "TarvexDeviceDetails.h"

#include <QHashFunctions>
#include <QStringList>

namespace TarvexDeviceFinder {

namespace {

QString quoted(const QString& text) {
    QString escaped = text;
    // Backslashes are doubled before quotes are escaped; the other order would double the
    // backslash added for each quote. For example, a"b becomes "a\"b".
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

QString optionalText(const std::optional<Version>& version) {
    return version ? version->toString() : QStringLiteral("None");
}

}  // namespace

TarvexDeviceDetails::TarvexDeviceDetails(QString address, QString product_id, qint64 serial_no,
                                         std::optional<Version> firmware,
                                         std::optional<Version> electronics,
                                         std::optional<int> port)
    : address_(std::move(address)),
      product_id_(std::move(product_id)),
      serial_no_(serial_no),
      firmware_(std::move(firmware)),
      electronics_(std::move(electronics)),
      port_(port) {}

TarvexDeviceDetails TarvexDeviceDetails::inUse(QString address, QString holder) {
    // Goes through the ordinary constructor, so firmware, electronics and network port stay
    // absent; only in_use_by_ is set beyond address, empty product and serial 0.
    TarvexDeviceDetails details(std::move(address), QString(), 0);
    details.in_use_by_ = std::move(holder);
    return details;
}

QString TarvexDeviceDetails::toString() const {
    // The multi-argument arg fills %1 to %7 in one pass, so a value that itself contains %1 is not
    // substituted again. %7 is empty unless the record is for a held port.
    return QStringLiteral(
               "TarvexDeviceDetails(address=%1, product_id=%2, serial_no=%3, firmware=%4, "
               "electronics=%5, port=%6%7)")
        .arg(quoted(address_), quoted(product_id_), QString::number(serial_no_),
             optionalText(firmware_), optionalText(electronics_),
             port_ ? QString::number(*port_) : QStringLiteral("None"),
             in_use_by_ ? QStringLiteral(", in_use_by=") + quoted(*in_use_by_) : QString());
}

// Every field that operator== compares is mixed in with the seed by qHashMulti, so equal records
// hash alike.
size_t qHash(const TarvexDeviceDetails& details, size_t seed) {
    // An absent value hashes differently from every present one, so that "no firmware" and
    // firmware 0 do not collide by construction.
    const auto optionalHash = [](const auto& value) -> size_t {
        using ::qHash;  // ours hides Qt's for the field types
        return value ? qHash(*value) : size_t(0x9e3779b9u);
    };
    return qHashMulti(seed, details.address(), details.product_id(), details.serial_no(),
                      optionalHash(details.firmware()), optionalHash(details.electronics()),
                      optionalHash(details.port()), optionalHash(details.in_use_by()));
}

QDebug operator<<(QDebug debug, const TarvexDeviceDetails& details) {
    // The saver restores quoting and spacing when the function returns, so noquote and nospace
    // apply to this record only.
    const QDebugStateSaver saver(debug);
    debug.noquote().nospace() << details.toString();
    return debug;
}

QString device_map_text(const DeviceMap& devices) {
    QStringList entries;
    entries.reserve(devices.size());
    for (const auto& [address, details] : devices) {
        entries << quoted(address) + QStringLiteral(": ") + details.toString();
    }
    return u'{' + entries.join(QStringLiteral(", ")) + u'}';
}

}  // namespace TarvexDeviceFinder
