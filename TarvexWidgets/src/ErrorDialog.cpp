/*
 * Builds a parentless critical message box, titled and iconed for the software, that says where
 * the error was logged. The report lines are joined with no separator into the expandable details,
 * so each line must carry its own line break.
 */
#include "TarvexWidgets/ErrorDialog.h"
#include "TarvexWidgets/WidgetUtilities.h"

#include <QIcon>

ErrorDialog::ErrorDialog(const QString& software_name, const QStringList& error_report,
                         const QString& log_path)
    : QMessageBox(nullptr) {
    setWindowTitle(QStringLiteral("%1 Error").arg(software_name));
    setWindowIcon(widget_utilities::tarvex_icon());
    setIcon(QMessageBox::Critical);
    setStandardButtons(QMessageBox::Ok);
    setText(QStringLiteral("%1 has encountered an unexpected error.\nIt has been logged in %2")
                .arg(software_name, log_path));
    setDetailedText(error_report.join(QString()));
}
