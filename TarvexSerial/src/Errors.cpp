/*
 * Turns an exception, and the chain of causes it carries, into ErrorInfo frames and renders those
 * frames as a report. fromException records the caught error first and then follows each
 * HalvorinError's cause inward. errorReport walks the frames in reverse, so the report starts with
 * the deepest cause and ends with the error that was caught.
 */
#include <TarvexSerial/Errors.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

HalvorinError::HalvorinError(QString message, std::exception_ptr cause, std::source_location where)
    : message_(std::move(message)),
      what_(message_.toUtf8()),
      cause_(std::move(cause)),
      where_(where) {}

// The message names both the port and the holder, as "/dev/ttyUSB0 is in use by minicom (process
// 4242)."; no cause is attached.
PortInUseError::PortInUseError(const QString& port, QString holder, std::source_location where)
    : ValueError(QStringLiteral("%1 is in use by %2.").arg(port, holder), nullptr, where),
      port_(port),
      holder_(std::move(holder)) {}

namespace {

// Falls back to the raw mangled name when demangling fails (status other than 0, or no buffer).
// The unique_ptr frees the malloc'd buffer __cxa_demangle returns.
QString demangled(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

// For example "src/Port.cpp:42, in void f()".
QString placeOf(const std::source_location& where) {
    return QStringLiteral("%1:%2, in %3")
        .arg(QString::fromUtf8(where.file_name()))
        .arg(where.line())
        .arg(QString::fromUtf8(where.function_name()));
}

}  // namespace

ErrorInfo ErrorInfo::fromException(std::exception_ptr error) {
    ErrorInfo info;
    // A cause chain is short; the bound only guards against a cycle built by mistake.
    for (int depth = 0; error && depth < 32; ++depth) {
        try {
            // An exception_ptr can only be inspected by rethrowing it. Only a HalvorinError
            // carries a cause and a place, so any other kind ends the chain.
            std::rethrow_exception(error);
        } catch (const HalvorinError& e) {
            info.chain.append({QString::fromUtf8(e.kindName()), e.message(), placeOf(e.where())});
            error = e.cause();
        } catch (const std::exception& e) {
            info.chain.append({demangled(typeid(e)), QString::fromUtf8(e.what()), {}});
            error = nullptr;
        } catch (...) {
            info.chain.append({QStringLiteral("unknown error"),
                               QStringLiteral("An error of an unknown kind was raised."),
                               {}});
            error = nullptr;
        }
    }
    return info;
}

QStringList errorReport(const ErrorInfo& info) {
    QStringList pieces;
    // With two frames the pieces run: the cause, the separator, then the caught error; the
    // separator goes before every frame but the first.
    for (auto frame = info.chain.crbegin(); frame != info.chain.crend(); ++frame) {
        if (frame != info.chain.crbegin()) {
            pieces.append(QStringLiteral(
                "\nThe above error was the direct cause of the following error:\n\n"));
        }
        pieces.append(frame->where.isEmpty() ? QStringLiteral("Raised at an unknown place\n")
                                             : QStringLiteral("Raised at %1\n").arg(frame->where));
        pieces.append(QStringLiteral("%1: %2\n").arg(frame->kind, frame->message));
    }
    return pieces;
}

QString errorReportText(const ErrorInfo& info) {
    // Each piece already ends in its own line feed, so nothing goes between them.
    return errorReport(info).join(QString());
}
