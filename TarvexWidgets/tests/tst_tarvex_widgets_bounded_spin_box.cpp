// Typed text in the bounded spin boxes: what is accepted while typing and what value editing
// ends with.
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "TarvexWidgets/BoundedSpinBox.h"

// Registers the enum with Qt's meta-type system, which QTest::addColumn<QValidator::State> and
// QFETCH need before the state can be a data column.
Q_DECLARE_METATYPE(QValidator::State)

namespace {

// A keys value that type_into turns into one Backspace over the selected number, leaving the box
// showing only its suffix, as the "empty text" rows expect with " nm" and " steps".
constexpr auto clear_text = "<clear>";
// Keys that start with this are inserted whole through the box's line edit, so the text arrives in
// one go instead of key by key, where a refused key is lost; "<paste>-5" inserts "-5".
constexpr auto paste_prefix = "<paste>";

// Selects everything, then types the keys as a user would (refused keystrokes are lost) or
// pastes them in one go, and returns the validation state of what the box then shows.
template <typename Box>
QValidator::State type_into(Box& box, const QString& keys) {
    // QAbstractSpinBox::selectAll leaves out the prefix and suffix, so the first key replaces only
    // the number: typing "550" over "500.0 nm" shows "550 nm".
    box.setFocus();
    box.selectAll();
    if (keys == QLatin1String(clear_text)) {
        QTest::keyClick(&box, Qt::Key_Backspace);
    } else if (keys.startsWith(QLatin1String(paste_prefix))) {
        // The template keyword is needed because Box is a dependent type; mid skips the seven
        // characters of the prefix, and insert replaces the current selection.
        box.template findChild<QLineEdit*>()->insert(keys.mid(qstrlen(paste_prefix)));
    } else {
        // Each character goes in as its own key event and is vetted on its own, so "abc" leaves
        // "500.0 nm" standing and "4x2" ends as "42".
        QTest::keyClicks(&box, keys);
    }
    // validate takes its text and position by non-const reference, so copies are passed; the
    // position is only a cursor, and the text includes the suffix.
    QString text = box.text();
    int pos = 0;
    return box.validate(text, pos);
}

// On failure QVERIFY returns only from this helper, so the calling test goes on; the window must
// be active for later key clicks to act as typed input.
void show_and_focus(QWidget& box) {
    box.show();
    QVERIFY(QTest::qWaitForWindowActive(&box));
}

// These are the columns that decimalBox and wholeBox share: the keys typed, the text then shown
// including its suffix, the validator state, and the value after Return; value is a double even
// for the whole box, which casts it to int.
void add_columns() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QValidator::State>("state");
    QTest::addColumn<double>("value");
}

}  // namespace

// QTEST_MAIN runs each private slot in order of declaration, and a slot named X_data supplies the
// rows that X runs once each.
class BoundedSpinBoxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void decimalBox_data();
    void decimalBox();
    void wholeBox_data();
    void wholeBox();
    void specialValueText_data();
    void specialValueText();
    void leavingTheBoxBounds();
    void numbersReadInCLocaleWhateverTheBoxLocale();
    void programmaticValueBypassesTyping();
};

