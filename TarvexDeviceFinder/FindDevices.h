#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include "PortEnumeration.h"
#include "TarvexDeviceDetails.h"

// Which serial ports lead to the maker's instruments: candidates are picked by USB vendor and
// product ID without opening anything, then each candidate is asked for its product ID, serial
// number and firmware. Everything here is synchronous and blocks for as long as the candidates
// take to answer, so callers run it off the user-interface thread. No state is kept between
// calls.
namespace TarvexDeviceFinder {

// The maker's USB vendor IDs.
inline const QList<int> TARVEX_VIDS{0x3A7C};
// USB product IDs of the monochromators.
inline const QList<int> MONOCHROMATOR_PIDS{0x00F1};
// Separators inside a reply: a colon or a space.
inline constexpr char COMMAND_DELIMITER[] = "[: ]";

// The identification exchanges run at the instrument's power-on speed, whatever speed the
// ordinary commands use.
inline constexpr int FINDER_BAUD_RATE = 9600;
// Bound of each write of a query.
inline constexpr std::chrono::milliseconds WRITE_TIMEOUT{500};
// Bound of each reply, counted from the end of the write to the line feed, however the bytes
// trickle in. A device that answers at all does so within a few milliseconds at 9600 baud; a
// silent one costs this once and is dropped.
inline constexpr std::chrono::milliseconds REPLY_TIMEOUT{1000};

// What becomes of a candidate port that another program holds (an exclusive advisory lock on
// it): it is never questioned, and is either left out or listed as in use
// (TarvexDeviceDetails::inUse, naming the holder).
enum class HeldPorts { Leave, List };

// Every monochromator that answered properly, and every candidate another program holds as in
// use, keyed by port name, in enumeration order. The default enumerator lists the system's
// ports only.
[[nodiscard]] DeviceMap find_monochromators(
    const PortEnumerator& enumerate_ports = system_port_enumerator());

// Every port of the maker's vendor ID with a product ID in `pid_list` that answered properly.
// Ports named in `connected_addresses` are passed over without being opened, and so are those
// this process holds for a session of its own (PortLock): their caller knows them. A port
// another program holds is logged at information level and left out or listed, as `held`
// says. A port that cannot be opened, stays silent or answers badly is closed, logged under
// "TarvexDeviceFinder.find_devices" at error level and left out; a failure of the enumeration
// itself reaches the caller.
[[nodiscard]] DeviceMap find_photonics_devices(
    const QList<int>& pid_list, const std::optional<QStringList>& connected_addresses = {},
    const PortEnumerator& enumerate_ports = system_port_enumerator(),
    HeldPorts held = HeldPorts::Leave);

// Names of the ports whose vendor ID is in TARVEX_VIDS and whose product ID is in `pid_list`,
// in enumeration order. Opens nothing.
[[nodiscard]] QStringList search_tarvex_usb_ids(
    const QList<int>& pid_list, const PortEnumerator& enumerate_ports = system_port_enumerator());

// The value of one reply: the last piece after the delimiters, without one "<" in front and
// one ">" behind. Throws ValueError "Invalid command" for a reply that says "invalid" anywhere,
// and ValueError for bytes that are not UTF-8.
[[nodiscard]] QString parse_response(QByteArrayView response);
[[nodiscard]] QString parse_response(const QString& response);

}  // namespace TarvexDeviceFinder
