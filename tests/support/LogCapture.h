#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// One message as the program logged it.
struct LogRecord {
    QtMsgType type;
    QString category;
    QString message;
};

// Records the log messages written while it lives, in the order they were written, and puts back
// the message handler it found when it ends. With a category, only that category's messages are
// recorded; without, all of them.
//
// What is recorded is kept from the handler that was there before, so that a test that provokes
// errors on purpose stays quiet; with PassOn::Warnings, warnings and worse (of any category) go
// on to it as well, so that one the test did not expect still shows in its output. A fatal
// message always goes on.
//
// Threads: create, read and destroy it on the test thread; messages may come from any thread,
// also while it is being destroyed. One capture at a time: Qt has a single message handler.
class LogCapture {
public:
    enum class PassOn { Nothing, Warnings };

    explicit LogCapture(QByteArrayView category = {}, PassOn pass_on = PassOn::Nothing)
        : category_(category.toByteArray()), pass_on_(pass_on) {
        QMutexLocker lock(&mutex());
        if (current() != nullptr) {
            lock.unlock();  // the fatal message passes through the running capture
            qFatal("LogCapture: a capture is already running");
        }
        current() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        const QMutexLocker lock(&mutex());
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] QList<LogRecord> records() const {
        const QMutexLocker lock(&mutex());
        return records_;
    }
    [[nodiscard]] QList<LogRecord> records(QtMsgType type) const {
        QList<LogRecord> found = records();
        found.removeIf([type](const LogRecord& record) { return record.type != type; });
        return found;
    }
    // What the log file calls the error level.
    [[nodiscard]] QList<LogRecord> errors() const { return records(QtCriticalMsg); }

    // The texts alone.
    [[nodiscard]] QStringList messages() const { return texts(records()); }
    [[nodiscard]] QStringList messages(QtMsgType type) const { return texts(records(type)); }

private:
    static QMutex& mutex() {
        static QMutex instance;
        return instance;
    }
    static LogCapture*& current() {
        static LogCapture* instance = nullptr;
        return instance;
    }

    static QStringList texts(const QList<LogRecord>& records) {
        QStringList found;
        found.reserve(records.size());
        for (const LogRecord& record : records) {
            found.append(record.message);
        }
        return found;
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        QtMessageHandler forward = nullptr;
        {
            const QMutexLocker lock(&mutex());
            LogCapture* const self = current();
            if (self == nullptr) {
                return;  // the capture ended while this message was on its way
            }
            const QByteArrayView category(context.category != nullptr ? context.category : "");
            if (self->category_.isEmpty() || category == self->category_) {
                self->records_.append({type, QString::fromUtf8(category), text});
            }
            // A fatal message always goes on: it is the last thing the test says.
            const bool warning = type == QtWarningMsg || type == QtCriticalMsg;
            if (type == QtFatalMsg || (warning && self->pass_on_ == PassOn::Warnings)) {
                forward = self->previous_;
            }
        }
        // Outside the lock: the previous handler may take its time, or log in turn.
        if (forward != nullptr) {
            forward(type, context, text);
        }
    }

    const QByteArray category_;
    const PassOn pass_on_;
    QtMessageHandler previous_ = nullptr;
    QList<LogRecord> records_;
};
