// What a detector command printed, read as a reading, and the Tango attribute address a user
// typed. The input is the command's output; it is also read as an address.

#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstdint>
#include <optional>

#include "FuzzCheck.h"
#include "ScanDetector.h"
#include "TangoAttributeAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray output(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<double> reading = readingFromOutput(output);
    if (reading) {
        fuzzCheck(std::isfinite(*reading), "a reading is a finite number");
    }
    // Only the last line that holds anything counts: blank lines after it and any line before
    // it change nothing.
    fuzzCheck(readingFromOutput(output + "\n \r\n\t\n") == reading,
              "blank lines after the reading do not change it");
    if (!output.trimmed().isEmpty()) {
        fuzzCheck(readingFromOutput("99\n" + output) == reading,
                  "lines before the last do not change the reading");
    }

    QString error;
    const QString text = QString::fromUtf8(output);
    const std::optional<TangoAttributeAddress> address = TangoAttributeAddress::parse(text, &error);
    if (address) {
        fuzzCheck(!address->attribute.isEmpty() && !address->attribute.contains(u'/'),
                  "an attribute is one name");
        fuzzCheck(address->device.count(u'/') == 2 ||
                      (address->device.startsWith(QStringLiteral("tango://")) &&
                       address->device.count(u'/') == 5),
                  "a device is three names, after tango://HOST:PORT/ or alone");
        // The address the client is given reads back as itself.
        const qsizetype fragment = address->device.indexOf(u'#');
        const QString again = fragment < 0 ? address->device + u'/' + address->attribute
                                           : address->device.left(fragment) + u'/' +
                                                 address->attribute + address->device.mid(fragment);
        const std::optional<TangoAttributeAddress> reread =
            TangoAttributeAddress::parse(again, nullptr);
        fuzzCheck(
            reread && reread->device == address->device && reread->attribute == address->attribute,
            "the address given to the client reads back as itself");
    } else {
        fuzzCheck(error.contains(QStringLiteral("is not a Tango attribute address")),
                  "a refused address says why");
    }
    return 0;
}
