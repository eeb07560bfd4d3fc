/*
 * Checks a Tango attribute address written by the user against two shapes and splits it into a
 * device name and an attribute name, or explains in one sentence what is wrong. The full form,
 * with host, port, four names and an optional dbase suffix, is tried first. Any other text
 * containing "://" is refused, and only then is the four-name short form tried. fail only fills
 * the message; each refusal returns nothing itself.
 */
#include "TangoAttributeAddress.h"

#include <QRegularExpression>

namespace {

// Tango's names are made of letters, digits and a few marks; anything else (a space, a quote, a
// second scheme) is a slip of the user's, better said now than by the network layer later.
const QString kName = QStringLiteral("[A-Za-z0-9_.\\-]+");

bool fail(QString* error, const QString& text, const QString& why) {
    if (error) {
        *error = QStringLiteral(
                     "\"%1\" is not a Tango attribute address: %2. Write "
                     "tango://HOST:PORT/domain/family/member/Attribute (with #dbase=no "
                     "for a server without a database) or "
                     "domain/family/member/Attribute.")
                     .arg(text, why);
    }
    return false;
}

}  // namespace

std::optional<TangoAttributeAddress> TangoAttributeAddress::parse(const QString& text,
                                                                  QString* error) {
    // Surrounding space is dropped first, so a text of only spaces is reported as empty.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        fail(error, trimmed, QStringLiteral("it is empty"));
        return std::nullopt;
    }
    static const QRegularExpression full(
        QStringLiteral(
            "^tango://([A-Za-z0-9.\\-]+):([0-9]{1,5})/(%1)/(%1)/(%1)/(%1)(#dbase=(?:no|yes))?$")
            .arg(kName),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression short_form(QStringLiteral("^(%1)/(%1)/(%1)/(%1)$").arg(kName));
    if (const QRegularExpressionMatch m = full.match(trimmed); m.hasMatch()) {
        // Worked cases: "70000" and "0" pass the pattern but are refused here.
        const int port = m.captured(2).toInt();
        if (port < 1 || port > 65535) {
            fail(error, trimmed, QStringLiteral("port %1 is not 1 to 65535").arg(m.captured(2)));
            return std::nullopt;
        }
        TangoAttributeAddress address;
        // The port is printed from the number, so "01000" becomes 1000. The dbase suffix is
        // lowercased and is empty when absent; the attribute stays out of the device name.
        address.device =
            QStringLiteral("tango://%1:%2/%3/%4/%5%6")
                .arg(m.captured(1))
                .arg(port)
                .arg(m.captured(3), m.captured(4), m.captured(5), m.captured(7).toLower());
        address.attribute = m.captured(6);
        return address;
    }
    // A text with a scheme that failed the full form gets this message instead of the short
    // form's.
    if (trimmed.contains(QStringLiteral("://"))) {
        fail(error, trimmed,
             QStringLiteral("it needs tango://, a host, a port and four names after it"));
        return std::nullopt;
    }
    // Short form: the first three names make the device and the fourth is the attribute.
    if (const QRegularExpressionMatch m = short_form.match(trimmed); m.hasMatch()) {
        TangoAttributeAddress address;
        address.device =
            QStringLiteral("%1/%2/%3").arg(m.captured(1), m.captured(2), m.captured(3));
        address.attribute = m.captured(4);
        return address;
    }
    fail(error, trimmed,
         QStringLiteral("it needs four names separated by slashes (a device's three and "
                        "the attribute's)"));
    return std::nullopt;
}
