#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>

// A web server on 127.0.0.1 for the update check: answers every GET with one canned response,
// takes the request and never answers, or misbehaves in one of the ways a server on the way can:
// trickling its answer a byte at a time, or sending a body without end or of a huge announced
// length. Lives on the test's thread; the fetch under test spins its own event loop, in which
// this server answers. Streams are bounded (`stream_bytes`) and written only as fast as the
// client takes them, so the server itself never holds more than a few pieces.
class LocalHttpServer : public QObject {
public:
    enum class Mode {
        Answer,   // the canned response at once (or after `answer_delay_ms`)
        Silent,   // keeps the connection open and says nothing
        Trickle,  // the canned response, one byte every `trickle_interval_ms`
        Endless,  // a chunked body of `stream_bytes` digits, sent as fast as it is read
        Huge,     // a body announced and sent as `stream_bytes` digits
    };

    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    Mode mode = Mode::Answer;
    int answer_delay_ms = 0;
    int trickle_interval_ms = 50;
    qint64 stream_bytes = qint64(100) * 1000 * 1000;
    int requests = 0;
    // Body bytes of Endless and Huge streams handed to the sockets so far.
    qint64 streamed = 0;

    LocalHttpServer() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
            }
        });
    }

    [[nodiscard]] QUrl url(const QString& path = QStringLiteral("/latest-version.txt")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }

    // An address on which nothing listens: the connection is refused.
    [[nodiscard]] static QUrl refusedUrl() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return QUrl(QStringLiteral("http://127.0.0.1:%1/latest-version.txt").arg(port));
    }

private:
    [[nodiscard]] QByteArray cannedResponse() const {
        return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
               "\r\nContent-Type: text/plain\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    void onRead(QTcpSocket* socket) {
        QByteArray& request = pending_[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) {
            return;
        }
        pending_.remove(socket);
        ++requests;
        QPointer<QTcpSocket> target(socket);
        switch (mode) {
            case Mode::Silent:
                return;
            case Mode::Answer:
                if (answer_delay_ms > 0) {
                    QTimer::singleShot(answer_delay_ms, this, [this, target] { answer(target); });
                } else {
                    answer(target);
                }
                return;
            case Mode::Trickle:
                trickle(target);
                return;
            case Mode::Endless:
                stream(target, true);
                return;
            case Mode::Huge:
                stream(target, false);
                return;
        }
    }

    void answer(const QPointer<QTcpSocket>& target) {
        if (target) {
            target->write(cannedResponse());
            target->disconnectFromHost();
        }
    }

    // One byte per tick until the response is out or the client has gone.
    void trickle(const QPointer<QTcpSocket>& target) {
        auto* timer = new QTimer(this);
        auto rest = std::make_shared<QByteArray>(cannedResponse());
        connect(timer, &QTimer::timeout, this, [target, timer, rest] {
            if (!target || target->state() != QAbstractSocket::ConnectedState || rest->isEmpty()) {
                timer->deleteLater();
                timer->stop();
                return;
            }
            target->write(rest->first(1));
            rest->remove(0, 1);
        });
        timer->start(trickle_interval_ms);
    }

    void stream(const QPointer<QTcpSocket>& target, bool chunked) {
        QByteArray header = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
        header += chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                          : "Content-Length: " + QByteArray::number(stream_bytes) + "\r\n";
        target->write(header + "Connection: close\r\n\r\n");
        auto remaining = std::make_shared<qint64>(stream_bytes);
        auto pump = [this, target, remaining, chunked] {
            constexpr qint64 piece_bytes = 16 * 1024;
            constexpr qint64 queued_bytes = 64 * 1024;
            // Each turn queues a piece, so this ends once the socket's queue is full.
            while (target && target->state() == QAbstractSocket::ConnectedState &&
                   target->bytesToWrite() < queued_bytes && *remaining > 0) {
                const qint64 n = std::min(*remaining, piece_bytes);
                QByteArray piece(n, '7');
                if (chunked) {
                    piece = QByteArray::number(n, 16) + "\r\n" + piece + "\r\n";
                }
                target->write(piece);
                *remaining -= n;
                streamed += n;
            }
            if (*remaining == 0 && target) {
                *remaining = -1;
                if (chunked) {
                    target->write("0\r\n\r\n");
                }
                target->disconnectFromHost();
            }
        };
        connect(target, &QTcpSocket::bytesWritten, this, pump);
        pump();
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
};
