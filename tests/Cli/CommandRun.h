#pragma once
// Running a command-line program from the command-line tests and reading what it said. The
// caller's event loop keeps running while it waits (scenes move, overlays are driven).
// Header only, for every test of this folder.
#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct CommandRun {
    int exitCode = -1; // -1: it did not start, crashed or was killed at the time limit
    QString out;       // standard output and error, trimmed
    QString err;
};

// Waits for a started process; one still running after `timeoutMs` is killed.
inline CommandRun finishCommand(QProcess& process, int timeoutMs)
{
    CommandRun run;
    TestSupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

inline CommandRun runCommand(const QString& program, const QStringList& arguments, int timeoutMs,
                             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    return finishCommand(process, timeoutMs);
}
