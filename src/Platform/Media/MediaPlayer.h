#pragma once
// Plays a video or audio file for the preview: FFmpeg demuxes and decodes on the player's
// decoding thread, a presenting thread hands each picture (already scaled to fit the asked
// size) to the main thread when its time comes, and the sound goes to PulseAudio from a
// thread of its own. Time runs on the monotonic clock from play(); pictures that come too
// late are dropped and counted. Queues: at most 12 pictures and one second of sound (up to
// four while pictures run short); the decoder waits when they are full. The player owns its
// three threads; create, call and destroy it on the main thread only. The frame handler runs
// on the main thread.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class MediaPlayer {
public:
    using FrameHandler = std::function<void(const QImage& picture, double seconds)>;

    MediaPlayer();
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // Opens the file (by its name's bytes) and decodes its first picture; false with *error
    // when it has neither a decodable video nor an audio stream. Paused at 0 afterwards.
    bool open(const QByteArray& nativePath, QSize maxPictureSize, QString* error = nullptr);
    bool hasVideo() const;
    bool hasAudio() const;
    double durationSeconds() const;
    // The first picture (null without video).
    QImage firstPicture() const;

    void setFrameHandler(FrameHandler handler);
    void play();
    void pause();
    bool isPlaying() const;
    // True once playback reached the end (it then pauses at the end).
    bool isAtEnd() const;
    void seek(double seconds);
    // Where playback is, in seconds.
    double position() const;

    int presentedFrames() const;
    int droppedFrames() const;
    // Seconds from play() to the first picture handed over (negative before one was).
    double firstFrameDelaySeconds() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
