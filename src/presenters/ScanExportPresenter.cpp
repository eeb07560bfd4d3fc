/*
 * Keeps the last scan record handed over by setScanRecord and, when the export action fires, asks
 * for a path, writes the record as CSV and reports the outcome. The action starts disabled and is
 * enabled by the first record. exportLastScan suggests a name built from the scan's start time,
 * placed in the folder of the last export. A file chooser set from outside replaces the dialog. A
 * failed write is logged and shown as a warning; a success is logged and announced by
 * exported_signal.
 */
#include "ScanExportPresenter.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "LoggingFunctions.h"
#include "Prompter.h"

Q_LOGGING_CATEGORY(lcScanExportPresenter, "src.presenters.ScanExportPresenter")

ScanExportPresenter::ScanExportPresenter(QAction* export_action, QWidget* dialog_parent,
                                         QObject* parent)
    : QObject(parent),
      export_action_(export_action),
      dialog_parent_(dialog_parent),
      last_folder_(QDir::homePath()) {
    // Registered so that a record can travel as a queued signal argument from the scan's thread.
    qRegisterMetaType<ScanRecord>();
    export_action_->setEnabled(false);
    connect(export_action_, &QAction::triggered, this, &ScanExportPresenter::exportLastScan);
}

void ScanExportPresenter::setScanRecord(const ScanRecord& record) {
    last_scan_ = record;
    // A QPointer: if the action has been deleted, it reads null and only the record is kept.
    if (export_action_) {
        export_action_->setEnabled(true);
    }
}

void ScanExportPresenter::exportLastScan() {
    if (!last_scan_) {
        return;
    }
    // A record without a valid start time is named after the moment of export instead.
    const QDateTime started =
        last_scan_->started.isValid() ? last_scan_->started : QDateTime::currentDateTime();
    const QString suggested =
        QDir(last_folder_)
            .filePath(QStringLiteral("scan-%1.csv")
                          .arg(started.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    // An empty path from either the chooser or the dialog means the user cancelled, and nothing is
    // written or remembered.
    const QString path = chooser_ ? chooser_(suggested) : chooseFile(suggested);
    if (path.isEmpty()) {
        return;
    }
    // Remembered even if the write then fails, so the next suggestion opens in the folder the user
    // last chose.
    last_folder_ = QFileInfo(path).absolutePath();
    // An empty error string means the whole file was written.
    const QString error = ScanRecordCsv::write(path, *last_scan_);
    if (!error.isEmpty()) {
        log_message(lcScanExportPresenter(), QStringLiteral("Scan export failed: %1").arg(error));
        Prompter::instance().warning(dialog_parent_, QStringLiteral("Export Last Scan"),
                                     error + QStringLiteral(" Nothing was written."));
        return;
    }
    log_message(lcScanExportPresenter(), QStringLiteral("Exported %1 scan wavelengths to %2")
                                             .arg(last_scan_->points.size())
                                             .arg(path));
    Q_EMIT exported_signal(path);
}

QString ScanExportPresenter::chooseFile(const QString& suggested) const {
    QFileDialog dialog(dialog_parent_, QStringLiteral("Export Last Scan"), suggested,
                       QStringLiteral("CSV files (*.csv);;All files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}
