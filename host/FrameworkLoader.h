#pragma once
// Loads libZarkon.so (and the command module) at run time and resolves the
// entry points the host uses. Main thread.
#include <QString>

class FrameworkLoader {
public:
    using TerminateCallback = void (*)(long, void*);
    using LaunchFn = int (*)(TerminateCallback, void*);
    using FinishFn = int (*)();
    using LauncherFn = void (*)();
    using StopThenFn = void (*)(void (*)(void*), void*);
    using PostFn = void (*)(const char*);
    using ActionFn = int (*)(const char*);
    using StateFn = long (*)();
    using CommandMainFn = int (*)(int, char**);
    using CommandListFn = const char* (*)();

    // Directory that holds the framework: $ZARKON_FRAMEWORK_DIR, else <exe dir>/../lib/zarkon
    // when it holds the framework (installed), else <exe dir>/../lib (the build tree).
    static QString libraryDirectory();

    bool loadFramework();
    bool loadCommands();
    // The framework's own version, "Quillmark-1, 1.0", from its version symbols; empty with
    // error() when it cannot be loaded.
    QString frameworkVersion();
    QString error() const { return m_error; }

    LaunchFn launch = nullptr;
    FinishFn finish = nullptr;
    LauncherFn launcherLaunch = nullptr;
    StopThenFn stopRecordingThen = nullptr;
    PostFn postNotification = nullptr;
    LauncherFn logToFile = nullptr; // optional
    ActionFn performAction = nullptr; // optional
    StateFn recordingState = nullptr; // optional: 0 recording, 1 paused, 2 stopped
    CommandMainFn commandMain = nullptr;
    CommandListFn commandList = nullptr; // optional

private:
    void* open(const QString& file);
    void* resolve(void* handle, const char* symbol);
    QString m_error;
};
