#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>

// The console's side of the line, in plain POSIX: open the port, write a request, read a line,
// close. Deliberately independent of the console's own transport.
class PtyClient {
public:
    explicit PtyClient(const QString& port);
    ~PtyClient();
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    [[nodiscard]] bool isOpen() const { return fd_ >= 0; }
    // errno of the failed open, 0 when open.
    [[nodiscard]] int openError() const { return open_error_; }

    bool write(QByteArrayView bytes);

    enum class End { LineFeed, Quiet, HungUp };
    struct Line {
        QByteArray bytes;
        End end = End::Quiet;
        int reads = 0;  // read() calls that returned data
    };
    // Reads up to and including a line feed. Ends early when no byte comes for `quiet`, or
    // when the port reports a hang-up or an error.
    [[nodiscard]] Line readLine(std::chrono::milliseconds quiet);

    void close();

private:
    int fd_ = -1;
    int open_error_ = 0;
    QByteArray pending_;  // read past the last line feed
};

// One whole exchange, as the console makes it; empty when nothing came.
[[nodiscard]] QByteArray exchange(const QString& port, QByteArrayView request,
                                  std::chrono::milliseconds quiet = std::chrono::seconds(2));

// Open file descriptors and threads of this process.
[[nodiscard]] int openDescriptorCount();
[[nodiscard]] int threadCount();
