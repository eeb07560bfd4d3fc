#include "LoggingFunctions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

struct LogSink {
    std::mutex mutex;
    std::unique_ptr<QFile> file;  // guarded by mutex
    QtMessageHandler previous = nullptr;
};

LogSink& sink() {
    static LogSink instance;
    return instance;
}

const char* levelName(QtMsgType type) {
    switch (type) {
        case QtInfoMsg:
            return "INFO";
        case QtWarningMsg:
            return "WARNING";
        case QtCriticalMsg:
            return "ERROR";
        case QtFatalMsg:
            return "CRITICAL";
        case QtDebugMsg:
            break;
    }
    return "DEBUG";
}

void writeRecord(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtDebugMsg) {
        return;
    }
    const QByteArray category = context.category ? QByteArray(context.category) : QByteArray();
    const QByteArray logger =
        (category.isEmpty() || category == "default") ? QByteArrayLiteral("root") : category;
    QByteArray line =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss,zzz")).toUtf8();
    line += " - " + logger + " - " + levelName(type) + " - " + message.toUtf8();
    if (!line.endsWith('\n')) {
        line += '\n';
    }
    LogSink& s = sink();
    const std::lock_guard lock(s.mutex);
    if (s.file) {
        s.file->write(line);
        s.file->flush();
    }
}

}  // namespace

void log_message(const QLoggingCategory& logger, const QString& message) {
    qCInfo(logger).noquote() << message;
}

void log_traceback(const QLoggingCategory& logger, const ErrorInfo& error) {
    QString report = errorReportText(error);
    if (report.endsWith(u'\n')) {
        report.chop(1);
    }
    qCCritical(logger).noquote() << report;
}

QString logFilePath() {
    return QDir(QDir::tempPath()).filePath(QStringLiteral("Tarvex Halvorin.log"));
}

bool installLogFile(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    const bool opened = file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    LogSink& s = sink();
    {
        const std::lock_guard lock(s.mutex);
        s.file = opened ? std::move(file) : nullptr;
    }
    if (!opened) {
        std::fprintf(stderr, "Halvorin: cannot write the log file %s; going on without it.\n",
                     qPrintable(QDir::toNativeSeparators(path)));
        return false;
    }
    QtMessageHandler previous = qInstallMessageHandler(&writeRecord);
    if (previous != &writeRecord) {
        s.previous = previous;
    }
    return true;
}

void uninstallLogFile() {
    LogSink& s = sink();
    qInstallMessageHandler(s.previous);
    s.previous = nullptr;
    const std::lock_guard lock(s.mutex);
    s.file.reset();
}
