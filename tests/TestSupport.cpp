#include "TestSupport.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"

#include <QDir>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

namespace {
QMutex g_logMutex;
QStringList g_logLines;
} // namespace

bool TestSupport::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return runMainLoopUntil(done, timeoutMs);
}

QString TestSupport::makeTempDir(const QString& label)
{
    static QTemporaryDir root;
    const QString path = root.path() + QLatin1Char('/') + label + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(path);
    return path;
}

QString TestSupport::runProgram(const QString& program, const QStringList& arguments, int* exitCode, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    process.waitForFinished(timeoutMs);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

TestSupport::ProgramRun TestSupport::runToEnd(const QString& program, const QStringList& arguments, int timeoutMs,
                                              const QProcessEnvironment& environment, const QString& workingDir)
{
    ProgramRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return run;
    // A program killed at the limit reports -1, never the exit code of a process not yet reaped.
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    if (finished && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TestSupport::LogCapture::LogCapture()
{
    {
        QMutexLocker lock(&g_logMutex);
        g_logLines.clear();
    }
    zr::setLogSink([](const QString& line) {
        QMutexLocker lock(&g_logMutex);
        g_logLines << line;
    });
}

TestSupport::LogCapture::~LogCapture()
{
    zr::setLogSink({});
}

QStringList TestSupport::LogCapture::lines() const
{
    QMutexLocker lock(&g_logMutex);
    return g_logLines;
}

bool TestSupport::LogCapture::contains(const QString& fragment) const
{
    for (const QString& line : lines())
        if (line.contains(fragment))
            return true;
    return false;
}
