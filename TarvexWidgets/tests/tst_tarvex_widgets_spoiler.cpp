// The collapsible section: heights after fold, unfold and a reversal mid-way.
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "TarvexWidgets/Spoiler.h"

namespace {

// Builds a spoiler around a three-line label and records two heights: collapsed is the spoiler's
// own size hint while folded, and content is the size hint of the content layout.
struct Fixture {
    Spoiler spoiler{QStringLiteral("How to calibrate the monochromator")};
    QLabel* text = nullptr;
    int collapsed = 0;
    int content = 0;

    Fixture() {
        auto* layout = new QVBoxLayout;
        text = new QLabel(QStringLiteral("First line\nSecond line\nThird line"));
        layout->addWidget(text);
        spoiler.setContentLayout(layout);
        collapsed = spoiler.sizeHint().height();
        content = layout->sizeHint().height();
        spoiler.show();
    }

    // The tests take the spoiler's first QParallelAnimationGroup child as its fold animation.
    QParallelAnimationGroup* animation() { return spoiler.findChild<QParallelAnimationGroup*>(); }
    void click() { QTest::mouseClick(spoiler.toggleButton(), Qt::LeftButton); }
    // Returns at once when the animation is not running; otherwise waits up to 2 seconds for
    // finished.
    void settle() {
        QSignalSpy finished(animation(), &QAbstractAnimation::finished);
        if (animation()->state() == QAbstractAnimation::Running) {
            QVERIFY(finished.wait(2000));
        }
    }
};

}  // namespace

class SpoilerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsFoldedWithHeaderOnly();
    void unfoldsAndFoldsBack();
    void clickMidwayTurnsRound();
    void unfoldedHeightIsMeasuredOnce();
};

void SpoilerTest::startsFoldedWithHeaderOnly() {
    Fixture f;
    QCOMPARE(f.spoiler.contentArea()->maximumHeight(), 0);
    QCOMPARE(f.spoiler.contentArea()->height(), 0);
    QCOMPARE(f.spoiler.toggleButton()->arrowType(), Qt::RightArrow);
    QVERIFY(!f.spoiler.toggleButton()->isChecked());
    QCOMPARE(f.spoiler.toggleButton()->text(),
             QStringLiteral("How to calibrate the monochromator"));
    QVERIFY(f.content > 0);
    // Folded, the spoiler is exactly as tall as its toggle button.
    QCOMPARE(f.collapsed, f.spoiler.toggleButton()->sizeHint().height());
}

void SpoilerTest::unfoldsAndFoldsBack() {
    Fixture f;
    f.click();
    QCOMPARE(f.spoiler.toggleButton()->arrowType(), Qt::DownArrow);
    QCOMPARE(f.animation()->duration(), 200);
    f.settle();
    // Unfolded, the minimum and maximum heights are both header plus content, which fixes the
    // spoiler at that height.
    QCOMPARE(f.spoiler.minimumHeight(), f.collapsed + f.content);
    QCOMPARE(f.spoiler.maximumHeight(), f.collapsed + f.content);
    QCOMPARE(f.spoiler.contentArea()->maximumHeight(), f.content);

    f.click();
    QCOMPARE(f.spoiler.toggleButton()->arrowType(), Qt::RightArrow);
    f.settle();
    QCOMPARE(f.spoiler.minimumHeight(), f.collapsed);
    QCOMPARE(f.spoiler.maximumHeight(), f.collapsed);
    QCOMPARE(f.spoiler.contentArea()->maximumHeight(), 0);
}

void SpoilerTest::clickMidwayTurnsRound() {
    Fixture f;
    f.click();
    // 100 ms of the 200 ms animation must leave the height strictly between folded and unfolded.
    f.animation()->setCurrentTime(100);
    const int midway = f.spoiler.maximumHeight();
    QVERIFY(midway > f.collapsed && midway < f.collapsed + f.content);

    f.click();
    QCOMPARE(f.animation()->direction(), QAbstractAnimation::Backward);
    // Turned round, not restarted: it goes on from the same height.
    QCOMPARE(f.animation()->currentTime(), 100);
    QCOMPARE(f.spoiler.maximumHeight(), midway);
    f.settle();
    QCOMPARE(f.spoiler.maximumHeight(), f.collapsed);
    QCOMPARE(f.spoiler.contentArea()->maximumHeight(), 0);
}

void SpoilerTest::unfoldedHeightIsMeasuredOnce() {
    Fixture f;
    // The label grows after the fixture has measured it. The spoiler still unfolds to the old
    // height, so the unfolded height is not measured again at the click.
    f.text->setText(f.text->text() + QStringLiteral("\nFourth line\nFifth line"));
    f.click();
    f.settle();
    QCOMPARE(f.spoiler.maximumHeight(), f.collapsed + f.content);
}

QTEST_MAIN(SpoilerTest)
#include "tst_tarvex_widgets_spoiler.moc"
