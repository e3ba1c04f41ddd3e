#pragma once
// The link between a session's input and one data output, of one media type. Owned by its
// output; lives as long as the output. An audio connection has one channel per delivered
// channel (two: the microphone is recorded in stereo) while its output is in a session with
// an audio input, and none otherwise. Channel list changes on the main thread.
#include "Platform/Capture/CaptureAudioChannel.h"
#include "Platform/Capture/CaptureDevice.h"

#include <QList>
#include <atomic>
#include <memory>
#include <mutex>

class CaptureConnection {
public:
    explicit CaptureConnection(CaptureMediaType mediaType) : m_mediaType(mediaType) {}

    CaptureMediaType mediaType() const { return m_mediaType; }
    QList<std::shared_ptr<CaptureAudioChannel>> audioChannels() const;

    // Video: whether pictures are shown mirrored (left and right swapped); a preview flips
    // them, data outputs ignore the flag. Cameras mirror nothing by themselves here, so the
    // automatic adjustment only records its setting (true at first).
    bool isVideoMirrored() const { return m_videoMirrored.load(); }
    void setVideoMirrored(bool on) { m_videoMirrored.store(on); }
    bool automaticallyAdjustsVideoMirroring() const { return m_automaticallyAdjustsVideoMirroring.load(); }
    void setAutomaticallyAdjustsVideoMirroring(bool on) { m_automaticallyAdjustsVideoMirroring.store(on); }

    // Session side: `count` channels (keeping existing ones and their volumes), 0 clears.
    void setAudioChannelCount(int count);
    // Capture thread: applies each channel's volume to interleaved samples in place and
    // records each channel's level. Extra channels in the data are left as they are.
    void processAudio(float* interleaved, int frameCount, int channels);

private:
    CaptureMediaType m_mediaType;
    mutable std::mutex m_mutex;
    QList<std::shared_ptr<CaptureAudioChannel>> m_channels;
    std::atomic<bool> m_videoMirrored{false};
    std::atomic<bool> m_automaticallyAdjustsVideoMirroring{true};
};
