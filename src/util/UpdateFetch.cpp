/*
 * Runs one GET and turns the reply's signals into a single outcome. start() checks the address,
 * sends the request and arms the deadline. onMetaData checks the status and announced length,
 * onReadyRead copies body bytes, and onReplyFinished re-runs both before looking at the transport
 * error. Every path ends in fail() or succeed(), which call release() to stop the timer and detach
 * the reply before setting finished_ and emitting finished(). finished_ then turns any later
 * handler into a no-op.
 */
#include "UpdateFetch.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include "UpdateCheck.h"

namespace update_check {

namespace {

bool isFetchableWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// What Qt buffers for the reply before it stops reading the socket: a little more than is ever
// taken, so an endless body waits in the kernel, not in this process.
constexpr qint64 replyBufferBytes = 4 * MAX_BODY_BYTES;

}  // namespace

UpdateFetch::UpdateFetch(QUrl url, std::chrono::milliseconds deadline, QObject* parent)
    : QObject(parent), url_(std::move(url)), deadline_(deadline) {
    // Single-shot so the deadline fires at most once; the precise type keeps Qt from coarsening
    // it.
    deadline_timer_.setSingleShot(true);
    deadline_timer_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_timer_, &QTimer::timeout, this, &UpdateFetch::onDeadline);
}

UpdateFetch::~UpdateFetch() {
    release();
}

QString UpdateFetch::address() const {
    return url_.toString(QUrl::RemoveUserInfo);
}

void UpdateFetch::start() {
    if (!isFetchableWebAddress(url_)) {
        // Failing here emits finished() before start() returns, so listeners must already be
        // connected.
        fail(std::make_exception_ptr(NetworkError(
            QStringLiteral("Not an http or https address: \"%1\".").arg(printable(address())))));
        return;
    }
    QNetworkRequest request(url_);
    request.setTransferTimeout(0);  // the deadline below is the only clock
    reply_ = manager_.get(request);
    reply_->setReadBufferSize(replyBufferBytes);
    // Records that the request went out, which decides the wording of a timeout in onDeadline.
    connect(reply_, &QNetworkReply::requestSent, this, [this] { sent_ = true; });
    connect(reply_, &QNetworkReply::metaDataChanged, this, &UpdateFetch::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateFetch::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &UpdateFetch::onReplyFinished);
    deadline_timer_.start(deadline_);
}

QByteArray UpdateFetch::body() const {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    return body_;
}

void UpdateFetch::onMetaData() {
    if (finished_ || !reply_) {
        return;
    }
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400) {
        const QString reason = QString::fromUtf8(
            reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        fail(std::make_exception_ptr(HttpStatusError(QStringLiteral("HTTP Error %1: %2 (%3)")
                                                         .arg(status.toInt())
                                                         .arg(printable(reason), address()))));
        return;
    }
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    // A 3xx reply's length is that of the redirect page, not of the file that follows, so it is
    // not checked.
    const bool redirect = status.isValid() && status.toInt() >= 300;
    if (!redirect && length.isValid() && length.toLongLong() > MAX_BODY_BYTES) {
        fail(std::make_exception_ptr(BodyTooLargeError(
            QStringLiteral("The latest-version file is %1 bytes long; a version file has at most "
                           "%2 (%3).")
                .arg(length.toLongLong())
                .arg(MAX_BODY_BYTES)
                .arg(address()))));
    }
}

bool UpdateFetch::takeAvailable() {
    // Reads at most one byte beyond the limit: with 1000 bytes held, room is 25, and reaching 1025
    // bytes returns false.
    const qint64 room = MAX_BODY_BYTES + 1 - body_.size();
    if (room > 0) {
        body_.append(reply_->read(room));
    }
    return body_.size() <= MAX_BODY_BYTES;
}

void UpdateFetch::onReadyRead() {
    if (finished_ || !reply_) {
        return;
    }
    if (!takeAvailable()) {
        fail(std::make_exception_ptr(BodyTooLargeError(
            QStringLiteral("The latest-version file is longer than %1 bytes; a version file is "
                           "not (%2).")
                .arg(MAX_BODY_BYTES)
                .arg(address()))));
    }
}

void UpdateFetch::onReplyFinished() {
    if (finished_ || !reply_) {
        return;
    }
    // The last header and bytes can come with finished() and no signal of their own, so both
    // checks run again. Either may fail the fetch, hence the test after each.
    onMetaData();
    if (finished_) {
        return;
    }
    onReadyRead();
    if (finished_) {
        return;
    }
    // Checked last so that a status of 400 or more, which Qt also reports as a reply error, gets
    // the HTTP message from onMetaData.
    if (reply_->error() != QNetworkReply::NoError) {
        fail(std::make_exception_ptr(NetworkError(
            QStringLiteral("%1 (%2)").arg(printable(reply_->errorString(), -1), address()))));
        return;
    }
    succeed();
}

void UpdateFetch::onDeadline() {
    if (finished_) {
        return;
    }
    // Integer division truncates to tenths: 2550 ms gives 25, printed as 2.5 s.
    const qint64 seconds_tenths = deadline_.count() / 100;
    const QString limit = QStringLiteral("%1 s").arg(double(seconds_tenths) / 10.0);
    if (sent_) {
        fail(std::make_exception_ptr(FetchTimeoutError(
            QStringLiteral("The read operation timed out: no whole answer within %1 (%2).")
                .arg(limit, address()))));
    } else {
        fail(std::make_exception_ptr(
            NetworkError(QStringLiteral("Timed out before the request was sent: %1 passed (%2).")
                             .arg(limit, address()))));
    }
}

void UpdateFetch::fail(std::exception_ptr failure) {
    // Stored before finished() is emitted, so body() called from a slot on that signal throws it.
    failure_ = std::move(failure);
    release();
    finished_ = true;
    Q_EMIT finished();
}

void UpdateFetch::succeed() {
    release();
    finished_ = true;
    Q_EMIT finished();
}

void UpdateFetch::release() {
    deadline_timer_.stop();
    if (reply_) {
        // reply_ is cleared and the reply disconnected before abort(), since aborting emits the
        // reply's finished() and would otherwise re-enter onReplyFinished.
        QNetworkReply* const reply = reply_;
        reply_.clear();
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

}  // namespace update_check
