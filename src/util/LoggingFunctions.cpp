/*
 * Keeps one process-wide sink: a mutex-guarded file and the message handler it replaced.
 * installLogFile opens the file, puts it in the sink and installs writeRecord as Qt's handler,
 * while uninstallLogFile puts the old handler back and drops the file. When the file cannot be
 * used, complain reports it on stderr, and a marker file holds back a complaint identical to the
 * last one.
 */
#include "LoggingFunctions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "SafeFileWriter.h"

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

// Critical maps to ERROR and fatal to CRITICAL; debug, and any value not listed, falls through to
// DEBUG.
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
    // Debug records are dropped whole, so the file holds only info and above.
    if (type == QtDebugMsg) {
        return;
    }
    const QByteArray category = context.category ? QByteArray(context.category) : QByteArray();
    const QByteArray logger =
        (category.isEmpty() || category == "default") ? QByteArrayLiteral("root") : category;
    QByteArray line =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss,zzz")).toUtf8();
    line += " - " + logger + " - " + levelName(type) + " - " + message.toUtf8();
    // A newline is added only when missing, so consecutive records never run together.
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
    // Only one trailing newline is removed; writeRecord adds one back when it writes to the file.
    if (report.endsWith(u'\n')) {
        report.chop(1);
    }
    qCCritical(logger).noquote() << report;
}

QString logFilePath() {
    return QDir(QDir::tempPath()).filePath(QStringLiteral("Tarvex Halvorin.log"));
}

QString logComplaintMarkerPath(const QString& log_name) {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Tarvex/%1.complaint").arg(log_name));
}

namespace {

// Opens `path` as this user's own regular file and empties it; the descriptor, or -1 and why not.
int openOwnLogFile(const QString& path, QString& reason) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: a named pipe without a reader fails at once instead of waiting for one.
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        // ELOOP is what O_NOFOLLOW gives when the last component of the path is a symbolic link.
        reason = error == ELOOP ? QStringLiteral("it is a symbolic link")
                                : QString::fromLocal8Bit(std::strerror(error));
        return -1;
    }
    struct stat state {};
    // The checks run on the open descriptor, so they describe the file actually opened, and they
    // stop at the first failure; truncation comes only after all of them pass, so a refused file
    // is left as it was.
    if (::fstat(fd, &state) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
    } else if (!S_ISREG(state.st_mode)) {
        reason = QStringLiteral("it is not a regular file");
    } else if (state.st_uid != ::geteuid()) {
        reason = QStringLiteral("it belongs to another user");
    } else if (state.st_nlink > 1) {
        // A hard link is a second name of some other file, which emptying it would empty.
        reason = QStringLiteral("it has other names (hard links)");
    } else if (::ftruncate(fd, 0) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        // O_NONBLOCK is cleared so that later writes block normally; if F_GETFL fails, the flag
        // stays set.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        return fd;
    }
    ::close(fd);
    return -1;
}

// Says that the log is not kept, unless the marker holds this very complaint.
void complain(const QString& program, const QString& path, const QString& reason,
              const QString& marker) {
    const QString complaint = QStringLiteral(
                                  "%1: cannot write the log file %2 (%3); going on "
                                  "without it.\n")
                                  .arg(program, QDir::toNativeSeparators(path), reason);
    if (!marker.isEmpty()) {
        QFile last(marker);
        // A repeat is recognised only when the marker's first 4096 bytes equal the whole text,
        // program, path and reason included; any change makes it speak again.
        if (last.open(QIODevice::ReadOnly) && QString::fromUtf8(last.read(4096)) == complaint) {
            return;
        }
        // If the marker cannot be written, the complaint is still printed, and it will be printed
        // again at the next start.
        QDir().mkpath(QFileInfo(marker).path());
        (void)SafeFileWriter::write(marker, complaint.toUtf8());
    }
    std::fputs(complaint.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

}  // namespace

bool installLogFile(const QString& path, const QString& program, const QString& complaint_marker) {
    QString reason;
    const int fd = openOwnLogFile(path, reason);
    auto file = std::make_unique<QFile>();
    const bool opened =
        fd >= 0 && file->open(fd, QIODevice::WriteOnly | QIODevice::Text, QFile::AutoCloseHandle);
    // The QFile owns the descriptor only after a successful open, so on failure it is closed here,
    // and QFile's error becomes the reason.
    if (fd >= 0 && !opened) {
        ::close(fd);
        reason = file->errorString();
    }
    LogSink& s = sink();
    {
        const std::lock_guard lock(s.mutex);
        // A failed install also drops a file kept from an earlier call.
        s.file = opened ? std::move(file) : nullptr;
    }
    if (!opened) {
        complain(program, path, reason, complaint_marker);
        return false;
    }
    // Opening the log removes the marker, so a later failure is reported even when it repeats an
    // older complaint.
    if (!complaint_marker.isEmpty() && QFileInfo::exists(complaint_marker)) {
        QFile::remove(complaint_marker);
    }
    QtMessageHandler previous = qInstallMessageHandler(&writeRecord);
    // A second install gets writeRecord back as the previous handler; the first real previous
    // handler is kept so that uninstalling does not reinstall writeRecord.
    if (previous != &writeRecord) {
        s.previous = previous;
    }
    return true;
}

void uninstallLogFile() {
    LogSink& s = sink();
    // The handler goes first, then the file; the reset waits on the mutex for any writeRecord
    // still writing.
    qInstallMessageHandler(s.previous);
    s.previous = nullptr;
    const std::lock_guard lock(s.mutex);
    s.file.reset();
}
