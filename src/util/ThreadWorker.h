#pragma once

#include <QObject>
#include <QRunnable>
#include <QVariant>
#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

#include <TarvexSerial/Errors.h>

// Carries the outcome of one Worker back to whoever connected to it. It lives on the thread that
// created the worker (the user-interface thread), while the signals are emitted on a pool
// thread, so every delivery to a receiver on the creating thread is queued and runs there in the
// order of emission: the error or the result first, `finished` last.
class WorkerSignals : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    // The call failed with a ValueError (CommandError included).
    void command_error(const ErrorInfo& error);
    // The call failed with a ConnectionError.
    void conn_error(const ErrorInfo& error);
    // The call failed with anything else.
    void unhandled_error(const ErrorInfo& error);
    // After every call, whatever its outcome; always the last signal.
    void finished();
    // The call returned normally; empty for a callable that returns nothing.
    void result(const QVariant& value);
};

// One call, run once on a QThreadPool. The pool deletes the worker after run(); the signals
// object is created with it and deletes itself once the deliveries queued by run() have been
// handed out, so receivers never see a dangling sender. A worker that is never started takes its
// signals object with it.
class Worker : public QRunnable {
public:
    explicit Worker(std::function<QVariant()> call);

    // Binds `callable` to copies of `arguments`; the return value becomes `result` (wrapped with
    // QVariant::fromValue), a void callable gives an empty QVariant.
    template <typename Callable, typename... Args>
    requires std::is_invocable_v < std::decay_t<Callable>, std::decay_t<Args>
    &... > explicit Worker(Callable&& callable, Args&&... arguments)
        : Worker(bind(std::forward<Callable>(callable), std::forward<Args>(arguments)...)) {}

    ~Worker() override;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Valid until the worker has run and its deliveries have been handed out; connect to it
    // before handing the worker to the pool.
    [[nodiscard]] WorkerSignals* workerSignals() const { return signals_; }

    // Makes the call and reports it; nothing escapes.
    void run() override;

private:
    template <typename Callable, typename... Args>
    static std::function<QVariant()> bind(Callable&& callable, Args&&... arguments) {
        return [call = std::forward<Callable>(callable),
                ... args = std::forward<Args>(arguments)]() mutable -> QVariant {
            using Result = std::invoke_result_t<decltype(call)&, decltype(args)&...>;
            if constexpr (std::is_void_v<Result>) {
                std::invoke(call, args...);
                return {};
            } else {
                return QVariant::fromValue(std::invoke(call, args...));
            }
        };
    }

    std::function<QVariant()> call_;
    WorkerSignals* signals_;
    std::atomic_bool started_{false};
};
