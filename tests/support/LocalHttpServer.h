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

// A web server on 127.0.0.1 for the update check: answers every GET with one canned response,
// or takes the request and never answers. Lives on the test's thread; the fetch under test spins
// its own event loop, in which this server answers.
class LocalHttpServer : public QObject {
public:
    enum class Mode { Answer, Silent };

    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    Mode mode = Mode::Answer;
    int answer_delay_ms = 0;
    int requests = 0;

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
    void onRead(QTcpSocket* socket) {
        QByteArray& request = pending_[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) {
            return;
        }
        pending_.remove(socket);
        ++requests;
        if (mode == Mode::Silent) {
            return;  // keeps the connection open and says nothing
        }
        QPointer<QTcpSocket> target(socket);
        auto answer = [this, target] {
            if (!target) {
                return;
            }
            QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                                  "\r\nContent-Type: text/plain\r\nContent-Length: " +
                                  QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body;
            target->write(response);
            target->disconnectFromHost();
        };
        if (answer_delay_ms > 0) {
            QTimer::singleShot(answer_delay_ms, this, answer);
        } else {
            answer();
        }
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
};