// Runs once before every other slot.
void BoundedSpinBoxTest::initTestCase() {
    // Keep Qt's own reading of the fall-back cases independent of the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// 260.0 to 1100.0 nm with one decimal, starting at 500.0.
void BoundedSpinBoxTest::decimalBox_data() {
    add_columns();
    // While typing, 2000 is only Intermediate; Return then brings it down to the maximum, 1100.0.
    QTest::newRow("above range") << "2000"
                                 << "2000 nm" << QValidator::Intermediate << 1100.0;
    QTest::newRow("below range") << "5"
                                 << "5 nm" << QValidator::Intermediate << 260.0;
    QTest::newRow("pasted negative") << "<paste>-5"
                                     << "-5 nm" << QValidator::Intermediate << 260.0;
    QTest::newRow("whole in range") << "550"
                                    << "550 nm" << QValidator::Acceptable << 550.0;
    QTest::newRow("one decimal") << "550.5"
                                 << "550.5 nm" << QValidator::Acceptable << 550.5;
    // Two decimals are not acceptable in a one-decimal box, and on Return 550.26 rounds to 550.3.
    QTest::newRow("too many decimals") << "550.26"
                                       << "550.26 nm" << QValidator::Intermediate << 550.3;
    // An exponent arrives in one paste and is read as 1000.0, which lies within range.
    QTest::newRow("pasted exponent") << "<paste>1e3"
                                     << "1e3 nm" << QValidator::Acceptable << 1000.0;
    QTest::newRow("same value") << "500"
                                << "500 nm" << QValidator::Acceptable << 500.0;
    QTest::newRow("letters refused") << "abc"
                                     << "500.0 nm" << QValidator::Acceptable << 500.0;
    // With nothing left but the suffix, Return keeps the value that stood before, 500.0.
    QTest::newRow("empty text") << clear_text << " nm" << QValidator::Intermediate << 500.0;
}

void BoundedSpinBoxTest::decimalBox() {
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(QValidator::State, state);
    QFETCH(double, value);
    BoundedDoubleSpinBox box;
    box.setSuffix(QStringLiteral(" nm"));
    box.setDecimals(1);
    box.setMinimum(260.0);
    box.setMaximum(1100.0);
    box.setSingleStep(0.1);
    box.setValue(500.0);
    show_and_focus(box);

    QCOMPARE(type_into(box, keys), state);
    QCOMPARE(box.text(), shown);
    // The spy starts after typing, so it counts only what Return brings; the check below holds for
    // every row, "same value" and "letters refused" included, so the box has to emit on Return
    // even when its number does not change.
    QSignalSpy value_changed(&box, &QDoubleSpinBox::valueChanged);
    // Return ends editing, and the shown text is then turned into a bounded value.
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.value(), value);
    // The expected text comes from the box's own textFromValue rather than a literal, so "2000 nm"
    // must end up as the formatted 1100.0 plus the suffix.
    QCOMPARE(box.text(), box.textFromValue(value) + " nm");
    // Owners listening to valueChanged see the bounded number.
    QVERIFY(!value_changed.isEmpty());
    // The last emission carries the bounded number, for example 1100.0 and not 2000.
    QCOMPARE(value_changed.last().first().toDouble(), value);
}

// 0 to 51200 steps, starting at 100.
void BoundedSpinBoxTest::wholeBox_data() {
    add_columns();
    QTest::newRow("above range") << "60000"
                                 << "60000 steps" << QValidator::Intermediate << 51200.0;
    QTest::newRow("pasted negative") << "<paste>-5"
                                     << "-5 steps" << QValidator::Intermediate << 0.0;
    QTest::newRow("in range") << "42"
                              << "42 steps" << QValidator::Acceptable << 42.0;
    QTest::newRow("leading plus") << "+42"
                                  << "+42 steps" << QValidator::Acceptable << 42.0;
    // The point key is refused and lost, so "12.5" becomes "125", which lies within range.
    QTest::newRow("decimal point refused") << "12.5"
                                           << "125 steps" << QValidator::Acceptable << 125.0;
    QTest::newRow("letter refused") << "4x2"
                                    << "42 steps" << QValidator::Acceptable << 42.0;
    // The text is far beyond the range of an int, yet it stays Intermediate, and Return brings it
    // to the maximum 51200.
    QTest::newRow("huge number") << "99999999999999999999999"
                                 << "99999999999999999999999 steps" << QValidator::Intermediate
                                 << 51200.0;
    QTest::newRow("empty text") << clear_text << " steps" << QValidator::Intermediate << 100.0;
}

void BoundedSpinBoxTest::wholeBox() {
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QFETCH(QValidator::State, state);
    QFETCH(double, value);
    BoundedSpinBox box;
    box.setSuffix(QStringLiteral(" steps"));
    box.setMinimum(0);
    box.setMaximum(51200);
    box.setValue(100);
    show_and_focus(box);

    QCOMPARE(type_into(box, keys), state);
    QCOMPARE(box.text(), shown);
    QSignalSpy value_changed(&box, &QSpinBox::valueChanged);
    QTest::keyClick(&box, Qt::Key_Return);
    // The value column is a double shared with decimalBox; every row here holds a whole number, so
    // the cast is exact.
    QCOMPARE(box.value(), static_cast<int>(value));
    QVERIFY(!value_changed.isEmpty());
    QCOMPARE(value_changed.last().first().toInt(), static_cast<int>(value));
}

// These columns come in their own order (keys, value, shown) and do not use add_columns.
void BoundedSpinBoxTest::specialValueText_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("below minimum") << "5" << 259.9 << "Full spectrum";
    // With empty keys, type_into is skipped and Return reaches the untouched box.
    QTest::newRow("untouched") << "" << 259.9 << "Full spectrum";
    QTest::newRow("in range") << "600" << 600.0 << "600.0 nm";
}

