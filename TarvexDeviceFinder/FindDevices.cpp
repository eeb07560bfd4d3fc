/*
 * Identifies the maker's instruments on serial ports. Candidates are picked from an enumerator by
 * USB vendor and product ID. Each candidate that is neither listed as connected nor held here is
 * opened and asked three queries, in fixed order, through Interview. Each reply must end in a line
 * feed within REPLY_TIMEOUT, and parse_response reduces it to its value. A port held by another
 * program is logged and optionally listed; any other failure drops the port with an error log, and
 * the search moves on.
 */
#include "FindDevices.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringDecoder>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/PortLock.h>
#include <TarvexSerial/SerialLine.h>

#include "ReplyDeadline.h"

namespace TarvexDeviceFinder {

namespace {

Q_LOGGING_CATEGORY(lcFindDevices, "TarvexDeviceFinder.find_devices")

SerialSettings finderSettings() {
    SerialSettings settings;
    settings.baud_rate = FINDER_BAUD_RATE;
    settings.write_timeout = WRITE_TIMEOUT;
    settings.read_timeout = REPLY_TIMEOUT;
    return settings;
}

// One candidate port, open for the three identification exchanges. The line is closed by its
// destructor on every way out.
class Interview {
public:
    explicit Interview(const QString& port) : port_(port) { line_.open(port, finderSettings()); }

    // Arms the bound only after the write returns, so it covers the reply alone. The flag from
    // disarm (whether the watcher cancelled the read) decides lateness, together with a missing
    // line feed; the bytes received play no part in it.
    [[nodiscard]] QString ask(QByteArrayView query) {
        line_.write(query);
        deadline_.arm(REPLY_TIMEOUT);
        const QByteArray reply = line_.readLine();
        const bool late = deadline_.disarm();
        // A reply cut short by the bound must not be read: "<serial 10" would pass as 10.
        if (late || !reply.endsWith('\n')) {
            throw ValueError(
                QStringLiteral("%1 gave no complete reply to %2 within %3 ms (received %4).")
                    .arg(port_, QString::fromLatin1(query.toByteArray()))
                    .arg(REPLY_TIMEOUT.count())
                    .arg(reply.isEmpty() ? QStringLiteral("nothing")
                                         : QString::fromLatin1(reply.toPercentEncoding())));
        }
        return parse_response(QByteArrayView(reply));
    }

private:
    QString port_;
    SerialLine line_;
    ReplyDeadline deadline_{line_};  // after the line, so it stops watching first
};

// Stops at the first failure, so a refused product query means the serial and firmware queries are
// never sent. The serial must be a base-10 integer in full: "10231.0", "10x31" and the empty value
// of "<serial >" all throw. The Interview closes the port on every path.
TarvexDeviceDetails identify(const QString& port) {
    Interview interview(port);
    const QString product = interview.ask("<device?>");
    const QString serialText = interview.ask("<serial?>");
    bool wholeNumber = false;
    const qint64 serial = serialText.toLongLong(&wholeNumber, 10);
    if (!wholeNumber) {
        throw ValueError(
            QStringLiteral("Serial number \"%1\" is not a whole number.").arg(serialText));
    }
    const Version firmware = Version::fromString(interview.ask("<firmware?>"));
    return TarvexDeviceDetails(port, product, serial, firmware);
}

}  // namespace

// Lists held ports and passes nothing over, whereas the defaults of find_photonics_devices leave
// held ports out.
DeviceMap find_monochromators(const PortEnumerator& enumerate_ports) {
    return find_photonics_devices(MONOCHROMATOR_PIDS, std::nullopt, enumerate_ports,
                                  HeldPorts::List);
}

DeviceMap find_photonics_devices(const QList<int>& pid_list,
                                 const std::optional<QStringList>& connected_addresses,
                                 const PortEnumerator& enumerate_ports, HeldPorts held) {
    DeviceMap found;
    for (const QString& port : search_tarvex_usb_ids(pid_list, enumerate_ports)) {
        // Both skips come before identify, so these ports are never opened. With
        // connected_addresses {A} and candidates [A, B], only B is asked; nullopt and an empty
        // list skip nothing.
        if ((connected_addresses && connected_addresses->contains(port)) ||
            PortLock::heldHere(port)) {
            continue;
        }
        try {
            TarvexDeviceDetails details = identify(port);
            found.append({port, std::move(details)});
        } catch (const PortInUseError& e) {
            // Not a fault of the device: it is busy with another program, which our questions
            // would disturb.
            qCInfo(lcFindDevices).noquote()
                << QStringLiteral("%1 Its device was not questioned.").arg(e.message());
            if (held == HeldPorts::List) {
                found.append({port, TarvexDeviceDetails::inUse(port, e.holder())});
            }
        } catch (...) {
            // Failures from opening, querying and parsing all land here. The report loses one
            // trailing line feed so the record does not end in an empty line. Its heading says
            // "parsing" even for a port that never opened.
            QString report = errorReportText(ErrorInfo::fromCurrentException());
            if (report.endsWith(u'\n')) {
                report.chop(1);
            }
            qCCritical(lcFindDevices).noquote()
                << QStringLiteral("Error parsing response from %1.\n").arg(port) + report;
        }
    }
    return found;
}

// Both IDs must be present: a port without USB IDs, or with only one of them, is never a
// candidate, and an empty pid_list matches nothing.
QStringList search_tarvex_usb_ids(const QList<int>& pid_list,
                                  const PortEnumerator& enumerate_ports) {
    QStringList candidates;
    for (const SerialPortEntry& entry : enumerate_ports()) {
        if (entry.vendor_id && entry.product_id && TARVEX_VIDS.contains(*entry.vendor_id) &&
            pid_list.contains(*entry.product_id)) {
            candidates.append(entry.name);
        }
    }
    return candidates;
}

// Decodes the whole reply in one stateless call, so an invalid sequence, or one cut short at the
// end, sets hasError instead of being kept for more input. The bytes appear percent-encoded in the
// message.
QString parse_response(QByteArrayView response) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(response);
    if (decoder.hasError()) {
        throw ValueError(QStringLiteral("Reply is not valid UTF-8: %1")
                             .arg(QString::fromLatin1(response.toByteArray().toPercentEncoding())));
    }
    return parse_response(text);
}

// "<firmware: :  1.2.0>" splits on each single colon or space into "<firmware", four empty pieces
// and "1.2.0>", leaving "1.2.0". Without a delimiter the reply is one piece, so "<<5>>" gives
// "<5>"; empty text gives an empty value.
QString parse_response(const QString& response) {
    static const QRegularExpression delimiter(QString::fromLatin1(COMMAND_DELIMITER));
    const QString trimmed = response.trimmed();
    // The firmware's refusal reads "<invalid command>", whose last piece is only "command":
    // the whole reply is looked at, or a refused query would pass as a product ID.
    if (trimmed.contains(QLatin1String("invalid"), Qt::CaseInsensitive)) {
        throw ValueError(QStringLiteral("Invalid command"));
    }
    QString value = trimmed.split(delimiter).constLast();
    if (value.startsWith(u'<')) {
        value.remove(0, 1);
    }
    if (value.endsWith(u'>')) {
        value.chop(1);
    }
    return value;
}

}  // namespace TarvexDeviceFinder
