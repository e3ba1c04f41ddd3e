/*
 * Locates the framework's directory, opens its shared libraries and turns their exported symbols
 * into typed pointers that callers use directly. Both helpers leave their failure text in m_error:
 * open for a library that does not load, resolve for a required symbol that is absent. A load
 * method must have returned true before its required pointers are called. Pointers fetched with
 * plain dlsym are optional and have to be tested first. No handle is closed here, so the pointers
 * stay usable after loading.
 */
#include "FrameworkLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>
#include <unistd.h>

QString FrameworkLoader::libraryDirectory()
{
    // Taken as given, without a look inside, so a wrong directory shows up later as a dlopen
    // error. A variable that is set but empty counts as unset.
    const QString fromEnv = qEnvironmentVariable("ZARKON_FRAMEWORK_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // /proc/self/exe works before QCoreApplication exists.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QDir bin = QFileInfo(exe).dir();
    // Installed: the private lib/zarkon beside bin/; the build tree keeps them in lib/.
    const QString installed = bin.absoluteFilePath(QStringLiteral("../lib/zarkon"));
    // The library itself is tested for, not just the directory. For /opt/z/bin/zarkon this looks
    // for /opt/z/lib/zarkon/libZarkon.so and otherwise settles on /opt/z/lib.
    if (QFileInfo::exists(installed + QStringLiteral("/libZarkon.so")))
        return QDir::cleanPath(installed);
    return QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../lib")));
}

void* FrameworkLoader::open(const QString& file)
{
    const QString path = QDir(libraryDirectory()).absoluteFilePath(file);
    // RTLD_NOW makes unresolved functions fail here instead of at their first call, and
    // RTLD_GLOBAL offers the symbols to libraries loaded later. Opening a library that is already
    // loaded returns the same handle, so loadFramework and frameworkVersion can both do it.
    void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle)
        m_error = QString::fromLocal8Bit(dlerror());
    return handle;
}

// Keeps the first failure: a later missing symbol does not replace text already in m_error,
// whereas a failed open does.
void* FrameworkLoader::resolve(void* handle, const char* symbol)
{
    void* fn = dlsym(handle, symbol);
    if (!fn && m_error.isEmpty())
        m_error = QStringLiteral("missing symbol %1").arg(QLatin1String(symbol));
    return fn;
}

bool FrameworkLoader::loadFramework()
{
    void* handle = open(QStringLiteral("libZarkon.so"));
    if (!handle)
        return false;
    launch = reinterpret_cast<LaunchFn>(resolve(handle, "launch"));
    finish = reinterpret_cast<FinishFn>(resolve(handle, "finish"));
    launcherLaunch = reinterpret_cast<LauncherFn>(resolve(handle, "ZKLauncherLaunchShared"));
    stopRecordingThen = reinterpret_cast<StopThenFn>(resolve(handle, "ZarkonStopRecordingThen"));
    postNotification = reinterpret_cast<PostFn>(resolve(handle, "ZarkonPostNotification"));
    // A missing symbol leaves these three null without recording an error or failing the load.
    logToFile = reinterpret_cast<LauncherFn>(dlsym(handle, "ZarkonLogToFile"));
    performAction = reinterpret_cast<ActionFn>(dlsym(handle, "ZarkonPerformAction"));
    recordingState = reinterpret_cast<StateFn>(dlsym(handle, "ZarkonRecordingState"));
    return launch && finish && launcherLaunch && stopRecordingThen && postNotification;
}

bool FrameworkLoader::loadCommands()
{
    void* handle = open(QStringLiteral("libZarkonCommands.so"));
    if (!handle)
        return false;
    commandMain = reinterpret_cast<CommandMainFn>(resolve(handle, "zarkon_command_main"));
    commandList = reinterpret_cast<CommandListFn>(dlsym(handle, "zarkon_command_list"));
    return commandMain != nullptr;
}

QString FrameworkLoader::frameworkVersion()
{
    void* handle = open(QStringLiteral("libZarkon.so"));
    if (!handle)
        return {};
    // These two symbols are data, a null-terminated text and a double, so they are read through
    // the pointers and not called.
    const auto* text = static_cast<const unsigned char*>(resolve(handle, "ZarkonVersionString"));
    const auto* number = static_cast<const double*>(resolve(handle, "ZarkonVersionNumber"));
    if (!text || !number)
        return {};
    // "@(#)PROGRAM:Zarkon  PROJECT:Quillmark-1\n": the project part names the build.
    const QString whole = QString::fromUtf8(reinterpret_cast<const char*>(text)).trimmed();
    const qsizetype at = whole.indexOf(QStringLiteral("PROJECT:"));
    // Skips the 8 characters of the marker and takes what stands before the next space. The text
    // above gives "Quillmark-1", and with the number 1.0 the result is "Quillmark-1, 1.0". Text
    // without the marker is used whole.
    const QString project = at >= 0 ? whole.mid(at + 8).section(QLatin1Char(' '), 0, 0) : whole;
    return QStringLiteral("%1, %2").arg(project, QString::number(*number, 'f', 1));
}
