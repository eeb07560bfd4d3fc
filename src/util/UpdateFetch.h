#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <exception>

class QNetworkReply;

namespace update_check {

// A version file is a few bytes; anything longer is not one, and is not read further.
inline constexpr qsizetype MAX_BODY_BYTES = 1024;

// One HTTP GET of the latest-version file, bounded in time and in size: the deadline counts
// from start() to the end, whatever trickles in meanwhile, and the body is taken only up to
// MAX_BODY_BYTES; the reply is aborted as soon as more arrives or is announced. An HTTP error
// status ends the fetch when the header arrives, without reading the error page.
//
// Asynchronous: finished() is emitted once, when the body is whole or the fetch failed; then
// body() gives the one or throws the other. Connect before start(): an address that is no web
// address fails within start().
//
// Threads: the thread that created it, which must run an event loop (a local one will do).
class UpdateFetch : public QObject {
    Q_OBJECT

public:
    UpdateFetch(QUrl url, std::chrono::milliseconds deadline, QObject* parent = nullptr);
    // A fetch still running is abandoned without finished().
    ~UpdateFetch() override;

    void start();
    [[nodiscard]] bool isFinished() const { return finished_; }
    // Body bytes taken from the network so far: at most MAX_BODY_BYTES + 1, the one byte that
    // shows the file is too long.
    [[nodiscard]] qsizetype bytesRead() const { return body_.size(); }
    // After finished(): the whole body, or the failure thrown: HttpStatusError,
    // FetchTimeoutError, BodyTooLargeError or NetworkError (UpdateCheck.h).
    [[nodiscard]] QByteArray body() const;

Q_SIGNALS:
    void finished();

private:
    void onMetaData();
    void onReadyRead();
    void onReplyFinished();
    void onDeadline();
    // Takes what the reply holds, up to one byte over the limit; false when that byte came.
    bool takeAvailable();
    void fail(std::exception_ptr failure);
    void succeed();
    void release();
    [[nodiscard]] QString address() const;

    QUrl url_;
    std::chrono::milliseconds deadline_;
    QNetworkAccessManager manager_;
    QPointer<QNetworkReply> reply_;
    QTimer deadline_timer_;
    QByteArray body_;
    std::exception_ptr failure_;
    bool sent_ = false;
    bool finished_ = false;
};

}  // namespace update_check
