#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include "BoundedFileReader.h"

// Input files as users name them: regular files, pipes made by a shell, named pipes with and
// without a writer, and things that are neither, each read within its bounds or refused.
class TestBoundedFileReader : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString file(const QString& name, const QByteArray& content) const {
        const QString path = dir.filePath(name);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(content);
        }
        return path;
    }

    // A shell's `<(...)`: the read end of a pipe, by its /proc name, its writer already gone.
    struct ShellPipe {
        int read_end = -1;
        QString path;
        ~ShellPipe() {
            if (read_end >= 0) {
                ::close(read_end);
            }
        }
    };
    static void shellPipe(ShellPipe& pipe, const QByteArray& content) {
        int ends[2];
        QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
        QVERIFY(::write(ends[1], content.constData(), size_t(content.size())) == content.size());
        ::close(ends[1]);
        pipe.read_end = ends[0];
        pipe.path = QStringLiteral("/proc/self/fd/%1").arg(ends[0]);
    }

private Q_SLOTS:
    void regularFilesWithinTheBound_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("at the bound") << QByteArray(16, 'a') << "";
        QTest::newRow("one beyond")
            << QByteArray(17, 'a') << "it is larger than the 16 bytes this program reads";
    }
    void regularFilesWithinTheBound() {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        const auto read = BoundedFileReader::read(file(QStringLiteral("f"), content), 16, 1000);
        QCOMPARE(read.error, error);
        QCOMPARE(read.data, error.isEmpty() ? content : QByteArray());
    }

    // A pipe has no size to look at first: what it holds is read as it comes, and one that
    // holds more than the bound is refused, not cut.
    void shellPipesAsFarAsTheyGo_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("points") << QByteArray("a,b,c\n1,2,3\n") << "";
        QTest::newRow("empty, its writer gone") << QByteArray() << "";
        QTest::newRow("beyond the bound")
            << QByteArray(40, 'a') << "it holds more than the 16 bytes this program reads";
    }
    void shellPipesAsFarAsTheyGo() {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        ShellPipe pipe;
        shellPipe(pipe, content);
        // The wait is long: an ended pipe must be seen as ended, not waited on.
        const auto read = BoundedFileReader::read(pipe.path, 16, 600'000);
        QCOMPARE(read.error, error);
        QCOMPARE(read.data, error.isEmpty() ? content : QByteArray());
    }

    // A named pipe is read once its writer comes; one nobody opens is given up after the wait.
    void namedPipes_data() {
        QTest::addColumn<bool>("writer");
        QTest::newRow("a writer comes later") << true;
        QTest::newRow("no writer ever") << false;
    }
    void namedPipes() {
        QFETCH(bool, writer);
        const QString path = dir.filePath(QStringLiteral("fifo-%1").arg(writer));
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        std::thread writing;
        if (writer) {
            writing = std::thread([path] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
                [[maybe_unused]] const ssize_t n = ::write(fd, "late\n", 5);
                ::close(fd);
            });
        }
        const auto read = BoundedFileReader::read(path, 1024, writer ? 600'000 : 300);
        if (writing.joinable()) {
            writing.join();
        }
        if (writer) {
            QCOMPARE(read.error, QString());
            QCOMPARE(read.data, QByteArray("late\n"));
        } else {
            QCOMPARE(read.error, QStringLiteral("nothing came through the pipe within 0.3 s"));
        }
    }

    void neitherFileNorPipe_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("error");
        QTest::newRow("folder") << "folder"
                                << "it is a folder";
        QTest::newRow("device node") << "device"
                                     << "it is neither a regular file nor a pipe";
        QTest::newRow("missing") << "missing"
                                 << "No such file or directory";
    }
    void neitherFileNorPipe() {
        QFETCH(QString, what);
        QFETCH(QString, error);
        const QString path = dir.filePath(what);
        if (what == u"folder") {
            QVERIFY(QDir(dir.path()).mkdir(what));
        } else if (what == u"device") {
            if (::geteuid() != 0) {
                QSKIP("only root can make a device node");
            }
            // A node of the test's own with the numbers of the zero device, which never ends.
            if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 5)) != 0) {
                QSKIP("this machine does not let the test make a device node");
            }
        }
        QCOMPARE(BoundedFileReader::read(path, 1024, 1000).error, error);
    }
};

QTEST_GUILESS_MAIN(TestBoundedFileReader)
#include "tst_boundedfilereader.moc"
