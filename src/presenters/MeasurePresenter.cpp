/*
 * Keeps the detector a scan reads at each step, shows it on the tool bar's Measure button, edits
 * it in a dialog and takes trial readings from it. Every change of the setting goes through
 * setSetting, whether it comes from the dialog's OK or from readConfig. setSetting relabels the
 * button, and only when the value really differs it logs and emits detector_signal. The dialog is
 * built on first open and refilled from the current setting each time, so edits that were
 * cancelled do not come back. A trial reading runs on a one-thread pool with a stop flag it shares
 * with that thread, and its outcome returns by a queued call.
 */
#include "MeasurePresenter.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <cmath>

#include "LoggingFunctions.h"
#include "MeasureDialog.h"
#include "ToolBarView.h"

Q_LOGGING_CATEGORY(lcMeasurePresenter, "src.presenters.MeasurePresenter")

namespace {

// The scan tool bar's group: the detector is a scan setting like the range and the step.
const QString settingsGroup = QStringLiteral("src.presenters.ToolBarPresenter");
const QString kindKey = QStringLiteral("measure_kind");
const QString commandKey = QStringLiteral("measure_command");
const QString attributeKey = QStringLiteral("measure_attribute");
const QString signalKey = QStringLiteral("measure_signal");
const QString unitKey = QStringLiteral("measure_unit");
const QString timeoutKey = QStringLiteral("measure_timeout_s");

// The button shows this much of a long command; its tip holds the whole.
constexpr int BUTTON_TEXT_WIDTH = 170;

// These are the words readSetting accepts, so a written setting reads back as the same kind. The
// return after the switch covers a value outside the three enumerators.
QString kindWord(DetectorKind kind) {
    switch (kind) {
        case DetectorKind::None:
            return QStringLiteral("none");
        case DetectorKind::Command:
            return QStringLiteral("command");
        case DetectorKind::TangoAttribute:
            return QStringLiteral("attribute");
    }
    return QStringLiteral("none");
}

// The default-constructed setting returned here is the None kind, the same one readSetting gives
// for "none".
DetectorSetting unusable(const QString& why) {
    qCWarning(lcMeasurePresenter).noquote()
        << QStringLiteral("Stored detector setting not used (%1); measuring nothing").arg(why);
    return {};
}

// Six significant digits: 0.000123456789 shows as "0.000123457" and 1234567 as "1.23457e+06".
QString readingText(double value) {
    return QString::number(value, 'g', 6);
}

}  // namespace

MeasurePresenter::MeasurePresenter(ScanToolBar* bar, DetectorFactory detectors, QObject* parent)
    : QObject(parent), bar_(bar), make_detector_(std::move(detectors)) {
    // With one thread, and reading_ refusing a second request, at most one trial reading runs at a
    // time.
    pool_.setMaxThreadCount(1);
    connect(bar->measure_button, &QToolButton::clicked, this, &MeasurePresenter::openDialog);
    // Only labels the button. setting_ equals itself, so nothing is logged or emitted.
    setSetting(setting_);
}

MeasurePresenter::~MeasurePresenter() {
    // The stop flag is set before the wait, so the wait lasts only as long as the detector takes
    // to notice the flag.
    stopReading();
    pool_.waitForDone();
}

QString MeasurePresenter::settingText(const DetectorSetting& setting) {
    switch (setting.kind) {
        case DetectorKind::None:
            break;
        case DetectorKind::Command:
            return QStringLiteral("Command: %1").arg(setting.command);
        case DetectorKind::TangoAttribute:
            return QStringLiteral("Tango: %1").arg(setting.attribute);
    }
    return QStringLiteral("None");
}

