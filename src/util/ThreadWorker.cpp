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
        emit signals_->conn_error(ErrorInfo::fromCurrentException());
    } catch (const ValueError&) {
        emit signals_->command_error(ErrorInfo::fromCurrentException());
    } catch (...) {
        emit signals_->unhandled_error(ErrorInfo::fromCurrentException());
    }
    if (value) {
        emit signals_->result(*value);
    }
    emit signals_->finished();
    // Posted to the signals object's own thread after the deliveries above, so it runs after
    // them and the receivers' slots can still look at their sender.
    signals_->deleteLater();
}
