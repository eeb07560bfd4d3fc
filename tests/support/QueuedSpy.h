#pragma once

#include <QList>
#include <QObject>
#include <QTestEventLoop>
#include <QVariant>
#include <type_traits>

// A QSignalSpy for signals that may be emitted on another thread. QSignalSpy appends to its list
// on the emitting thread while the test thread reads it; this one is handed an emission from
// another thread through the test thread's event queue, so only the test thread ever touches the
// list, and such emissions keep their order relative to the sender's other queued signals. An
// emission on the test thread itself is recorded at once, as QSignalSpy would.
//
// Threads: create, read and destroy it on the test thread; the signal may come from any thread.
class QueuedSpy : public QObject, public QList<QList<QVariant>> {
public:
    template <typename Sender, typename Class, typename... Args>
    QueuedSpy(const Sender* sender, void (Class::*signal)(Args...)) {
        static_assert(std::is_base_of_v<Class, Sender>);
        connect(
            sender, signal, this,
            [this](Args... args) {
                append(QList<QVariant>{QVariant::fromValue(std::decay_t<Args>(args))...});
                if (waiting) {
                    loop.exitLoop();
                }
            },
            Qt::AutoConnection);
    }

    // True once another emission arrives within `timeout_ms`, as QSignalSpy::wait.
    bool wait(int timeout_ms = 5000) {
        const qsizetype before = size();
        waiting = true;
        loop.enterLoopMSecs(timeout_ms);
        waiting = false;
        return size() > before;
    }

private:
    QTestEventLoop loop;
    bool waiting = false;
};
