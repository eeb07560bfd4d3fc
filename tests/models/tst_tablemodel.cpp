/*
 * Exercises the calibration table model through its public calls and Qt's item-model signals. Each
 * model built here gets a QAbstractItemModelTester attached, so any signal or count that does not
 * match the rows fails the running test. build() makes a fresh two-column model with its tester,
 * shown() reads the text a view would paint, and cleanup() drops both after every test. Each
 * data-driven test pairs a _data slot that fills rows with the slot of the same name, which QTest
 * runs once per row. Signals are checked either with QSignalSpy counts or with lambdas that record
 * their order and arguments.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "TableModel.h"

// The calibration table model as its window uses it, checked throughout by Qt's own model
// tester so that every announced insertion, removal and change matches the rows.
class TestTableModel : public QObject {
    Q_OBJECT

    std::unique_ptr<CalibrationTable> model;
    // Declared after model, so on destruction it goes first and never outlives the model it
    // watches.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // Builds the table from rows of {set wavelength, measured wavelength} under the two fixed
    // headers, then attaches a new tester that checks the model from its first state on.
    void build(const QList<QVariantList>& rows) {
        // The tester is dropped first so it does not observe the old model while the assignment
        // below destroys it.
        tester.reset();
        model = std::make_unique<CalibrationTable>(
            rows, QStringList{QStringLiteral("Set Wavelength (nm)"),
                              QStringLiteral("Measured Wavelength (nm)")});
        // QtTest reporting mode turns each inconsistency the tester finds into a failure of the
        // test function being run.
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    QVariant shown(int row, int column) const {
        return model->data(model->index(row, column), Qt::DisplayRole);
    }

private Q_SLOTS:
    // Runs after every test function and every data row, releasing in the same order as build():
    // tester, then model.
    void cleanup() {
        tester.reset();
        model.reset();
    }

    // The constructor's headers hold, a third header section is refused, and the first added row
    // is reported as rows 0 to 0 and shown with two decimals.
    void newTableHasHeadersAndNoRows() {
        build({});
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(model->columnCount(), 2);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(),
                 QStringLiteral("Set Wavelength (nm)"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(),
                 QStringLiteral("Measured Wavelength (nm)"));
        // A header beyond the two columns is refused with false and does not widen the table.
        QVERIFY(!model->setHeaderData(2, Qt::Horizontal, QStringLiteral("Third")));
        QCOMPARE(model->columnCount(), 2);

        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        // rowsInserted carries (parent, first, last), so entries [0][1] and [0][2] are the first
        // and last rows inserted.
        model->addRow({550.0, 0.0});
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted[0][1].toInt(), 0);
        QCOMPARE(inserted[0][2].toInt(), 0);
        QCOMPARE(shown(0, 0), QVariant(QStringLiteral("550.00")));
        QCOMPARE(shown(0, 1), QVariant(QStringLiteral("0.00")));
        QCOMPARE(model->data(model->index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>(),
                 Qt::Alignment(Qt::AlignCenter));
        // The vertical header numbers rows from 1, so row 0 shows 1.
        QCOMPARE(model->headerData(0, Qt::Vertical).toInt(), 1);
    }

    // Each row gives the value put in the measured cell at construction, what DisplayRole returns,
    // and what EditRole and getData hold afterwards. Reals are shown as text with two decimals,
    // integers as themselves, numeric text is trimmed and shown with two decimals but stored
    // unchanged, text that is no number becomes 0.0 in both, and other values are shown as text.
    void displayRules_data() {
        QTest::addColumn<QVariant>("cell");
        QTest::addColumn<QVariant>("display");
        QTest::addColumn<QVariant>("stored_after");
        QTest::newRow("real, two decimals")
            << QVariant(550.0) << QVariant("550.00") << QVariant(550.0);
        QTest::newRow("real rounds")
            << QVariant(551.234) << QVariant("551.23") << QVariant(551.234);
        // The double nearest 2.675 lies just below it, so two-decimal rounding gives 2.67.
        QTest::newRow("real rounds as stored (2.675 is below)")
            << QVariant(2.675) << QVariant("2.67") << QVariant(2.675);
        QTest::newRow("negative real") << QVariant(-0.005) << QVariant("-0.01") << QVariant(-0.005);
        QTest::newRow("float") << QVariant(1.5f) << QVariant("1.50") << QVariant(1.5f);
        QTest::newRow("int as itself") << QVariant(20000) << QVariant(20000) << QVariant(20000);
        QTest::newRow("long long as itself")
            << QVariant(12345678901LL) << QVariant(12345678901LL) << QVariant(12345678901LL);
        QTest::newRow("numeric text")
            << QVariant("551.236") << QVariant("551.24") << QVariant("551.236");
        QTest::newRow("numeric text with spaces")
            << QVariant(" 600 ") << QVariant("600.00") << QVariant(" 600 ");
        // The display is the double 0.0, not the text "0.00", so the reset value is shown as
        // itself.
        QTest::newRow("unreadable text resets to 0.0")
            << QVariant("abc") << QVariant(0.0) << QVariant(0.0);
        QTest::newRow("empty text resets to 0.0") << QVariant("") << QVariant(0.0) << QVariant(0.0);
        QTest::newRow("other value as text")
            << QVariant(true) << QVariant("true") << QVariant(true);
    }
    // Types are compared before values so that a result of another but comparable type, such as an
    // int where a double is expected, fails.
    void displayRules() {
        QFETCH(QVariant, cell);
        QFETCH(QVariant, display);
        QFETCH(QVariant, stored_after);
        build({{550.0, cell}});
        // Spies are attached before the first read, so any signal the read itself sent would be
        // counted.
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy edited(model.get(), &CalibrationTable::edited_signal);

        const QVariant got = shown(0, 1);
        QCOMPARE(got.typeId(), display.typeId());
        QCOMPARE(got, display);
        const QVariant stored = model->data(model->index(0, 1), Qt::EditRole);
        QCOMPARE(stored.typeId(), stored_after.typeId());
        QCOMPARE(stored, stored_after);
        QCOMPARE(model->getData(0, 1), stored_after);
        // A reset is never reported as an edit.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(edited.count(), 0);
        // Roles the model does not serve, and an invalid index, give an invalid QVariant.
        QVERIFY(!model->data(model->index(0, 1), Qt::ToolTipRole).isValid());
        QVERIFY(!model->data(QModelIndex(), Qt::DisplayRole).isValid());
    }

    // An accepted edit emits dataChanged for just the edited cell, then edited_signal with the
    // whole row; other rows keep their values.
    void editingTheMeasuredCellReportsTheRow() {
        build({{540.0, 0.0}, {550.0, 0.0}});
        QStringList order;
        QList<QVariantList> rows;
        connect(model.get(), &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex& from, const QModelIndex& to) {
                    QCOMPARE(from, model->index(1, 1));
                    QCOMPARE(to, model->index(1, 1));
                    order.append(QStringLiteral("dataChanged"));
                });
        // The payload is the complete row, here {550.0, 551.2}, not just the edited cell.
        connect(model.get(), &CalibrationTable::edited_signal, this, [&](const QVariantList& row) {
            order.append(QStringLiteral("edited"));
            rows.append(row);
        });
        QVERIFY(model->setData(model->index(1, 1), 551.2));
        QCOMPARE(order, (QStringList{"dataChanged", "edited"}));
        QCOMPARE(rows, (QList<QVariantList>{{550.0, 551.2}}));
        QCOMPARE(shown(1, 1), QVariant(QStringLiteral("551.20")));
        QCOMPARE(shown(0, 1), QVariant(QStringLiteral("0.00")));
    }

    // setData is refused for any role but EditRole and for an invalid index; (-1, -1) yields an
    // invalid QModelIndex.
    void refusedEdits_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("role");
        QTest::newRow("display role") << 0 << 1 << int(Qt::DisplayRole);
        QTest::newRow("check state role") << 0 << 1 << int(Qt::CheckStateRole);
        QTest::newRow("invalid index") << -1 << -1 << int(Qt::EditRole);
    }
    void refusedEdits() {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, role);
        build({{550.0, 0.0}});
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy edited(model.get(), &CalibrationTable::edited_signal);
        // A refusal returns false, sends no signal and leaves the stored 0.0.
        QVERIFY(!model->setData(model->index(row, column), 551.2, role));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(edited.count(), 0);
        QCOMPARE(model->getData(0, 1), QVariant(0.0));
    }

    // The editor's double box takes any double; the model keeps implausible measured values
    // (and text that is no number) out of the table and out of the fit, and says why.
    void measuredValueRange_data() {
        // Accepted: exactly 0, values from 1 to 5000 nm inclusive, and numeric text. Refused:
        // negative, below 1 nm (other than 0), above 5000 nm, non-finite values and text that is
        // no number.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        // 0 is accepted on its own, while 0.5 below is refused, so the 1 nm lower bound applies to
        // every nonzero value.
        QTest::newRow("0, back to not measured") << QVariant(0.0) << true;
        QTest::newRow("1 nm") << QVariant(1.0) << true;
        QTest::newRow("5000 nm") << QVariant(5000.0) << true;
        QTest::newRow("numeric text") << QVariant(QStringLiteral("551.2")) << true;
        QTest::newRow("1e308") << QVariant(1e308) << false;
        QTest::newRow("negative") << QVariant(-3.0) << false;
        QTest::newRow("below 1 nm") << QVariant(0.5) << false;
        QTest::newRow("above 5000 nm") << QVariant(5000.5) << false;
        QTest::newRow("infinity") << QVariant(qInf()) << false;
        QTest::newRow("not a number") << QVariant(qQNaN()) << false;
        QTest::newRow("text") << QVariant(QStringLiteral("abc")) << false;
    }
    // An accepted value emits one dataChanged and one edited_signal and is stored as given. A
    // refused one emits only edit_refused_signal and keeps 551.0.
    void measuredValueRange() {
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        build({{550.0, 551.0}});
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy edited(model.get(), &CalibrationTable::edited_signal);
        QSignalSpy refused(model.get(), &CalibrationTable::edit_refused_signal);
        QCOMPARE(model->setData(model->index(0, 1), value), accepted);
        QCOMPARE(changed.count(), accepted ? 1 : 0);
        QCOMPARE(edited.count(), accepted ? 1 : 0);
        QCOMPARE(refused.count(), accepted ? 0 : 1);
        // Accepted text stays stored as the string "551.2", as the display rules store numeric
        // text unchanged.
        QCOMPARE(model->getData(0, 1), accepted ? value : QVariant(551.0));
        if (!accepted) {
            // The reason is the first argument of the first refusal signal.
            const QString reason = refused.at(0).at(0).toString();
            QVERIFY2(reason.contains(u"measured wavelength"), qPrintable(reason));
        }
    }

    // Set wavelengths can be selected but not edited; only the measured column takes edits.
    void onlyTheMeasuredColumnIsEditable() {
        build({{550.0, 0.0}});
        QVERIFY(!(model->flags(model->index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(model->flags(model->index(0, 0)) & Qt::ItemIsSelectable);
        QVERIFY(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
        QVERIFY(model->flags(model->index(0, 1)) & Qt::ItemIsEnabled);
    }

    // overwriteRow replaces the whole row whose set wavelength equals the new row's and emits one
    // layoutChanged. A set wavelength that matches no row (555) returns false, emits nothing and
    // adds no row.
    void overwriteReplacesTheRowWithThatSetWavelength() {
        build({{540.0, 541.0}, {550.0, 551.0}, {560.0, 561.0}});
        QSignalSpy layout(model.get(), &QAbstractItemModel::layoutChanged);
        QVERIFY(model->overwriteRow({550.0, 0.0}));
        QCOMPARE(layout.count(), 1);
        QCOMPARE(model->getAllData(),
                 (QList<QVariantList>{{540.0, 541.0}, {550.0, 0.0}, {560.0, 561.0}}));
        QCOMPARE(shown(1, 1), QVariant(QStringLiteral("0.00")));

        QVERIFY(!model->overwriteRow({555.0, 0.0}));
        QCOMPARE(layout.count(), 1);
        QCOMPARE(model->rowCount(), 3);
    }

    // Each row gives the set of row numbers passed, the rows left, and the order in which single
    // rows are reported removed: always highest first, so the lower numbers still name the same
    // rows. Negative and too-large numbers are skipped.
    void removeRowsFromTheHighestDown_data() {
        QTest::addColumn<QSet<int>>("rows");
        QTest::addColumn<QList<QVariantList>>("left");
        QTest::addColumn<QList<int>>("removal_order");
        QTest::newRow("first and last")
            << QSet<int>{0, 2} << QList<QVariantList>{{550.0, 551.0}} << QList<int>{2, 0};
        QTest::newRow("all three")
            << QSet<int>{1, 0, 2} << QList<QVariantList>{} << QList<int>{2, 1, 0};
        QTest::newRow("rows that do not exist are skipped")
            << QSet<int>{7, 1, -1} << QList<QVariantList>{{540.0, 541.0}, {560.0, 561.0}}
            << QList<int>{1};
        QTest::newRow("none") << QSet<int>{}
                              << QList<QVariantList>{{540.0, 541.0}, {550.0, 551.0}, {560.0, 561.0}}
                              << QList<int>{};
    }
    void removeRowsFromTheHighestDown() {
        QFETCH(QSet<int>, rows);
        QFETCH(QList<QVariantList>, left);
        QFETCH(QList<int>, removal_order);
        build({{540.0, 541.0}, {550.0, 551.0}, {560.0, 561.0}});
        QList<int> removed;
        connect(model.get(), &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex&, int first, int last) {
                    // Every removal is reported as a single row.
                    QCOMPARE(first, last);
                    removed.append(first);
                });
        // True in every data row, even for an empty set or one naming rows that do not exist.
        QVERIFY(model->removeRows(rows));
        QCOMPARE(removed, removal_order);
        QCOMPARE(model->getAllData(), left);
    }

    // Reads outside the table give an invalid QVariant, and setRow past the last row neither
    // writes nor appends.
    void cellsOutsideTheTableReadAsNothing() {
        build({{550.0, 551.0}});
        QVERIFY(!model->getData(1, 0).isValid());
        QVERIFY(!model->getData(0, 2).isValid());
        model->setRow(4, {1.0, 2.0});
        QCOMPARE(model->getAllData(), (QList<QVariantList>{{550.0, 551.0}}));
    }
};

// Runs under a QCoreApplication with no GUI, as the model needs no widgets; the .moc include that
// follows is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestTableModel)
#include "tst_tablemodel.moc"
