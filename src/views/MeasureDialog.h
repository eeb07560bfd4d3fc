#pragma once

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The detector a scan reads at each step: its kind, the command or the Tango attribute's
// address, a command's signal name and unit, the time-out, and a button that takes one reading
// now so the user sees the detector answer before a long scan. A passive view: MeasurePresenter
// fills it in, reads it back and takes the reading. Only the fields of the chosen kind are
// enabled.
//
// Threads: user-interface thread only.
class MeasureDialog : public QDialog {
    Q_OBJECT

public:
    // The kind box's entries, in this order.
    enum KindIndex { NoneIndex = 0, CommandIndex = 1, AttributeIndex = 2 };

    explicit MeasureDialog(QWidget* parent = nullptr);

    QComboBox* const kind_box;
    QLineEdit* const command_edit;
    QLineEdit* const attribute_edit;
    QLineEdit* const signal_edit;
    QLineEdit* const unit_edit;
    QDoubleSpinBox* const timeout_spinbox;
    QPushButton* const reading_button;
    // The last reading or why there was none; selectable, so a failure can be copied.
    QLabel* const reading_label;
    QDialogButtonBox* const button_box;

    // A reading's outcome; a failure shows in the theme's warning style.
    void showReading(const QString& text, bool failed);

private:
    void kindChanged(int index);
};
