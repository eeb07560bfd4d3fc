#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace Tango {
class DeviceProxy;
}

// halvorin-tango (or another device server of one device) as a child process on 127.0.0.1 at a
// free port, without a database, and a Tango client of its one device. The child finds the
// simulated instruments through HALVORIN_EXTRA_PORTS, set to `extra_ports`.
class TangoServerProcess {
public:
    static constexpr char DEVICE_NAME[] = "halvorin/test/monochromator";

    TangoServerProcess();
    // The server `program` serving the device `device_name`.
    TangoServerProcess(QString program, QString device_name);
    ~TangoServerProcess();  // ends the child (SIGKILL if it is still there)
    TangoServerProcess(const TangoServerProcess&) = delete;
    TangoServerProcess& operator=(const TangoServerProcess&) = delete;

    // Starts the server with `-nodb -dlist DEVICE_NAME`, or with `-file=FILE` when `file` is set,
    // and waits until the device answers. False, with the child's output in `error()`, when it
    // does not within the time-out.
    bool start(const QStringList& extra_ports, const QString& file = {});
    // The device name as a client outside a database addresses it.
    [[nodiscard]] QString address() const;
    [[nodiscard]] Tango::DeviceProxy& device() { return *proxy_; }
    [[nodiscard]] qint64 pid() const { return process_.processId(); }
    [[nodiscard]] QProcess& process() { return process_; }
    // What the child printed so far, for a failure message.
    [[nodiscard]] QString output();

    // A file for -file that declares the device with these properties ("Name: value" lines).
    [[nodiscard]] static QString propertyFile(const QStringList& properties);

private:
    QString program_;
    QString device_name_;
    QProcess process_;
    quint16 port_ = 0;
    QString output_;
    std::unique_ptr<Tango::DeviceProxy> proxy_;
};
