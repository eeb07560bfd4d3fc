#pragma once

#include <QThread>
#include <functional>
#include <memory>

#include "DeviceView.h"

class MonochromatorLink;

// Hands every view the link publishes, in order, to `sink` on a thread of its own, so that the
// sink may wait (for the Tango device's monitor) without ever holding up the service's thread.
//
// Threads: constructed and destroyed on one thread (the device's); the sink runs only on the
// relay's thread. The destructor stops taking views and waits for the sink to return.
class ChangeRelay {
public:
    using Sink = std::function<void(const DeviceView&)>;
    ChangeRelay(MonochromatorLink& link, Sink sink);
    ~ChangeRelay();
    ChangeRelay(const ChangeRelay&) = delete;
    ChangeRelay& operator=(const ChangeRelay&) = delete;

private:
    QThread thread_;
    std::unique_ptr<QObject> receiver_;  // lives on thread_
    QMetaObject::Connection connection_;
};
