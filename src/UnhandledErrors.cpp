/*
 * Catch-all path for errors nothing else handled: except_hook prints the joined report on stderr,
 * logs the traceback under the default category, then shows it through the dialog hook.
 * HalvorinApplication::notify routes any exception escaping event delivery into it.
 */
#include "UnhandledErrors.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>

#include "LoggingFunctions.h"
#include "TarvexWidgets/ErrorDialog.h"

namespace unhandled_errors {

namespace {

// Function-local static, so the hook exists before any setDialogHook call; empty means the real
// modal ErrorDialog.
DialogHook& dialogHook() {
    static DialogHook hook;
    return hook;
}

void showErrorDialog(const QString& software_name, const QStringList& error_report,
                     const QString& log_path) {
    ErrorDialog dialog(software_name, error_report, log_path);
    dialog.exec();
}

}  // namespace

void setDialogHook(DialogHook hook) {
    dialogHook() = std::move(hook);
}

QString softwareName() {
    return QStringLiteral("%1 %2").arg(QCoreApplication::organizationName(),
                                       QCoreApplication::applicationName());
}

void except_hook(const ErrorInfo& error) {
    const QStringList report = errorReport(error);
    const QByteArray text = report.join(QString()).toLocal8Bit();
    std::fputs(text.constData(), stderr);
    // Flushed before the dialog blocks, so the text is out while the user reads it.
    std::fflush(stderr);
    log_traceback(*QLoggingCategory::defaultCategory(), error);
    const DialogHook& hook = dialogHook();
    (hook ? hook : showErrorDialog)(softwareName(), report, logFilePath());
}

void except_hook(std::exception_ptr error) {
    except_hook(ErrorInfo::fromException(error));
}

}  // namespace unhandled_errors

HalvorinApplication::HalvorinApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool HalvorinApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        unhandled_errors::except_hook(std::current_exception());
        // Reported as not handled; the event loop goes on.
        return false;
    }
}