DetectorSetting MeasurePresenter::readSetting(const QSettings& settings) {
    const QString kind = settings.value(kindKey, QStringLiteral("none")).toString();
    DetectorSetting setting;
    if (kind == u"none") {
        return setting;
    }
    if (kind == u"command") {
        setting.kind = DetectorKind::Command;
    } else if (kind == u"attribute") {
        setting.kind = DetectorKind::TangoAttribute;
    } else {
        return unusable(QStringLiteral("%1 = \"%2\"").arg(kindKey, kind));
    }
    // Both kinds' fields are read whichever kind is stored, as dialogSetting does, so the other
    // kind's text survives a save and a reload.
    setting.command = settings.value(commandKey).toString().trimmed();
    setting.attribute = settings.value(attributeKey).toString().trimmed();
    setting.signal_name = settings.value(signalKey).toString().trimmed();
    setting.unit = settings.value(unitKey).toString().trimmed();
    if (setting.kind == DetectorKind::Command && setting.command.isEmpty()) {
        return unusable(QStringLiteral("a command detector without %1").arg(commandKey));
    }
    if (setting.kind == DetectorKind::TangoAttribute && setting.attribute.isEmpty()) {
        return unusable(QStringLiteral("an attribute detector without %1").arg(attributeKey));
    }
    // An absent time-out keeps DetectorSetting's default. A stored one must parse as a finite
    // number above zero: "0", "-1", "inf" or "abc" all discard the whole setting, not only the
    // time-out.
    if (settings.contains(timeoutKey)) {
        const QVariant stored = settings.value(timeoutKey);
        bool ok = false;
        const double seconds = stored.toDouble(&ok);
        if (!ok || !std::isfinite(seconds) || seconds <= 0.0) {
            return unusable(QStringLiteral("%1 = \"%2\"").arg(timeoutKey, stored.toString()));
        }
        setting.timeout_seconds = seconds;
    }
    return setting;
}

void MeasurePresenter::writeSetting(QSettings& settings, const DetectorSetting& setting) {
    // All six keys are always written, including the unused kind's fields and the time-out, so
    // readSetting always finds the time-out key present.
    settings.setValue(kindKey, kindWord(setting.kind));
    settings.setValue(commandKey, setting.command);
    settings.setValue(attributeKey, setting.attribute);
    settings.setValue(signalKey, setting.signal_name);
    settings.setValue(unitKey, setting.unit);
    settings.setValue(timeoutKey, setting.timeout_seconds);
}

void MeasurePresenter::readConfig() {
    QSettings settings;
    settings.beginGroup(settingsGroup);
    setSetting(readSetting(settings));
    settings.endGroup();
}

void MeasurePresenter::writeConfig() {
    QSettings settings;
    settings.beginGroup(settingsGroup);
    writeSetting(settings, setting_);
    settings.endGroup();
}

void MeasurePresenter::setSetting(const DetectorSetting& setting) {
    // Compared before the assignment below. Re-applying the same setting still refreshes the
    // button but neither logs nor emits.
    const bool changed = setting != setting_;
    setting_ = setting;
    // The bar may already be gone. The setting is then still kept and announced.
    if (!bar_.isNull()) {
        QToolButton* button = bar_->measure_button;
        const QString text = settingText(setting);
        // Cut in the middle to 170 pixels, so both "Command:" and the end of a long command stay
        // visible.
        button->setText(button->fontMetrics().elidedText(text, Qt::ElideMiddle, BUTTON_TEXT_WIDTH));
        button->setToolTip(setting.isNone()
                               ? QStringLiteral("Scans only move the grating. Click to choose a "
                                                "detector read at each step.")
                               : text);
    }
    if (changed) {
        log_message(lcMeasurePresenter(), QStringLiteral("Detector: %1").arg(settingText(setting)));
        Q_EMIT detector_signal(setting_);
    }
}

void MeasurePresenter::buildDialog() {
    dialog_ = new MeasureDialog(bar_.isNull() ? nullptr : bar_->window());
    // OK takes the dialog's fields as the new setting. Any closing, OK or Cancel, raises the flag
    // of a reading still running.
    connect(dialog_, &QDialog::accepted, this, [this] { setSetting(dialogSetting()); });
    connect(dialog_, &QDialog::finished, this, [this] { stopReading(); });
    connect(dialog_->reading_button, &QPushButton::clicked, this,
            &MeasurePresenter::takeOneReading);
}

void MeasurePresenter::openDialog() {
    if (dialog_ == nullptr) {
        buildDialog();
    }
    // Refilled on every opening, so the dialog starts from the setting in use rather than from the
    // last edits.
    fillDialog(setting_);
    dialog_->open();
}

