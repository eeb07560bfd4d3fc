#include <QFile>
#include <QTest>

#include "UdevRules.h"

namespace {

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

UdevOutcome outcomeFor(const QList<UdevRule>& rules, const QString& walk_name) {
    QString error;
    const UdevWalk walk =
        readUdevWalk(readText(QStringLiteral(UDEV_WALKS_DIR "/%1.walk").arg(walk_name)), &error);
    if (walk.isEmpty()) {
        qWarning("%s: %s", qPrintable(walk_name), qPrintable(error));
    }
    return applyUdevRules(rules, walk);
}

}  // namespace

// The installed udev rule against the attributes of devices as udev walks them: our
// monochromator's serial port gets the seat user's access and, when it reports a serial number,
// its stable link; nothing else the rule might be near gets either.
class TestUdevRule : public QObject {
    Q_OBJECT
    QList<UdevRule> rules;

private Q_SLOTS:
    void initTestCase() {
        const QString text = readText(QStringLiteral(UDEV_RULES_FILE));
        QVERIFY(!text.isEmpty());
        QString error;
        rules = readUdevRules(text, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!rules.isEmpty());
    }

    // The port reports the AT command protocol, so ModemManager would probe it with AT commands
    // unless told to leave it alone; that must hold for our port and no other.
    void ruleTouchesOnlyTheMonochromator_data() {
        QTest::addColumn<QString>("walk");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("symlinks");
        QTest::addColumn<bool>("modem_manager_ignores");
        QTest::newRow("monochromator with a serial number")
            << "monochromator" << QStringList{"uaccess"}
            << QStringList{"tarvex-monochromator-10231"} << true;
        // The root hub above it reports a serial of its own: the link must not take that one.
        QTest::newRow("monochromator without a serial number")
            << "monochromator-no-serial" << QStringList{"uaccess"} << QStringList{} << true;
        QTest::newRow("monochromator with an empty serial number")
            << "monochromator-empty-serial" << QStringList{"uaccess"} << QStringList{} << true;
        QTest::newRow("another vendor's serial adapter")
            << "other-vendor" << QStringList{} << QStringList{} << false;
        QTest::newRow("our vendor, another product")
            << "other-product" << QStringList{} << QStringList{} << false;
        QTest::newRow("the monochromator's USB device node")
            << "monochromator-usb-node" << QStringList{} << QStringList{} << false;
    }
    void ruleTouchesOnlyTheMonochromator() {
        QFETCH(QString, walk);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, symlinks);
        QFETCH(bool, modem_manager_ignores);
        const UdevOutcome outcome = outcomeFor(rules, walk);
        QCOMPARE(outcome.tags, tags);
        QCOMPARE(outcome.symlinks, symlinks);
        QCOMPARE(outcome.environment.value(QStringLiteral("ID_MM_DEVICE_IGNORE")) == u"1",
                 modem_manager_ignores);
        QCOMPARE(outcome.environment.size(), modem_manager_ignores ? 1 : 0);
    }

    // The reader itself must tell the faults a rule file can have, or the cases above prove
    // nothing about them.
    void readerCatchesFaultyRules_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("walk");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("symlinks");
        QTest::addColumn<bool>("readable");
        // sysfs writes USB IDs in lower case; a rule in upper case never matches.
        QTest::newRow("upper-case IDs")
            << R"(SUBSYSTEM=="tty", ATTRS{idVendor}=="3A7C", ATTRS{idProduct}=="00F1", TAG+="uaccess")"
            << "monochromator" << QStringList{} << QStringList{} << true;
        QTest::newRow("serial read where the IDs matched")
            << R"(SUBSYSTEM=="tty", ATTRS{idVendor}=="3a7c", SYMLINK+="m-%s{serial}")"
            << "monochromator" << QStringList{} << QStringList{"m-10231"} << true;
        // Why the rule asks for a serial: without, an instrument that has none gets a bare link.
        QTest::newRow("no serial, no guard")
            << R"(SUBSYSTEM=="tty", ATTRS{idVendor}=="3a7c", SYMLINK+="m-%s{serial}")"
            << "monochromator-no-serial" << QStringList{} << QStringList{"m-"} << true;
        QTest::newRow("no serial: hub's serial not used")
            << R"(SUBSYSTEM=="tty", ATTRS{idVendor}=="3a7c", ATTRS{serial}=="?*", SYMLINK+="m-%s{serial}")"
            << "monochromator-no-serial" << QStringList{} << QStringList{} << true;
        QTest::newRow("alternatives")
            << R"(KERNEL=="ttyUSB*|ttyACM*", TAG+="seen")"
            << "other-vendor" << QStringList{"seen"} << QStringList{} << true;
        QTest::newRow("not equal")
            << R"(SUBSYSTEM!="tty", TAG+="seen")"
            << "monochromator-usb-node" << QStringList{"seen"} << QStringList{} << true;
        QTest::newRow("no match key") << R"(TAG+="uaccess")"
                                      << "monochromator" << QStringList{} << QStringList{} << false;
        QTest::newRow("unknown key") << R"(SUBSYSTEM=="tty", MODE="0666")"
                                     << "monochromator" << QStringList{} << QStringList{} << false;
        QTest::newRow("unquoted value")
            << R"(SUBSYSTEM==tty, TAG+="uaccess")"
            << "monochromator" << QStringList{} << QStringList{} << false;
    }
    void readerCatchesFaultyRules() {
        QFETCH(QString, rule);
        QFETCH(QString, walk);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, symlinks);
        QFETCH(bool, readable);
        QString error;
        const QList<UdevRule> read = readUdevRules(rule, &error);
        QCOMPARE(error.isEmpty(), readable);
        const UdevOutcome outcome = outcomeFor(read, walk);
        QCOMPARE(outcome.tags, tags);
        QCOMPARE(outcome.symlinks, symlinks);
    }
};

QTEST_GUILESS_MAIN(TestUdevRule)
#include "tst_udevrule.moc"
