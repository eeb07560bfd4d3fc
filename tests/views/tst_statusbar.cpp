// The status bar: the update check's three outcomes and their clearing, the link to the download
// page, and the instrument's state.
#include <QDesktopServices>
#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "Defaults.h"
#include "StatusBarView.h"
#include "TarvexWidgets/StatusBarSeparator.h"

using namespace std::chrono_literals;

namespace {

// Drives a StatusBar, on its own or inside a shown QMainWindow, and checks what its update label
// and status fields display. The update tests shorten the clear delay to shortClear (100 ms) with
// setClearInterval and then wait four times that, 400 ms, so any pending clear has had time to
// fire before the text is read again. report turns each Outcome into one of the bar's three update
// calls, so data rows can choose one. BrowserStandIn takes over https links, so a click on the
// label is recorded instead of opening a browser.
constexpr auto shortClear = 100ms;

// The exact markup the update label must hold for version 1.2.0. It is built from the same
// download page constant, so rows can compare the label text with it character for character.
const QString downloadLink = QStringLiteral("<a href=\"%1\">Version 1.2.0 available</a>")
                                 .arg(QString::fromLatin1(Defaults::DOWNLOAD_PAGE));

// The three results of an update check as one type, so they can fill a QTest data column; the
// Q_DECLARE_METATYPE below lets QTest store it.
enum class Outcome { Available, NoUpdate, Error };

// Makes the same public calls on the bar that the application would. Available always reports
// 1.2.0, which matches downloadLink.
void report(StatusBar& bar, Outcome outcome) {
    switch (outcome) {
        case Outcome::Available:
            bar.updateAvailable(QStringLiteral("1.2.0"));
            break;
        case Outcome::NoUpdate:
            bar.noUpdateAvailable();
            break;
        case Outcome::Error:
            bar.updateError();
            break;
    }
}

// Stands in for the web browser.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    // Registers this object for every https URL given to QDesktopServices::openUrl, so a link
    // click reaches the openUrl slot below instead of a browser. The slot is named by string, so
    // it must stay a slot with this name.
    BrowserStandIn() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl"); }
    // Unregisters on destruction, so later code does not dispatch https URLs to a deleted object.
    ~BrowserStandIn() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    // A copy's destructor would unregister the handler that the original still relies on, so
    // copying is disallowed.
    BrowserStandIn(const BrowserStandIn&) = delete;
    BrowserStandIn& operator=(const BrowserStandIn&) = delete;
    // Every URL handed to the handler, in arrival order; the click test expects exactly one.
    QList<QUrl> opened;
public Q_SLOTS:
    void openUrl(const QUrl& url) { opened.append(url); }
};

}  // namespace

// Lets QTest::addColumn<Outcome> and QFETCH hold the enum.
Q_DECLARE_METATYPE(Outcome)

class TestStatusBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Shows the bar in a real window so layout runs. It then checks the initial texts, the default
    // clear interval of 10 s, that external links open, and where the permanent widgets sit.
    void startsDisconnectedWithoutUpdateNews() {
        QMainWindow window;
        auto* bar = new StatusBar;
        window.setStatusBar(bar);
        window.resize(800, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(bar->update_label->text().isEmpty());
        QCOMPARE(bar->status_title->text(), QStringLiteral("Status:"));
        QCOMPARE(bar->status_value->text(), QStringLiteral("Disconnected"));
        QCOMPARE(bar->clearInterval(), 10s);
        QVERIFY(bar->update_label->openExternalLinks());
        // The permanent fields sit at the right-hand end in this order.
        QCOMPARE(bar->findChildren<StatusBarSeparator*>(),
                 QList<StatusBarSeparator*>{bar->separator});
        const QList<QWidget*> order{bar->update_label, bar->separator, bar->status_title,
                                    bar->status_value};
        // Each widget must end strictly before the next one begins, so an overlap or a swapped
        // order fails.
        for (qsizetype i = 1; i < order.size(); ++i) {
            QVERIFY(order[i - 1]->geometry().right() < order[i]->geometry().left());
        }
        // The status value must end within 40 pixels of the bar's right edge in an 800 pixel wide
        // window, which shows the fields are right-aligned.
        QVERIFY(bar->status_value->geometry().right() > bar->width() - 40);
    }

    // Each row gives the text shown right after the report and the text expected once the delay
    // has passed; only the link row keeps its text.
    void updateOutcome_data() {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("afterwards");

        QTest::newRow("newer version: a link that stays")
            << Outcome::Available << downloadLink << downloadLink;
        QTest::newRow("up to date: cleared later")
            << Outcome::NoUpdate << QStringLiteral("No update available") << QString();
        QTest::newRow("check failed: cleared later")
            << Outcome::Error << QStringLiteral("Error checking for updates") << QString();
    }
    // After the 400 ms wait it also requires that no clear is still scheduled, so a kept link must
    // not leave a timer running either.
    void updateOutcome() {
        QFETCH(Outcome, outcome);
        QFETCH(QString, shown);
        QFETCH(QString, afterwards);

        StatusBar bar;
        bar.setClearInterval(shortClear);
        report(bar, outcome);
        QCOMPARE(bar.update_label->text(), shown);
        QTest::qWait(static_cast<int>(shortClear.count() * 4));
        QCOMPARE(bar.update_label->text(), afterwards);
        QVERIFY(!bar.clearPending());
    }

    // A message's clearing still due when a newer version is reported must not take the
    // downloadLink.
    void linkOutlivesAnEarlierClearing_data() {
        QTest::addColumn<Outcome>("earlier");
        QTest::newRow("after an error") << Outcome::Error;
        QTest::newRow("after no update") << Outcome::NoUpdate;
    }
    // The earlier outcome schedules a clear, and the newer version is reported at once, before
    // that clear is due. After 400 ms the link must still be there.
    void linkOutlivesAnEarlierClearing() {
        QFETCH(Outcome, earlier);
        StatusBar bar;
        bar.setClearInterval(shortClear);
        report(bar, earlier);
        bar.updateAvailable(QStringLiteral("1.2.0"));
        QTest::qWait(static_cast<int>(shortClear.count() * 4));
        QCOMPARE(bar.update_label->text(), downloadLink);
    }

    // The version comes from a web server; it must not become markup.
    void versionIsShownAsText() {
        // The angle brackets must appear as HTML entities inside the link text, not as a tag.
        StatusBar bar;
        bar.updateAvailable(QStringLiteral("2.0<img src=x>"));
        QVERIFY(!bar.update_label->text().contains(u"<img"));
        QVERIFY(bar.update_label->text().contains(u"Version 2.0&lt;img src=x&gt; available"));
    }

    // The QTRY_ macros poll because both layout and link activation go through the event loop.
    void clickingTheLinkOpensTheDownloadPage() {
        BrowserStandIn browser;
        QMainWindow window;
        auto* bar = new StatusBar;
        window.setStatusBar(bar);
        window.resize(800, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bar->updateAvailable(QStringLiteral("1.2.0"));
        // Waits until layout has widened the label for the new text; a click in the middle of a
        // label still zero wide would miss the link.
        QTRY_VERIFY(bar->update_label->width() > 20);

        const QPoint onText(bar->update_label->width() / 2, bar->update_label->height() / 2);
        QTest::mouseClick(bar->update_label, Qt::LeftButton, {}, onText);
        QTRY_COMPARE(browser.opened,
                     QList<QUrl>{QUrl(QString::fromLatin1(Defaults::DOWNLOAD_PAGE))});
    }

    // Each row names a slot by string, to be invoked through the meta-object system, and the
    // status text it must produce.
    void instrumentState_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("shown");
        QTest::newRow("command running") << "monochromatorRunning"
                                         << "Moving";
        QTest::newRow("command ended") << "monochromatorIdle"
                                       << "Idle";
        QTest::newRow("instrument let go") << "monochromatorDisconnected"
                                           << "Disconnected";
    }
    void instrumentState() {
        QFETCH(QString, operation);
        QFETCH(QString, shown);
        StatusBar bar;
        // From each of the other states, so that no state is reached by staying put.
        for (const char* before :
             {"monochromatorRunning", "monochromatorIdle", "monochromatorDisconnected"}) {
            // invokeMethod returns false when no slot has this name, so a renamed slot fails the
            // test instead of passing silently.
            QVERIFY(QMetaObject::invokeMethod(&bar, before));
            // The temporary byte array lives until the end of the full expression, so the pointer
            // from constData stays valid for the whole call.
            QVERIFY(QMetaObject::invokeMethod(&bar, operation.toLatin1().constData()));
            QCOMPARE(bar.status_value->text(), shown);
        }
        // Instrument state changes must never write to the update label.
        QVERIFY(bar.update_label->text().isEmpty());
    }

    // The left part is QStatusBar's own; the search messages stay until replaced.
    void messagesHaveNoTimeOut() {
        StatusBar bar;
        bar.setClearInterval(shortClear);
        bar.showMessage(QStringLiteral("Searching for monochromators"));
        // An update error schedules a clear of the update label; the test checks that this clear
        // leaves the message area alone.
        bar.updateError();
        QTest::qWait(static_cast<int>(shortClear.count() * 4));
        QCOMPARE(bar.currentMessage(), QStringLiteral("Searching for monochromators"));
    }
};

// Creates the application object that widget tests need and runs every private slot as a test. The
// moc include supplies the Q_OBJECT code for both classes in this file.
QTEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