DetectorSetting MeasurePresenter::dialogSetting() const {
    DetectorSetting setting;
    switch (dialog_->kind_box->currentIndex()) {
        case MeasureDialog::CommandIndex:
            setting.kind = DetectorKind::Command;
            break;
        case MeasureDialog::AttributeIndex:
            setting.kind = DetectorKind::TangoAttribute;
            break;
        // A None choice, or any index outside the two kinds, gives a plain None and drops whatever
        // the fields hold.
        default:
            return setting;
    }
    // What the other kind's fields hold is kept, so switching kinds back and forth loses nothing.
    setting.command = dialog_->command_edit->text().trimmed();
    setting.attribute = dialog_->attribute_edit->text().trimmed();
    setting.signal_name = dialog_->signal_edit->text().trimmed();
    setting.unit = dialog_->unit_edit->text().trimmed();
    setting.timeout_seconds = dialog_->timeout_spinbox->value();
    return setting;
}

void MeasurePresenter::fillDialog(const DetectorSetting& setting) {
    int index = MeasureDialog::NoneIndex;
    if (setting.kind == DetectorKind::Command) {
        index = MeasureDialog::CommandIndex;
    } else if (setting.kind == DetectorKind::TangoAttribute) {
        index = MeasureDialog::AttributeIndex;
    }
    dialog_->kind_box->setCurrentIndex(index);
    dialog_->command_edit->setText(setting.command);
    dialog_->attribute_edit->setText(setting.attribute);
    dialog_->signal_edit->setText(setting.signal_name);
    dialog_->unit_edit->setText(setting.unit);
    dialog_->timeout_spinbox->setValue(setting.timeout_seconds);
    // Clears any earlier reading, so an old value is not shown against a fresh opening.
    dialog_->reading_label->clear();
}

void MeasurePresenter::takeOneReading() {
    if (dialog_ == nullptr || reading_) {
        return;
    }
    // Reads the detector as the dialog now shows it, even before OK has made it the setting.
    const DetectorSetting setting = dialogSetting();
    if (setting.isNone()) {
        return;
    }
    QString why;
    std::shared_ptr<ScanDetector> detector = make_detector_(setting, &why);
    if (!detector) {
        dialog_->showReading(
            QStringLiteral("No reading: %1")
                .arg(why.isEmpty() ? QStringLiteral("the detector cannot be used") : why),
            true);
        return;
    }
    reading_ = true;
    dialog_->reading_button->setEnabled(false);
    dialog_->showReading(QStringLiteral("Reading\u2026"), false);
    // A new flag for each reading. Closing the dialog raises the flag of an earlier reading
    // without affecting this one.
    stop_reading_ = std::make_shared<std::atomic_bool>(false);
    // Copied now, so a wavelength that arrives while the reading runs does not change the one
    // reported with it.
    const double wavelength = wavelength_;
    QPointer<MeasurePresenter> self(this);
    // The lambda holds the detector's shared pointer, so the detector outlives the presenter's
    // part in the call until read returns.
    pool_.start([self, detector, stop = stop_reading_, wavelength] {
        const DetectorReading reading = detector->read(wavelength, 0, *stop);
        const QString unit = detector->unit();
        // Back to the presenter's thread; a presenter that has gone meanwhile drops it there.
        QMetaObject::invokeMethod(
            self.data(),
            [self, reading, unit, wavelength] {
                if (!self.isNull()) {
                    self->readingTaken(reading, unit, wavelength);
                }
            },
            Qt::QueuedConnection);
    });
}

void MeasurePresenter::readingTaken(const DetectorReading& reading, const QString& unit,
                                    double wavelength) {
    // Cleared even when there is no dialog, so a later reading is not refused.
    reading_ = false;
    if (dialog_ == nullptr) {
        return;
    }
    // Re-enabled only if the dialog still shows a detector kind.
    dialog_->reading_button->setEnabled(dialog_->kind_box->currentIndex() !=
                                        MeasureDialog::NoneIndex);
    if (reading.ok()) {
        QString value = readingText(*reading.value);
        if (!unit.isEmpty()) {
            value += u' ' + unit;
        }
        // For example, a value of 0.5 with unit "V" taken at 532.04 shows as "0.5 V at 532.0 nm".
        dialog_->showReading(
            QStringLiteral("%1 at %2 nm").arg(value, QString::number(wavelength, 'f', 1)), false);
        return;
    }
    dialog_->showReading(QStringLiteral("No reading: %1").arg(reading.failure), true);
}

void MeasurePresenter::stopReading() {
    // Does nothing before the first reading. Afterwards the flag stays set until takeOneReading
    // replaces it.
    if (stop_reading_) {
        stop_reading_->store(true);
    }
}
