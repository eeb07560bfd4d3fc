/*
 * Passes each view the link emits to the sink through a receiver object on the relay's own thread,
 * so Qt queues every call across threads.
 */
#include "ChangeRelay.h"

#include "MonochromatorLink.h"

ChangeRelay::ChangeRelay(MonochromatorLink& link, Sink sink)
    : receiver_(std::make_unique<QObject>()) {
    thread_.setObjectName(QStringLiteral("tango-events"));
    receiver_->moveToThread(&thread_);
    connection_ =
        QObject::connect(&link, &MonochromatorLink::view_changed, receiver_.get(),
                         [sink = std::move(sink)](const DeviceView& view) { sink(view); });
    thread_.start();
}

ChangeRelay::~ChangeRelay() {
    // Disconnecting first stops new views from being queued; wait() then lets a running sink
    // finish.
    QObject::disconnect(connection_);
    thread_.quit();
    thread_.wait();
    receiver_.reset();
}
