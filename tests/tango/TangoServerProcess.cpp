/*
 * Runs a Tango device server as a child process on a loopback port picked at each start, without a
 * database, and holds a DeviceProxy to its one device. The constructor fixes the program and
 * device name and has the kernel kill the child when the parent dies. start() builds the
 * environment and arguments, launches the child and polls the device by ping until it answers, the
 * child exits or 20 s pass. address() builds its name from the same port_, so it is meaningful
 * only after start(). The child's output accumulates in output_, and the destructor drops the
 * proxy before killing the child.
 */
#include "TangoServerProcess.h"

#include <tango.h>

#include <sys/prctl.h>

#include <csignal>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QThread>

namespace {

// The server's instance name, passed as its first argument and used as the instance part of the
// server name in propertyFile().
constexpr char INSTANCE[] = "test";

// A port nobody listens on now; the kernel hands out its ephemeral ports in turn, so the next
// listener is unlikely to take it before the child does.
quint16 freeLoopbackPort() {
    // The probe closes when it goes out of scope at either return, so the port is free again by
    // the time the child binds it; 0 means no port could be had.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return probe.serverPort();
}

}  // namespace

TangoServerProcess::TangoServerProcess()
    : TangoServerProcess(QStringLiteral(HALVORIN_TANGO_PATH), QString::fromLatin1(DEVICE_NAME)) {}

TangoServerProcess::TangoServerProcess(QString program, QString device_name)
    : program_(std::move(program)), device_name_(std::move(device_name)) {
    // Stdout and stderr arrive as one stream, so output() shows both in the order printed.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A test program that dies leaves no server behind to hold a port that a later simulator's
    // pseudo-terminal may get.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

TangoServerProcess::~TangoServerProcess() {
    // The client is let go of first, while the server is still there to answer it.
    proxy_.reset();
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool TangoServerProcess::start(const QStringList& extra_ports, const QString& file) {
    // A new port on each start, so a restart does not reuse a port a previous child may still
    // hold.
    port_ = freeLoopbackPort();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The ports are joined with ':', e.g. {"/dev/pts/3", "/dev/pts/4"} gives
    // "/dev/pts/3:/dev/pts/4"; an empty list gives an empty value.
    environment.insert(QStringLiteral("HALVORIN_EXTRA_PORTS"), extra_ports.join(u':'));
    // The child gets no TANGO_HOST from the test's environment.
    environment.remove(QStringLiteral("TANGO_HOST"));
    process_.setProcessEnvironment(environment);
    QStringList arguments{QString::fromLatin1(INSTANCE)};
    if (file.isEmpty()) {
        arguments << QStringLiteral("-nodb") << QStringLiteral("-dlist") << device_name_;
    } else {
        arguments << QStringLiteral("-file=%1").arg(file);
    }
    // Binds the child's endpoint to exactly the port that address() names.
    arguments << QStringLiteral("-ORBendPoint")
              << QStringLiteral("giop:tcp:127.0.0.1:%1").arg(port_);
    process_.start(program_, arguments);
    if (!process_.waitForStarted(5000)) {
        // A child that never started has no output, so the reason Qt gives takes its place.
        output_ = process_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(std::chrono::seconds(20));
    // Ends early when the child exits, since then no ping can ever succeed.
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        try {
            std::string name = address().toStdString();
            auto proxy = std::make_unique<Tango::DeviceProxy>(name);
            proxy->ping();
            // The short time-out is set only after the ping, so the polling pings keep the proxy's
            // default.
            proxy->set_timeout_millis(5000);
            proxy_ = std::move(proxy);
            return true;
        } catch (const Tango::DevFailed&) {
            // Waits at most 50 ms between attempts, returning earlier when the child prints; the
            // output stays buffered for output().
            process_.waitForReadyRead(50);
        }
    }
    return false;
}

QString TangoServerProcess::address() const {
    return QStringLiteral("tango://127.0.0.1:%1/%2#dbase=no").arg(port_).arg(device_name_);
}

QString TangoServerProcess::output() {
    // readAll() drains the buffer, so each call appends to what earlier calls collected.
    output_ += QString::fromLocal8Bit(process_.readAll());
    return output_;
}

QString TangoServerProcess::propertyFile(const QStringList& properties) {
    // Uses DEVICE_NAME rather than a constructor's device_name_; e.g. {"SerialNumber: 10232"}
    // gives the declaration line, then "halvorin/test/monochromator->SerialNumber: 10232".
    QString text = QStringLiteral("halvorin-tango/%1/DEVICE/HalvorinMonochromator: \"%2\"\n")
                       .arg(QString::fromLatin1(INSTANCE), QString::fromLatin1(DEVICE_NAME));
    for (const QString& property : properties) {
        text += QStringLiteral("%1->%2\n").arg(QString::fromLatin1(DEVICE_NAME), property);
    }
    return text;
}
