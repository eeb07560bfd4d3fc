#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <exception>
#include <source_location>

// Error kinds raised at the instrument boundary. Each error remembers where it was raised and,
// when it wraps a lower-level failure, that failure as its cause, so the error report can show
// the whole chain even though C++ gives us no stack trace.
class HalvorinError : public std::exception {
public:
    explicit HalvorinError(QString message, std::exception_ptr cause = nullptr,
                           std::source_location where = std::source_location::current());

    [[nodiscard]] const char* what() const noexcept override { return what_.constData(); }
    [[nodiscard]] const QString& message() const noexcept { return message_; }
    [[nodiscard]] std::exception_ptr cause() const noexcept { return cause_; }
    [[nodiscard]] const std::source_location& where() const noexcept { return where_; }
    [[nodiscard]] virtual const char* kindName() const noexcept = 0;

private:
    QString message_;
    QByteArray what_;
    std::exception_ptr cause_;
    std::source_location where_;
};

// A value or reply that is not acceptable.
class ValueError : public HalvorinError {
public:
    using HalvorinError::HalvorinError;
    [[nodiscard]] const char* kindName() const noexcept override { return "ValueError"; }
};

// The instrument rejected a command, or one of its reply values does not read.
class CommandError : public ValueError {
public:
    using ValueError::ValueError;
    [[nodiscard]] const char* kindName() const noexcept override { return "CommandError"; }
};

// The serial line to an instrument failed; the message names the port.
class ConnectionError : public HalvorinError {
public:
    using HalvorinError::HalvorinError;
    [[nodiscard]] const char* kindName() const noexcept override { return "ConnectionError"; }
};

// A failure of the serial layer itself (open, lock, settings, write, read); it is the cause
// carried by a ConnectionError.
class SerialError : public HalvorinError {
public:
    using HalvorinError::HalvorinError;
    [[nodiscard]] const char* kindName() const noexcept override { return "SerialError"; }
};

// The port is held by another program (an exclusive advisory lock on it), so nothing was sent
// to it. A value error rather than a connection error: the line is there and nothing was lost,
// it is only not ours to use. `holder` names the program when it could be found.
class PortInUseError : public ValueError {
public:
    // "PORT is in use by PROGRAM (process N)." or "PORT is in use by another program."
    PortInUseError(const QString& port, QString holder,
                   std::source_location where = std::source_location::current());

    [[nodiscard]] const char* kindName() const noexcept override { return "PortInUseError"; }
    [[nodiscard]] const QString& port() const noexcept { return port_; }
    // "PROGRAM (process N)", "another program (process N)" or "another program".
    [[nodiscard]] const QString& holder() const noexcept { return holder_; }

private:
    QString port_;
    QString holder_;
};

// One error of a chain, as text.
struct ErrorFrame {
    QString kind;
    QString message;
    QString where;  // "file:line, in function", empty where unknown
    friend bool operator==(const ErrorFrame&, const ErrorFrame&) = default;
};

// One failure as it travels across threads: the outermost error first, then its causes.
struct ErrorInfo {
    QList<ErrorFrame> chain;

    [[nodiscard]] QString kind() const { return chain.isEmpty() ? QString() : chain.front().kind; }
    [[nodiscard]] QString message() const {
        return chain.isEmpty() ? QString() : chain.front().message;
    }
    [[nodiscard]] bool isEmpty() const { return chain.isEmpty(); }

    [[nodiscard]] static ErrorInfo fromException(std::exception_ptr error);
    // Only inside a catch block.
    [[nodiscard]] static ErrorInfo fromCurrentException() {
        return fromException(std::current_exception());
    }
};

// The error report: pieces that each end with a line break, the deepest cause first, each
// error's place and then "Kind: message", with a line between causes and what they led to.
[[nodiscard]] QStringList errorReport(const ErrorInfo& info);
[[nodiscard]] QString errorReportText(const ErrorInfo& info);

Q_DECLARE_METATYPE(ErrorInfo)
