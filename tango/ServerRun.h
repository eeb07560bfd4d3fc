#pragma once

#include <QStringList>

class MonochromatorLink;

// Runs Tango's server loop with Tango's own command line (`INSTANCE [-nodb -dlist DEVICE]
// [-ORBendPoint giop:tcp:HOST:PORT] [-file=FILE]`, or with the database TANGO_HOST names) until
// the server is shut down (SIGTERM, SIGINT, or the admin device's Kill). Returns the process's
// exit status: 0 after a shutdown, 1 when the server could not start.
//
// Threads: runs on a thread of its own, beside the Qt event loop that the link's service lives
// on; the devices are made and served on Tango's threads. Called once per process: Tango's
// class factory is a free function, so the link reaches it through this call alone.
int runTangoServer(const QStringList& arguments, MonochromatorLink& link);
