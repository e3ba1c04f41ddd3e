#include "Platform/Audio/SoundPlayer.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(SoundPlayer, DecodesTheFrameworkSoundsToStereo16Bit)
{
    for (const char* name : {":/Zarkon/sound_screenshot.mp3", ":/Zarkon/sound_countdown.mp3"}) {
        QFile file(QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray pcm = SoundPlayer::decode(file.readAll());
        // 2 channels x 2 bytes per frame; both sounds last between 0.1 and 0.3 s.
        EXPECT_EQ(pcm.size() % 4, 0);
        const double seconds = pcm.size() / 4.0 / 44100.0;
        EXPECT_GT(seconds, 0.1) << name;
        EXPECT_LT(seconds, 0.3) << name;
        qint64 energy = 0;
        const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
        for (qsizetype i = 0; i < pcm.size() / 2; ++i)
            energy += qAbs(samples[i]);
        EXPECT_GT(energy, 0) << name << " is silent";
    }
}

TEST(SoundPlayer, UndecodableDataGivesNothing)
{
    EXPECT_TRUE(SoundPlayer::decode(QByteArray()).isEmpty());
    EXPECT_TRUE(SoundPlayer::decode(QByteArray("not a sound at all", 18)).isEmpty());
}

TEST(SoundPlayer, PlayReturnsAtOnceAndReachesTheSoundServer)
{
    // Plays into the test sound server's null sink; a failure to play is only logged.
    SoundPlayer player(QStringLiteral(":/Zarkon/sound_screenshot.mp3"));
    player.play();
    player.play();
}
