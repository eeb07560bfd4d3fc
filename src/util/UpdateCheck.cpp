#include "UpdateCheck.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <optional>

#include "Defaults.h"

Q_LOGGING_CATEGORY(lcUpdateCheck, "src.util.UpdateCheck")

namespace update_check {

namespace {

std::chrono::milliseconds fetch_timeout{std::chrono::seconds(10)};

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// Strict UTF-16: an odd byte count or a lone surrogate makes the bytes no UTF-16 text.
std::optional<QString> decodeUtf16(const QByteArray& body) {
    if (body.size() % 2 != 0) {
        return std::nullopt;
    }
    bool big_endian = false;
    qsizetype start = 0;
    if (body.startsWith("\xFF\xFE")) {
        start = 2;
    } else if (body.startsWith("\xFE\xFF")) {
        big_endian = true;
        start = 2;
    }
    QString text;
    text.reserve((body.size() - start) / 2);
    for (qsizetype i = start; i < body.size(); i += 2) {
        const auto first = static_cast<unsigned char>(body[i]);
        const auto second = static_cast<unsigned char>(body[i + 1]);
        text.append(QChar(
            static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first)));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return std::nullopt;
        }
    }
    return text;
}

std::optional<QString> decodeUtf8(const QByteArray& body) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QString httpReason(const QNetworkReply& reply) {
    return QString::fromUtf8(
        reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
}

}  // namespace

QUrl updateUrl() {
    const QUrl fallback(QString::fromLatin1(Defaults::REMOTE_UPDATE_URL));
    if (!qEnvironmentVariableIsSet(URL_VARIABLE)) {
        return fallback;
    }
    const QString value = qEnvironmentVariable(URL_VARIABLE);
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
    if (!isWebAddress(url)) {
        throw NetworkError(QStringLiteral("Not an http or https address: \"%1\".")
                               .arg(url.toString(QUrl::RemoveUserInfo)));
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    QNetworkReply* reply = manager.get(request);

    // The time-out bounds each wait on the network, as a socket time-out does: connecting,
    // waiting for the answer and each stretch of reading it.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool sent = false;
    bool timed_out = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::requestSent, &timer, [&] {
        sent = true;
        timer.start(timeout);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &timer, [&] { timer.start(timeout); });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        loop.quit();
    });
    timer.start(timeout);
    if (!reply->isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    const QString address = url.toString(QUrl::RemoveUserInfo);
    if (timed_out && !reply->isFinished()) {
        reply->abort();
        if (sent) {
            throw FetchTimeoutError(
                QStringLiteral("The read operation timed out (%1).").arg(address));
        }
        throw NetworkError(
            QStringLiteral("Timed out before the request was sent (%1).").arg(address));
    }
    if (!reply->isFinished()) {
        // The application is quitting and ended every event loop, this one included.
        reply->abort();
        throw NetworkError(QStringLiteral("The request was interrupted (%1).").arg(address));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400) {
        throw HttpStatusError(QStringLiteral("HTTP Error %1: %2 (%3)")
                                  .arg(status.toInt())
                                  .arg(httpReason(*reply), address));
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw NetworkError(QStringLiteral("%1 (%2)").arg(reply->errorString(), address));
    }
    return reply->readAll();
}

QString versionText(const QByteArray& body) {
    std::optional<QString> text = decodeUtf16(body);
    if (!text) {
        text = decodeUtf8(body);
    }
    if (!text) {
        throw ValueError(
            QStringLiteral("The latest-version file is neither UTF-16 nor UTF-8 text."));
    }
    QString version = text->trimmed();
    version.replace(u'-', u'.');
    qsizetype first = 0;
    qsizetype last = version.size();
    while (first < last && version[first] == u'v') {
        ++first;
    }
    while (last > first && version[last - 1] == u'v') {
        --last;
    }
    return version.sliced(first, last - first);
}

Finding assess(const QByteArray& body, const Version& running) {
    const QString text = versionText(body);
    const std::optional<Version> latest = Version::parse(text);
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
