/*
 * Builds the detector dialog: a kind chooser, the command and attribute fields, a time-out, and a
 * one-reading button with its result label, laid out as a form above the reading row and the
 * OK/Cancel box. kindChanged enables only the fields the chosen kind uses and clears the last
 * reading. The constructor calls it once so the widgets start in the state of the first entry.
 * showReading only formats and shows text; filling the fields, reading them back and taking
 * readings are left to whoever holds the public widgets, and OK and Cancel just close the dialog
 * through accept and reject.
 */
#include "MeasureDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "TarvexWidgets/WidgetUtilities.h"

namespace {

const QString commandTip = QStringLiteral(
    "Run through /bin/sh at each step; the last line it prints is the reading. "
    "HALVORIN_WAVELENGTH holds the wavelength reached.");
const QString attributeTip = QStringLiteral(
    "tango://HOST:PORT/domain/family/member/Attribute (add #dbase=no for a server without a "
    "database), or domain/family/member/Attribute through TANGO_HOST.");
const QString readingTip = QStringLiteral(
    "Read the detector once at the current wavelength, without moving the instrument.");

}  // namespace

MeasureDialog::MeasureDialog(QWidget* parent)
    : QDialog(parent),
      kind_box(new QComboBox(this)),
      command_edit(new QLineEdit(this)),
      attribute_edit(new QLineEdit(this)),
      signal_edit(new QLineEdit(this)),
      unit_edit(new QLineEdit(this)),
      timeout_spinbox(new QDoubleSpinBox(this)),
      reading_button(new QPushButton(QStringLiteral("Take one reading"), this)),
      reading_label(new QLabel(this)),
      button_box(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setWindowTitle(QStringLiteral("Measure"));
    setWindowIcon(widget_utilities::tarvex_icon());

    // The order of these entries must match KindIndex (0 None, 1 Command, 2 Attribute), because
    // kindChanged compares the current index against those values.
    kind_box->addItem(QStringLiteral("None"));
    kind_box->addItem(QStringLiteral("Command"));
    kind_box->addItem(QStringLiteral("Tango attribute"));
    command_edit->setPlaceholderText(QStringLiteral("meter-read --channel 1"));
    command_edit->setToolTip(commandTip);
    attribute_edit->setPlaceholderText(
        QStringLiteral("tango://host:10000/lab/meter/1/Current#dbase=no"));
    attribute_edit->setToolTip(attributeTip);
    signal_edit->setPlaceholderText(QStringLiteral("Photocurrent"));
    unit_edit->setPlaceholderText(QStringLiteral("nA"));
    // In seconds, from 0.1 to 3600 with one decimal; QDoubleSpinBox clamps a typed value to this
    // range.
    timeout_spinbox->setRange(0.1, 3600.0);
    timeout_spinbox->setDecimals(1);
    timeout_spinbox->setSuffix(QStringLiteral(" s"));
    reading_button->setToolTip(readingTip);
    reading_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    reading_label->setWordWrap(true);
    // Room for a two-line failure, so the dialog does not jump when one arrives.
    reading_label->setMinimumHeight(reading_label->fontMetrics().lineSpacing() * 2);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Detector:"), kind_box);
    form->addRow(QStringLiteral("Command:"), command_edit);
    form->addRow(QStringLiteral("Attribute:"), attribute_edit);
    form->addRow(QStringLiteral("Signal name:"), signal_edit);
    form->addRow(QStringLiteral("Unit:"), unit_edit);
    form->addRow(QStringLiteral("Time-out:"), timeout_spinbox);

    auto* reading_row = new QHBoxLayout;
    // Kept at the top so the button does not drift down when the label wraps onto a second line.
    reading_row->addWidget(reading_button, 0, Qt::AlignTop);
    reading_row->addWidget(reading_label, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(6);
    layout->addLayout(reading_row);
    // The stretch takes any extra height, so the buttons stay at the bottom and the reading row
    // stays under the form.
    layout->addStretch(1);
    layout->addWidget(button_box);
    setMinimumWidth(520);

    connect(button_box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(button_box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the entries are added, so filling the box does not call kindChanged on
    // half-built widgets.
    connect(kind_box, &QComboBox::currentIndexChanged, this, &MeasureDialog::kindChanged);
    // Connecting does not fire for the index already current, so the first state is set by hand;
    // at index 0 (None) every field, the time-out and the reading button are disabled.
    kindChanged(kind_box->currentIndex());
}

void MeasureDialog::showReading(const QString& text, bool failed) {
    // A value in bold, a failure as plain words: either reads in both themes.
    QFont font = reading_label->font();
    // A value is bold and a failure is not, so the two can be told apart whatever the colours.
    font.setBold(!failed);
    reading_label->setFont(font);
    reading_label->setText(text);
}

void MeasureDialog::kindChanged(int index) {
    // With Command (1) chosen, the command, signal, unit, time-out and reading button are enabled
    // and the attribute is disabled; with the attribute kind (2), the attribute, time-out and
    // button are enabled instead.
    command_edit->setEnabled(index == CommandIndex);
    // An attribute brings its own label and unit.
    signal_edit->setEnabled(index == CommandIndex);
    unit_edit->setEnabled(index == CommandIndex);
    attribute_edit->setEnabled(index == AttributeIndex);
    // Any kind but None reads the detector, so it needs a time-out and can take a reading now.
    timeout_spinbox->setEnabled(index != NoneIndex);
    reading_button->setEnabled(index != NoneIndex);
    // Cleared so a reading taken with another kind does not stay on screen as if it came from this
    // one.
    reading_label->clear();
}
