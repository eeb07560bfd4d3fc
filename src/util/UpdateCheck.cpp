/*
 * Fetches the latest-version file and judges it against the running version. fetch() drives an
 * UpdateFetch in a local event loop until it reports finished. versionText() decodes the body,
 * trying UTF-16 by its byte-order mark or its zero-byte pattern and falling back to strict UTF-8,
 * then normalises the text. assess() parses that text as a Version and sorts it into a Finding.
 * printable() escapes server text or raw bytes for quoting in messages, and the fetch time-out is
 * one file-level value that setFetchTimeout() changes for later calls.
 */
#include "UpdateCheck.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QStringDecoder>
#include <optional>

#include "Defaults.h"

Q_LOGGING_CATEGORY(lcUpdateCheck, "src.util.UpdateCheck")

namespace update_check {

namespace {

// No lock guards this value, hence the single-thread rule on fetchTimeout() and setFetchTimeout().
std::chrono::milliseconds fetch_timeout{std::chrono::seconds(10)};

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // A valid address with a host and an http or https scheme in any letter case; an address
    // without a host fails even with a web scheme.
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// Strict UTF-16 from `start` on: an odd byte count or a lone surrogate makes the bytes no UTF-16
// text.
std::optional<QString> decodeUtf16(const QByteArray& body, qsizetype start, bool big_endian) {
    // An odd count of bytes after `start` cannot pair into code units; returning nullopt lets
    // decode() fall back to UTF-8.
    if ((body.size() - start) % 2 != 0) {
        return std::nullopt;
    }
    QString text;
    text.reserve((body.size() - start) / 2);
    for (qsizetype i = start; i < body.size(); i += 2) {
        const auto first = static_cast<unsigned char>(body[i]);
        const auto second = static_cast<unsigned char>(body[i + 1]);
        // Each byte pair is joined in the byte order asked for: bytes 0x31 0x00 give code unit
        // 0x0031 when little-endian and 0x3100 when big-endian.
        text.append(QChar(
            static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first)));
    }
    // A second pass checks pairing: a high surrogate followed by a low one is stepped over as a
    // pair, and any other surrogate rejects the whole text.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return std::nullopt;
        }
    }
    return text;
}

// Text of the Latin range written as UTF-16LE: an even length and every second byte zero. Plain
// UTF-8 has no zero bytes, so the two never meet.
bool looksLikeUtf16le(const QByteArray& body) {
    if (body.isEmpty() || body.size() % 2 != 0) {
        return false;
    }
    for (qsizetype i = 1; i < body.size(); i += 2) {
        if (body[i] != '\0') {
            return false;
        }
    }
    return true;
}

std::optional<QString> decodeUtf8(const QByteArray& body) {
    // hasError() reports any invalid sequence, so a bad body is rejected as a whole rather than
    // kept with replacement characters.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> decode(const QByteArray& body) {
    std::optional<QString> text;
    // A mark picks UTF-16 in its byte order; if the rest fails the strict check, `text` stays
    // empty and UTF-8 is tried on the whole body, mark included.
    if (body.startsWith("\xFF\xFE")) {
        text = decodeUtf16(body, 2, false);
    } else if (body.startsWith("\xFE\xFF")) {
        text = decodeUtf16(body, 2, true);
    } else if (looksLikeUtf16le(body)) {
        text = decodeUtf16(body, 0, false);
    }
    if (!text) {
        text = decodeUtf8(body);
    }
    return text;
}

