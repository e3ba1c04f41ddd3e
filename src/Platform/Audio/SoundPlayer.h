#pragma once
// Plays a short sound (an MP3 among the framework's resources) on the default
// PulseAudio sink. play() returns at once; decoding and playback run on the
// player's own queue, one sound after the other, through one stream kept open while the
// player lives. Main thread creates and plays.
#include <QList>
#include <QString>
#include <memory>

class SerialQueue;

class SoundPlayer {
public:
    // `resourcePath` such as ":/Zarkon/sound_screenshot.mp3".
    explicit SoundPlayer(QString resourcePath);
    ~SoundPlayer();

    void play();

    // The record of plays of every player in this process, oldest first (the last 64):
    // when each was asked for (steady clock, ms) and whether its samples reached the
    // sound server. Any thread.
    struct Play {
        QString resourcePath;
        qint64 requestedMs = 0;
        bool reachedOutput = false;
    };
    static QList<Play> playHistory();
    // Decodes the sound into interleaved 16-bit stereo at 44100 Hz; empty on failure.
    static QByteArray decode(const QByteArray& encoded);

private:
    struct Output;
    QString m_resourcePath;
    std::unique_ptr<SerialQueue> m_queue;
    std::shared_ptr<Output> m_output; // used on the queue only
};
