// The device finder's identification replies. The input is up to three reply lines, as the
// candidate port sent them to "<device?>", "<serial?>" and "<firmware?>"; each is read the way
// the finder reads it, and three that read make a device record.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringDecoder>
#include <cstdint>
#include <optional>

#include <TarvexSerial/Errors.h>
#include <TarvexSerial/Version.h>

#include "FindDevices.h"
#include "FuzzCheck.h"
#include "TarvexDeviceDetails.h"

namespace {

using TarvexDeviceFinder::parse_response;

// Reads one reply line through the bytes overload and returns its value, or no value when that
// overload throws ValueError. A line that is valid UTF-8 is then also read through the text
// overload, and both must give the same result, either both no value or equal text.
std::optional<QString> readReply(QByteArrayView line) {
    std::optional<QString> value;
    try {
        value = parse_response(line);
        fuzzCheck(!value->contains(u':') && !value->contains(u' '),
                  "the value is the piece after the last separator");
    } catch (const ValueError& e) {
        fuzzCheck(!e.message().isEmpty(), "a refused reply says why");
    }

    // The text overload behind the bytes one must agree with it on every readable line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder is stateless, so hasError reflects only this line. A line with broken UTF-8
    // skips the comparison, since the text overload never sees such bytes.
    const QString text = decoder.decode(line);
    if (!decoder.hasError()) {
        std::optional<QString> fromText;
        try {
            fromText = parse_response(text);
        } catch (const ValueError&) {
        }
        fuzzCheck(fromText == value, "both overloads read a UTF-8 reply alike");
    }
    return value;
}

// A record is built only when the serial is a base-10 whole number and the firmware text parses as
// a Version; anything else returns without a check. A second record, built from a freshly parsed
// Version of the same text, must compare and hash equal to the first.
void checkRecord(const QString& product, const QString& serialText, const QString& firmwareText) {
    bool wholeNumber = false;
    const qint64 serial = serialText.toLongLong(&wholeNumber, 10);
    const std::optional<Version> firmware = Version::parse(firmwareText);
    if (!wholeNumber || !firmware) {
        return;
    }
    // The address is fixed because the input supplies only the three reply values.
    const TarvexDeviceFinder::TarvexDeviceDetails details(QStringLiteral("/dev/ttyACM0"), product,
                                                          serial, firmware);
    const TarvexDeviceFinder::TarvexDeviceDetails same(QStringLiteral("/dev/ttyACM0"), product,
                                                       serial, Version::parse(firmwareText));
    fuzzCheck(details == same && qHash(details) == qHash(same),
              "equal records hash alike (they key the address box)");
    const QString shown = details.toString();
    fuzzCheck(shown.contains(firmware->toString()), "the record shows its firmware");
    // A one-entry map keyed by the record's own address must list the record's text.
    fuzzCheck(TarvexDeviceFinder::device_map_text({{details.address(), details}}).contains(shown),
              "the device list shows the record");
}

}  // namespace

// Splits the input into at most three lines, each keeping its line feed, and ignores any bytes
// after the third. For example, "a\nb" gives "a\n" and then "b", the last line running to the end
// without a feed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(data, static_cast<qsizetype>(size));
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < input.size() && lines.size() < 3) {
        const qsizetype end = input.indexOf('\n', start);
        const qsizetype next = end < 0 ? input.size() : end + 1;
        lines.append(input.sliced(start, next - start));
        start = next;
    }
    QList<std::optional<QString>> values;
    for (const QByteArrayView line : lines) {
        values.append(readReply(line));
    }
    // A record is checked only when all three replies read.
    if (values.size() == 3 && values[0] && values[1] && values[2]) {
        checkRecord(*values[0], *values[1], *values[2]);
    }
    return 0;
}
