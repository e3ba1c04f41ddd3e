#pragma once
// The framework's entry points for its host: the two plain functions, the version
// symbols, the launcher, and two helpers the host resolves by name. Main thread only.
#include "Platform/Foundation/ZRNotificationCenter.h"

#include <vector>

class ZRRecordController;

#define ZR_EXPORT __attribute__((visibility("default")))

extern "C" {
typedef void (*ZRTerminateCallback)(long code, void* context);
// Stores the host's termination callback and its context; returns 1. Shows nothing.
ZR_EXPORT int launch(ZRTerminateCallback callback, void* context);
// Winds the recording interface down (asking first while recording); returns 0.
ZR_EXPORT int finish(void);
ZR_EXPORT extern const unsigned char ZarkonVersionString[];
ZR_EXPORT extern const double ZarkonVersionNumber;

// `ZKLauncher::sharedLauncher()->launch()` for a host that does not link the framework.
ZR_EXPORT void ZKLauncherLaunchShared(void);
// Stops a running or paused recording without asking, finishing its file, then calls
// `done(context)` on the main thread; calls it at once when nothing is recorded.
ZR_EXPORT void ZarkonStopRecordingThen(void (*done)(void* context), void* context);
// Posts a named notification (no sender, no payload).
ZR_EXPORT void ZarkonPostNotification(const char* name);
// Runs one of the panel's main actions for a caller outside the panel (the host's session-bus
// service, the desktop menu's actions): "show-panel", "new-recording", "stop-recording",
// "pause-resume", "screenshot", "select-region". Launches first when not launched. Returns 1
// for a known action (even when the present state makes it do nothing), 0 otherwise.
ZR_EXPORT int ZarkonPerformAction(const char* name);
// The recording controller's state (0 recording, 1 paused, 2 stopped): a host called back
// after the quit warning was cancelled sees that the recording goes on.
ZR_EXPORT long ZarkonRecordingState(void);
// Sends the log lines to this user's log file instead of standard error, the earlier file
// kept rotated; for a host started from a terminal.
ZR_EXPORT void ZarkonLogToFile(void);
}

class ZR_EXPORT ZKLauncher {
public:
    static ZKLauncher* sharedLauncher();

    void launch();
    int finish();
    ZRRecordController* recordController() const { return m_recordController; }
    const std::vector<ZRNotificationCenter::Token>& observersArray() const { return m_observersArray; }

    // The stored callback and context (tests read them).
    static ZRTerminateCallback terminateCallback();
    static void* terminateContext();

private:
    ZKLauncher();
    void finishRecordingNotification();

    ZRRecordController* m_recordController = nullptr; // the shared controller, never destroyed
    std::vector<ZRNotificationCenter::Token> m_observersArray;
    // Set while a confirmed quit waits for the recording's file to be finished.
    bool m_callbackAfterStop = false;
    bool m_finishingForHost = false; // inside the reaction to the finish notification
};
