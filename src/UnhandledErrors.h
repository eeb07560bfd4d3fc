#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

#include <TarvexSerial/Errors.h>

// The last stop for an error that nothing else handled: an event handler or slot that threw, or
// a failed start-up. The error is printed on stderr, written to the log at error level under
// "root" and shown in the toolkit's ErrorDialog; the program then goes on (the start-up decides
// itself to end).
//
// Threads: user-interface thread only.
namespace unhandled_errors {

// Shows the error to the user and returns when the user has closed it. The real one runs
// ErrorDialog modally; tests put in their own so that nothing blocks.
using DialogHook = std::function<void(const QString& software_name, const QStringList& error_report,
                                      const QString& log_path)>;

// nullptr puts the real dialog back.
void setDialogHook(DialogHook hook);

// "Tarvex Halvorin": organisation and application name.
[[nodiscard]] QString softwareName();

void except_hook(const ErrorInfo& error);
void except_hook(std::exception_ptr error);

// Runs `operation` and hands whatever it throws to except_hook, so that no exception unwinds
// through Qt's signal delivery. Returns false when it threw.
template <typename Operation>
bool guard(Operation&& operation) noexcept {
    try {
        std::forward<Operation>(operation)();
        return true;
    } catch (...) {
        except_hook(std::current_exception());
        return false;
    }
}

}  // namespace unhandled_errors

// The application object of the console: every event it delivers, queued slot calls included,
// passes through notify(), where an exception that escaped the receiver is handed to the
// unhandled-error handler instead of ending the program.
class HalvorinApplication : public QApplication {
    Q_OBJECT

public:
    HalvorinApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
