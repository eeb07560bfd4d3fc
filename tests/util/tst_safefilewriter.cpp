#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "HostileTargets.h"
#include "SafeFileWriter.h"

namespace {

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot |
                                  QDir::System);
}

}  // namespace

// The one way the programs write files: a new file, a replaced one, one named through a link;
// and every target that must be refused or that fails part way, each leaving what was there.
class TestSafeFileWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // "link" writes through a symbolic link beside the file; the link stays a link, and the
    // file it names gets the content with its permissions kept.
    void writesWhole_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("mode");  // of the existing file; -1: there is none
        QTest::newRow("new file") << "new" << -1;
        QTest::newRow("replaced, permissions kept") << "existing" << 0640;
        QTest::newRow("through a link") << "link" << 0604;
        QTest::newRow("through a relative link") << "relative link" << 0600;
    }
    void writesWhole() {
        QFETCH(QString, how);
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("data.csv"));
        if (mode >= 0) {
            HostileTargets::writeOld(file);
            QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
        }
        QString target = file;
        if (how.endsWith(u"link")) {
            target = dir.filePath(QStringLiteral("latest.csv"));
            QVERIFY(QFile::link(how == u"link" ? file : QStringLiteral("data.csv"), target));
        }
        QCOMPARE(SafeFileWriter::check(target), QString());
        QCOMPARE(SafeFileWriter::write(target, "new\n"), QString());
        QCOMPARE(contentOf(file), QByteArray("new\n"));
        if (target != file) {
            QVERIFY(QFileInfo(target).isSymLink());
        }
        struct stat state {};
        QVERIFY(::stat(QFile::encodeName(file).constData(), &state) == 0);
        if (mode >= 0) {
            QCOMPARE(int(state.st_mode & 07777), mode);
        } else {
            QCOMPARE(int(state.st_mode & 0111), 0);  // never executable
        }
        QCOMPARE(entries(dir.path()).size(), target == file ? 1 : 2);  // no temporary left
    }

    // Refused before anything is made, or failed part way: the reason in words, the target as
    // it was, no temporary left beside it.
    void refusedOrFailedLeavesTheTarget_data() { addHostileTargetRows(); }
    void refusedOrFailedLeavesTheTarget() {
        QFETCH(HostileKind, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        HostileTargets targets(dir.path());
        QString skip;
        const QString path = targets.make(kind, skip);
        if (path.isEmpty()) {
            QSKIP(qPrintable(skip));
        }
        const QStringList before = entries(QFileInfo(path).path());
        if (kind != HostileKind::FullDisk) {
            QVERIFY2(SafeFileWriter::check(path).startsWith(reason),
                     qPrintable(SafeFileWriter::check(path)));
        }
        const QString said = SafeFileWriter::write(path, QByteArray(20000, 'n'));
        QVERIFY2(said.startsWith(reason), qPrintable(said));
        QVERIFY(targets.unchanged());
        QCOMPARE(entries(QFileInfo(path).path()), before);
    }

    // A folder that is not there, or a file standing where the folder should be: the system's
    // own words.
    void missingFolderInTheSystemsWords() {
        QTemporaryDir dir;
        HostileTargets::writeOld(dir.filePath(QStringLiteral("plain")));
        QCOMPARE(SafeFileWriter::write(dir.filePath(QStringLiteral("missing/x.csv")), "x"),
                 QStringLiteral("No such file or directory"));
        QCOMPARE(SafeFileWriter::check(dir.filePath(QStringLiteral("plain/x.csv"))),
                 QStringLiteral("Not a directory"));
        QCOMPARE(entries(dir.path()), QStringList{"plain"});
    }
};

QTEST_GUILESS_MAIN(TestSafeFileWriter)
#include "tst_safefilewriter.moc"