QString escaped(char32_t c) {
    switch (c) {
        case U'\n':
            return QStringLiteral("\\n");
        case U'\r':
            return QStringLiteral("\\r");
        case U'\t':
            return QStringLiteral("\\t");
        case U'\\':
            return QStringLiteral("\\\\");
        case U'"':
            return QStringLiteral("\\\"");
        default:
            break;
    }
    if (c < 0x100) {
        return QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
}

bool needsEscape(char32_t c) {
    if (c == U'\\' || c == U'"') {
        return true;
    }
    // Escaping goes by Unicode category, so a character not yet assigned is shown as its code, not
    // printed raw.
    switch (QChar::category(c)) {
        case QChar::Other_Control:  // C0, DEL and C1, of which ESC and CSI start terminal codes
        case QChar::Other_Format:   // the bidirectional overrides among them
        case QChar::Other_Surrogate:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

// Appended where printable() stops at its limit.
const QString cutMark = QStringLiteral("\u2026");

}  // namespace

QUrl updateUrl() {
    const QUrl fallback(QString::fromLatin1(Defaults::REMOTE_UPDATE_URL));
    // Unset falls back without a word; a set value that is not an http or https address falls back
    // with a warning.
    if (!qEnvironmentVariableIsSet(URL_VARIABLE)) {
        return fallback;
    }
    const QString value = qEnvironmentVariable(URL_VARIABLE);
    // StrictMode leaves a malformed value invalid instead of repairing it, so isWebAddress()
    // rejects it.
    const QUrl url(value, QUrl::StrictMode);
    if (!isWebAddress(url)) {
        qCWarning(lcUpdateCheck).noquote()
            << QStringLiteral("%1 is not an http or https address: \"%2\"; using %3")
                   .arg(QLatin1String(URL_VARIABLE), value, fallback.toString());
        return fallback;
    }
    return url;
}

std::chrono::milliseconds fetchTimeout() {
    return fetch_timeout;
}

void setFetchTimeout(std::chrono::milliseconds timeout) {
    fetch_timeout = timeout;
}

QByteArray fetch(const QUrl& url, std::chrono::milliseconds timeout) {
    UpdateFetch fetch(url, timeout);
    QEventLoop loop;
    QObject::connect(&fetch, &UpdateFetch::finished, &loop, &QEventLoop::quit);
    fetch.start();
    // A fetch that finished inside start() has already emitted finished, and a quit() before
    // exec() would not end the loop, so the loop is skipped.
    if (!fetch.isFinished()) {
        // User input stays queued until the loop ends, while painting and network events go on.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!fetch.isFinished()) {
        // The application is quitting and ended every event loop, this one included.
        throw NetworkError(QStringLiteral("The request was interrupted (%1).")
                               .arg(url.toString(QUrl::RemoveUserInfo)));
    }
    return fetch.body();
}

QString versionText(const QByteArray& body) {
    const std::optional<QString> text = decode(body);
    if (!text) {
        throw ValueError(
            QStringLiteral("The latest-version file is neither UTF-16 nor UTF-8 text: \"%1\".")
                .arg(printable(QByteArrayView(body))));
    }
    QString version = text->trimmed();
    // Example: " v1-2-0\n" trims to "v1-2-0", becomes "v1.2.0", and losing the leading v gives
    // "1.2.0".
    version.replace(u'-', u'.');
    qsizetype first = 0;
    qsizetype last = version.size();
    // Every leading and trailing v goes, however many, and none inside; a text of only "vv" ends
    // empty.
    while (first < last && version[first] == u'v') {
        ++first;
    }
    while (last > first && version[last - 1] == u'v') {
        --last;
    }
    return version.sliced(first, last - first);
}

QString printable(QStringView text, qsizetype limit) {
    QString shown;
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Counts whole characters, a surrogate pair as one, so a limit of 80 keeps 80 characters
        // before the mark however long their escapes are.
        if (limit >= 0 && characters == limit) {
            return shown + cutMark;
        }
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (needsEscape(c)) {
            shown += escaped(c);
        } else {
            shown += QString::fromUcs4(&c, 1);
        }
        ++characters;
    }
    return shown;
}

QString printable(QByteArrayView bytes, qsizetype limit) {
    QString shown;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (limit >= 0 && i == limit) {
            return shown + cutMark;
        }
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Example: byte 0x41 stays "A", a double-quote byte becomes \" through escaped(), and 0xFF
        // becomes \xff.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
            shown += QLatin1Char(char(byte));
        } else {
            shown += escaped(byte);
        }
    }
    return shown;
}

Finding assess(const QByteArray& body, const Version& running) {
    const QString text = versionText(body);
    const std::optional<Version> latest = Version::parse(text);
    // Text that does not parse is returned with its kind rather than thrown, so the caller can
    // quote it.
    if (!latest) {
        return {Finding::Kind::NotAVersion, text};
    }
    const QString normalised = latest->toString();
    // Betas are never offered, however new.
    if (*latest > running && !normalised.contains(u'b')) {
        return {Finding::Kind::UpdateAvailable, normalised};
    }
    return {Finding::Kind::NoUpdate, normalised};
}

}  // namespace update_check