// The main tool bar's wavelength box: the minimum stands for the whole spectrum.
void BoundedSpinBoxTest::specialValueText() {
    QFETCH(QString, keys);
    QFETCH(double, value);
    QFETCH(QString, shown);
    BoundedDoubleSpinBox box;
    box.setSuffix(QStringLiteral(" nm"));
    box.setDecimals(1);
    // The minimum, 259.9, sits one step below the lowest wavelength; that minimum is the value the
    // special text stands for.
    box.setMinimum(259.9);
    box.setMaximum(1100.0);
    box.setSingleStep(0.1);
    // 0.0 is bounded up to the minimum of 259.9, and once the special text is set, that minimum
    // shows as "Full spectrum".
    box.setValue(0.0);
    box.setSpecialValueText(QStringLiteral("Full spectrum"));
    show_and_focus(box);
    QCOMPARE(box.text(), QStringLiteral("Full spectrum"));

    // This gives the box focus in the untouched row as well, where type_into, which would set
    // focus, is not called.
    box.setFocus();
    if (!keys.isEmpty()) {
        type_into(box, keys);
    }
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.value(), value);
    QCOMPARE(box.text(), shown);
}

void BoundedSpinBoxTest::leavingTheBoxBounds() {
    QWidget window;
    // A second widget lets focus leave the box, and leaving ends editing just as Return does.
    auto* layout = new QVBoxLayout(&window);
    auto* box = new BoundedDoubleSpinBox(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(box);
    layout->addWidget(other);
    box->setSuffix(QStringLiteral(" nm"));
    box->setDecimals(1);
    box->setRange(260.0, 1100.0);
    box->setValue(500.0);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // "5" is only Intermediate, so typing it emits nothing; the single count expected below comes
    // from leaving the box.
    QSignalSpy value_changed(box, &QDoubleSpinBox::valueChanged);
    type_into(*box, QStringLiteral("5"));
    QVERIFY(box->hasFocus());
    // Focus moves away: 5 is bounded to the minimum, 260.0, and the text is rewritten.
    other->setFocus();
    QCOMPARE(box->value(), 260.0);
    QCOMPARE(box->text(), QStringLiteral("260.0 nm"));
    QCOMPARE(value_changed.count(), 1);

    // An empty text gives way to the previous value, silently.
    value_changed.clear();
    // The box is emptied to its suffix; leaving it then restores the text of 260.0 without any
    // valueChanged.
    type_into(*box, QLatin1String(clear_text));
    other->setFocus();
    QCOMPARE(box->value(), 260.0);
    QCOMPARE(box->text(), QStringLiteral("260.0 nm"));
    QCOMPARE(value_changed.count(), 0);
}

// A point is the decimal point even where the box's locale writes a comma.
void BoundedSpinBoxTest::numbersReadInCLocaleWhateverTheBoxLocale() {
    BoundedDoubleSpinBox box;
    // The German locale writes a comma as its decimal separator, yet a typed point must still be
    // accepted.
    box.setLocale(QLocale(QLocale::German, QLocale::Germany));
    box.setSuffix(QStringLiteral(" nm"));
    box.setDecimals(1);
    box.setRange(260.0, 1100.0);
    box.setValue(500.0);
    show_and_focus(box);

    QCOMPARE(type_into(box, QStringLiteral("550.5")), QValidator::Acceptable);
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.value(), 550.5);

    // The trailing ".0" does not change the outcome: the text is out of range, so it is
    // Intermediate, and Return bounds it to 1100.0.
    QCOMPARE(type_into(box, QStringLiteral("2000.0")), QValidator::Intermediate);
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.value(), 1100.0);
}

// setValue does not go through the validator and needs no shown window: 60000 clamps to 51200, and
// -5 clamps to 0.
void BoundedSpinBoxTest::programmaticValueBypassesTyping() {
    BoundedSpinBox box;
    box.setRange(0, 51200);
    box.setValue(60000);
    QCOMPARE(box.value(), 51200);
    box.setValue(-5);
    QCOMPARE(box.value(), 0);
}

// Creates the application object and runs every slot; the .moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(BoundedSpinBoxTest)
#include "tst_tarvex_widgets_bounded_spin_box.moc"
