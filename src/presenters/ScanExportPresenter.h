#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "ScanRecord.h"

class QAction;
class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcScanExportPresenter)

// Keeps the record of the last scan and writes it to a CSV file when the user asks through the
// File menu's "Export Last Scan…" entry, which it enables once there is a record. A scan that
// ended early is exported as far as it went; the file says how it ended. The file is written
// whole or not at all (SafeFileWriter: a device, a pipe or a folder at the chosen name is refused,
// a full disk leaves the old file as it was), and a failure is shown in a warning box with the
// reason.
//
// Threads: user-interface thread only; the records arrive queued from the scan's thread.
class ScanExportPresenter : public QObject {
    Q_OBJECT

public:
    // Asks for the file to write, given a suggested path; an empty answer cancels.
    using FileChooser = std::function<QString(const QString& suggested)>;

    // `export_action` is the menu entry (not owned); `dialog_parent` parents the file dialog and
    // the message boxes.
    ScanExportPresenter(QAction* export_action, QWidget* dialog_parent, QObject* parent = nullptr);

    [[nodiscard]] const std::optional<ScanRecord>& lastScan() const { return last_scan_; }
    // Replaces the file dialog, for tests and scripted use.
    void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

Q_SIGNALS:
    // The file has been written; its path.
    void exported_signal(const QString& path);

public Q_SLOTS:
    void setScanRecord(const ScanRecord& record);
    void exportLastScan();

private:
    [[nodiscard]] QString chooseFile(const QString& suggested) const;

    QPointer<QAction> export_action_;
    QWidget* dialog_parent_;
    std::optional<ScanRecord> last_scan_;
    FileChooser chooser_;
    QString last_folder_;
};
