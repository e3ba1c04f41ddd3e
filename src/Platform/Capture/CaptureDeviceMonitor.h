#pragma once
// Announces unplugged capture devices: posts ZRCaptureDeviceWasDisconnectedNotification
// (sender null, userInfo "uniqueID", "localizedName", "mediaType" = "audio"/"video") on the
// main queue for every microphone (PulseAudio source removal) and camera (its /dev node gone)
// that disappears, whether or not a session uses it. Started by the first capture session;
// main thread; lives for the process.
class CaptureDeviceMonitor {
public:
    static void start();
};
