#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <atomic>

#include "CliApp.h"

// One halvorin-cli command line run in-process, with what it printed on each stream.
struct CliRun {
    int status = 0;
    QString out;
    QString err;
};

inline CliRun runCliCaptured(const QStringList& arguments) {
    CliRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    std::atomic_bool stop{false};
    run.status = runCli(arguments, out, err, stop);
    out.flush();
    err.flush();
    return run;
}
