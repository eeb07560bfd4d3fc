#include "ThreadWorker.h"

#include <optional>

Worker::Worker(std::function<QVariant()> call)
    : call_(std::move(call)), signals_(new WorkerSignals) {
    qRegisterMetaType<ErrorInfo>();
}

Worker::~Worker() {
    if (!started_.load()) {
        delete signals_;
    }
}

void Worker::run() {
    started_.store(true);
    // Sorted most specific first: a CommandError is a ValueError, and both are HalvorinErrors.
    std::optional<QVariant> value;
    try {
        value = call_ ? call_() : QVariant();
    } catch (const ConnectionError&) {
        Q_EMIT signals_->conn_error(ErrorInfo::fromCurrentException());
    } catch (const ValueError&) {
        Q_EMIT signals_->command_error(ErrorInfo::fromCurrentException());
    } catch (...) {
        Q_EMIT signals_->unhandled_error(ErrorInfo::fromCurrentException());
    }
    if (value) {
        Q_EMIT signals_->result(*value);
    }
    Q_EMIT signals_->finished();
    // Posted to the signals object's own thread after the deliveries above, so it runs after
    // them and the receivers' slots can still look at their sender.
    signals_->deleteLater();
}
