#pragma once

#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>
#include <utility>

#include <TarvexSerial/Version.h>

namespace TarvexDeviceFinder {

// One device that answered all three identification queries. The fields are fixed at
// construction; the presenters keep it as item data of the address box and compare it by value.
class TarvexDeviceDetails {
public:
    // An empty record, only so that the type can live in a QVariant.
    TarvexDeviceDetails() = default;
    TarvexDeviceDetails(QString address, QString product_id, qint64 serial_no,
                        std::optional<Version> firmware = std::nullopt,
                        std::optional<Version> electronics = std::nullopt,
                        std::optional<int> port = std::nullopt);

    // A port that another program holds, so that it could not be questioned: no product ID
    // (empty), serial number 0, and `holder` as in_use_by().
    [[nodiscard]] static TarvexDeviceDetails inUse(QString address, QString holder);

    // The port's device name as the enumeration reported it.
    [[nodiscard]] const QString& address() const { return address_; }
    [[nodiscard]] const QString& product_id() const { return product_id_; }
    [[nodiscard]] qint64 serial_no() const { return serial_no_; }
    [[nodiscard]] const std::optional<Version>& firmware() const { return firmware_; }
    // Board revision; monochromators do not report one.
    [[nodiscard]] const std::optional<Version>& electronics() const { return electronics_; }
    // Network port of devices reached over a network; absent for serial devices.
    [[nodiscard]] const std::optional<int>& port() const { return port_; }
    // Who holds the port ("halvorin-cli (process 4242)", "another program"), for a device that
    // could not be questioned; absent for one that answered.
    [[nodiscard]] const std::optional<QString>& in_use_by() const { return in_use_by_; }

    // TarvexDeviceDetails(address="/dev/ttyACM0", product_id="TMC300", serial_no=10231,
    // firmware=1.2.0, electronics=None, port=None), with in_use_by="..." at its end for a port
    // held by another program
    [[nodiscard]] QString toString() const;

    friend bool operator==(const TarvexDeviceDetails&, const TarvexDeviceDetails&) = default;

private:
    QString address_;
    QString product_id_;
    qint64 serial_no_ = 0;
    std::optional<Version> firmware_;
    std::optional<Version> electronics_;
    std::optional<int> port_;
    std::optional<QString> in_use_by_;
};

[[nodiscard]] size_t qHash(const TarvexDeviceDetails& details, size_t seed = 0);
QDebug operator<<(QDebug debug, const TarvexDeviceDetails& details);

// The result of a search: port name and record, in the order the ports were enumerated.
using DeviceMap = QList<std::pair<QString, TarvexDeviceDetails>>;

// {"/dev/ttyACM0": TarvexDeviceDetails(...), ...}
[[nodiscard]] QString device_map_text(const DeviceMap& devices);

}  // namespace TarvexDeviceFinder

Q_DECLARE_METATYPE(TarvexDeviceFinder::TarvexDeviceDetails)
Q_DECLARE_METATYPE(TarvexDeviceFinder::DeviceMap)
