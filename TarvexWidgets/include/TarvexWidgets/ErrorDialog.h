#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

// The message box for an error nothing else handled: one fixed sentence naming the software
// and the log file, with the full error report as unfoldable, copyable details. Top level, no
// parent; the caller shows it with exec().
class ErrorDialog : public QMessageBox {
    Q_OBJECT

public:
    // error_report: the report's pieces, each ending with a line break; they are joined as
    // they are. An empty report gives no details button.
    ErrorDialog(const QString& software_name, const QStringList& error_report,
                const QString& log_path);
};
