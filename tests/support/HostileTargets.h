#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>
#include <cerrno>
#include <cstring>

// Write targets that a safe write must refuse, or fail on without harm, made inside a test's own
// folder: a device node, a named pipe, a folder, links that lead nowhere or round in a loop, and
// a file on a full filesystem. Tests run as root in CI, so nothing here ever names a real device:
// the node is made with mknod in the test's folder, and the small filesystem is mounted there.
//
// Use addHostileTargetRows() in a _data function (columns "kind" and "reason"), then
// HostileTargets::make in the test; check() afterwards tells whether the target is as it was.
enum class HostileKind { DeviceNode, Fifo, Folder, DanglingLink, LoopingLink, FullDisk };
Q_DECLARE_METATYPE(HostileKind)

// Rows for each kind, with the words the refusal or failure must contain.
inline void addHostileTargetRows() {
    QTest::addColumn<HostileKind>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("device node") << HostileKind::DeviceNode
                                 << "it is a character device, not a regular file";
    QTest::newRow("fifo") << HostileKind::Fifo << "it is a named pipe (FIFO), not a regular file";
    QTest::newRow("folder") << HostileKind::Folder << "it is a folder";
    QTest::newRow("dangling link")
        << HostileKind::DanglingLink << "it is a symbolic link to something that does not exist";
    QTest::newRow("looping link") << HostileKind::LoopingLink
                                  << "it is a symbolic link that leads round in a loop";
    QTest::newRow("full filesystem") << HostileKind::FullDisk << "No space left on device";
}

class HostileTargets {
public:
    static constexpr const char* OLD_CONTENT = "old content, to be kept\n";

    explicit HostileTargets(const QString& folder) : folder_(folder) {}
    ~HostileTargets() {
        if (!mounted_.isEmpty()) {
            ::umount2(QFile::encodeName(mounted_).constData(), MNT_DETACH);
        }
    }
    HostileTargets(const HostileTargets&) = delete;
    HostileTargets& operator=(const HostileTargets&) = delete;

    // Makes the target and returns its path; empty with `skip` set when this machine cannot
    // make it (not root).
    QString make(HostileKind kind, QString& skip) {
        kind_ = kind;
        const QDir dir(folder_);
        path_ = dir.filePath(QStringLiteral("target.csv"));
        const QByteArray name = QFile::encodeName(path_);
        switch (kind) {
            case HostileKind::DeviceNode:
                if (::geteuid() != 0) {
                    skip = QStringLiteral("only root can make a device node");
                    return {};
                }
                // The numbers of the null device, but a node of the test's own.
                if (::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
                    skip = QStringLiteral("mknod: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno)));
                    return {};
                }
                break;
            case HostileKind::Fifo:
                if (::mkfifo(name.constData(), 0600) != 0) {
                    skip = QStringLiteral("mkfifo failed");
                    return {};
                }
                break;
            case HostileKind::Folder:
                dir.mkdir(QStringLiteral("target.csv"));
                break;
            case HostileKind::DanglingLink:
                QFile::link(dir.filePath(QStringLiteral("nowhere.csv")), path_);
                break;
            case HostileKind::LoopingLink:
                QFile::link(dir.filePath(QStringLiteral("other.csv")), path_);
                QFile::link(path_, dir.filePath(QStringLiteral("other.csv")));
                break;
            case HostileKind::FullDisk: {
                if (::geteuid() != 0) {
                    skip = QStringLiteral("only root can mount a small filesystem to fill");
                    return {};
                }
                const QString small = dir.filePath(QStringLiteral("small"));
                dir.mkdir(QStringLiteral("small"));
                if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0,
                            "size=64k") != 0) {
                    skip = QStringLiteral("cannot mount a tmpfs here: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno)));
                    return {};
                }
                mounted_ = small;
                path_ = QDir(small).filePath(QStringLiteral("target.csv"));
                writeOld(path_);
                fill(QDir(small).filePath(QStringLiteral("filler")));
                break;
            }
        }
        return path_;
    }

    // Whether the target is still what make() left.
    [[nodiscard]] bool unchanged() const {
        const QByteArray name = QFile::encodeName(path_);
        struct stat state {};
        switch (kind_) {
            case HostileKind::DeviceNode:
                return ::lstat(name.constData(), &state) == 0 && S_ISCHR(state.st_mode) &&
                       state.st_rdev == makedev(1, 3);
            case HostileKind::Fifo:
                return ::lstat(name.constData(), &state) == 0 && S_ISFIFO(state.st_mode);
            case HostileKind::Folder:
                return QDir(path_).exists() &&
                       QDir(path_).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            case HostileKind::DanglingLink:
                return QFileInfo(path_).isSymLink() && !QFileInfo::exists(path_) &&
                       !QFileInfo::exists(QDir(folder_).filePath(QStringLiteral("nowhere.csv")));
            case HostileKind::LoopingLink:
                return QFileInfo(path_).isSymLink() &&
                       QFileInfo(QDir(folder_).filePath(QStringLiteral("other.csv"))).isSymLink();
            case HostileKind::FullDisk: {
                QFile file(path_);
                return file.open(QIODevice::ReadOnly) && file.readAll() == OLD_CONTENT &&
                       QDir(mounted_).entryList(QDir::AllEntries | QDir::Hidden |
                                                QDir::NoDotAndDotDot) ==
                           QStringList({"filler", "target.csv"});
            }
        }
        return false;
    }

    static void writeOld(const QString& path) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(OLD_CONTENT);
        }
    }

private:
    // Fills the filesystem up to its last byte.
    static void fill(const QString& path) {
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return;
        }
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), block.size()) > 0) {
        }
        while (::write(fd, "x", 1) > 0) {
        }
        ::close(fd);
    }

    QString folder_;
    QString path_;
    QString mounted_;
    HostileKind kind_ = HostileKind::Fifo;
};
