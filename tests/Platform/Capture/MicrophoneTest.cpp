// Microphones on the test PulseAudio server (its "sine" source): device lists, lookup,
// record streams with their block size, clock, level, volume, and disconnection.
#include "CaptureTestSupport.h"
#include "Platform/Audio/MicrophoneClock.h"
#include "Platform/Audio/MicrophoneStream.h"
#include "Platform/Capture/CaptureAudioDataOutput.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Capture/CaptureDeviceInput.h"
#include "Platform/Capture/CaptureSession.h"
#include "Platform/Foundation/NotificationNames.h"
#include "Platform/Foundation/ZRNotificationCenter.h"
#include "TestSupport.h"

#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The description PulseAudio gives a source, read with its own tool.
QString pactlDescription(const QString& sourceName)
{
    const QString listing = TestSupport::runProgram(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sources")});
    bool inSource = false;
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.startsWith(QStringLiteral("Name: ")))
            inSource = t.mid(6) == sourceName;
        else if (inSource && t.startsWith(QStringLiteral("Description: ")))
            return t.mid(13);
    }
    return {};
}

struct MicrophoneCapture {
    CaptureSession session;
    std::shared_ptr<CaptureDeviceInput> input;
    std::shared_ptr<CaptureAudioDataOutput> output = CaptureAudioDataOutput::create();
    SampleRecorder recorder;

    explicit MicrophoneCapture(const QString& sourceName, int sampleRate = 0)
    {
        auto device = CaptureDevice::deviceWithUniqueID(sourceName);
        if (!device)
            return;
        input = CaptureDeviceInput::deviceInputWithDevice(*device);
        if (!input)
            return;
        output->setSampleRate(sampleRate);
        session.beginConfiguration();
        session.addInput(input);
        output->setSampleBufferDelegate(&recorder, &recorder.queue);
        session.addOutput(output);
        session.commitConfiguration();
    }
    ~MicrophoneCapture()
    {
        session.stopRunning();
        recorder.queue.drain();
    }
    QList<std::shared_ptr<CaptureAudioChannel>> channels()
    {
        return output->connectionWithMediaType(CaptureMediaType::Audio)->audioChannels();
    }
};

TEST(Microphones, ListHasTheSineSourceAsDefaultAndNoMonitors)
{
    const auto devices = CaptureDevice::devicesWithMediaType(CaptureMediaType::Audio);
    const QString expectedName = pactlDescription(QStringLiteral("sine"));
    ASSERT_FALSE(expectedName.isEmpty());
    bool found = false;
    for (const auto& device : devices) {
        EXPECT_EQ(device.mediaType(), CaptureMediaType::Audio);
        EXPECT_FALSE(device.uniqueID().endsWith(QStringLiteral(".monitor"))) << qPrintable(device.uniqueID());
        if (device.uniqueID() == QStringLiteral("sine")) {
            found = true;
            EXPECT_EQ(device.localizedName(), expectedName);
            EXPECT_TRUE(device.activeFormatDimensions().isEmpty());
        }
    }
    EXPECT_TRUE(found);
    const auto fallback = CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType::Audio);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->uniqueID(), QStringLiteral("sine"));
}

TEST(Microphones, LookupByUniqueID)
{
    struct Case {
        const char* id;
        bool found;
    } cases[] = {
        {"sine", true},
        {"nope", false},
        {"", false},
        {"SINE", false},             // exact match only
        {"nullsink.monitor", false}, // a monitor is no microphone
    };
    for (const auto& c : cases) {
        const auto device = CaptureDevice::deviceWithUniqueID(QString::fromUtf8(c.id));
        EXPECT_EQ(device.has_value(), c.found) << c.id;
        if (device) {
            EXPECT_EQ(device->uniqueID(), QString::fromUtf8(c.id));
        }
    }
}

TEST(Microphones, InputForAnAbsentDeviceIsNullWithAnError)
{
    QString error;
    const CaptureDevice stale(QStringLiteral("unplugged-mic"), QStringLiteral("Gone"), CaptureMediaType::Audio);
    EXPECT_EQ(CaptureDeviceInput::deviceInputWithDevice(stale, &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("unplugged-mic"))) << qPrintable(error);
}

TEST(Microphones, PresetSupport)
{
    const auto sine = CaptureDevice::deviceWithUniqueID(QStringLiteral("sine"));
    ASSERT_TRUE(sine.has_value());
    EXPECT_TRUE(sine->supportsSessionPreset(QStringLiteral("CaptureSessionPresetHigh")));
    EXPECT_TRUE(sine->supportsSessionPreset(QStringLiteral("CaptureSessionPreset640x480")));
    EXPECT_FALSE(sine->supportsSessionPreset(QStringLiteral("NoSuchPreset")));
}

// Checks blocks of one recording: size, rate, one continuous clock, and stamps that put every
// block in the past, the newest ones within `latencyNs` of their arrival.
void expectContinuousBlocks(const std::vector<RecordedSample>& samples, int rate, int64_t startedNs, int64_t maxBehindNs)
{
    const int blockFrames = rate / 50;
    const int64_t blockNs = 20'000'000;
    int64_t nearest = INT64_MAX;
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto& s = samples[i];
        EXPECT_EQ(s.sampleRate, rate);
        EXPECT_EQ(s.channels, 2);
        EXPECT_EQ(s.frameCount, blockFrames);
        EXPECT_EQ(s.duration, MediaTime::make(blockFrames, rate));
        // A block is complete before it arrives.
        EXPECT_LE(s.ptsNs + blockNs, s.arrivalNs + 2'000'000) << "block " << i << " stamped in the future";
        EXPECT_GE(s.ptsNs, startedNs - maxBehindNs) << "block " << i;
        nearest = std::min(nearest, s.arrivalNs - (s.ptsNs + blockNs));
        if (i > 0) {
            // Continuous: each block starts where the previous one ended (to the nanosecond).
            EXPECT_NEAR(double(s.ptsNs - samples[i - 1].ptsNs), double(blockNs), 1.0) << "block " << i;
        }
    }
    EXPECT_LT(nearest, maxBehindNs) << "no block stamped close to its arrival";
}

TEST(Microphones, DeliversTwentyMillisecondBlocksOnOneContinuousClock)
{
    // The sine source hands over 2 s of sound at a time; the stamps still run on one clock.
    for (const int rate : {44100, 48000}) {
        MicrophoneCapture capture(QStringLiteral("sine"), rate);
        ASSERT_NE(capture.input, nullptr);
        EXPECT_EQ(capture.channels().size(), 2);
        const int64_t before = monotonicNs();
        capture.session.startRunning();
        EXPECT_LT(monotonicNs() - before, 500'000'000) << "opening the microphone took too long";
        TestSupport::waitFor([] { return false; }, 2500);
        capture.session.stopRunning();
        capture.recorder.queue.drain();
        const auto samples = capture.recorder.snapshot();
        ASSERT_GE(samples.size(), 90u) << rate;
        EXPECT_EQ(capture.output->droppedSampleCount(), 0u);
        expectContinuousBlocks(samples, rate, before, 2'300'000'000);
    }
}

TEST(Microphones, SmallFragmentsArriveEveryTwentyMilliseconds)
{
    // A source that keeps time like a sound card: blocks arrive one by one, stamped just behind.
    int exitCode = -1;
    const QString module = TestSupport::runProgram(QStringLiteral("pactl"),
                                                   {QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                                    QStringLiteral("source_name=quiet")},
                                                   &exitCode)
                               .trimmed();
    ASSERT_EQ(exitCode, 0);
    {
        MicrophoneCapture capture(QStringLiteral("quiet"), 48000);
        ASSERT_NE(capture.input, nullptr);
        const int64_t before = monotonicNs();
        capture.session.startRunning();
        TestSupport::waitFor([] { return false; }, 1000);
        capture.session.stopRunning();
        capture.recorder.queue.drain();
        const auto samples = capture.recorder.snapshot();
        ASSERT_GE(samples.size(), 40u);
        expectContinuousBlocks(samples, 48000, before, 100'000'000);
        // Arriving one by one, not in bursts (a busy machine may delay a few).
        std::vector<int64_t> gaps;
        for (size_t i = 1; i < samples.size(); ++i)
            gaps.push_back(samples[i].arrivalNs - samples[i - 1].arrivalNs);
        std::sort(gaps.begin(), gaps.end());
        EXPECT_GT(gaps[gaps.size() / 2], 10'000'000);
        EXPECT_LT(gaps[gaps.size() / 2], 30'000'000);
    }
    TestSupport::runProgram(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
}

TEST(Microphones, LevelFollowsTheSignalAndTheChannelVolume)
{
    MicrophoneCapture capture(QStringLiteral("sine"), 48000);
    ASSERT_NE(capture.input, nullptr);
    auto channels = capture.channels();
    ASSERT_EQ(channels.size(), 2);
    EXPECT_EQ(channels[0]->averagePowerLevel(), CaptureAudioChannel::kSilencePowerLevel); // before any block
    capture.session.startRunning();
    ASSERT_TRUE(TestSupport::waitFor([&] { return capture.recorder.count() >= 10; }, 3000));
    // A sine of peak A has an RMS of A / sqrt(2).
    const auto samples = capture.recorder.snapshot();
    const double peak = samples.back().peak;
    ASSERT_GT(peak, 0.01);
    const float fullLevel = float(20.0 * std::log10(peak / std::sqrt(2.0)));
    for (const auto& channel : channels)
        EXPECT_NEAR(channel->averagePowerLevel(), fullLevel, 0.5f);

    struct Case {
        float volume;
        float expectedLevel; // relative to the full level, or the silence level
        bool silent;
    } cases[] = {{0.5f, -6.02f, false}, {0.1f, -20.0f, false}, {0.0f, 0.0f, true}, {1.0f, 0.0f, false}};
    for (const auto& c : cases) {
        channels[0]->setVolume(c.volume);
        channels[1]->setVolume(c.volume);
        TestSupport::waitFor([] { return false; }, 150);
        capture.recorder.clear();
        ASSERT_TRUE(TestSupport::waitFor([&] { return capture.recorder.count() >= 3; }, 2000));
        for (const auto& channel : channels) {
            if (c.silent) {
                EXPECT_EQ(channel->averagePowerLevel(), CaptureAudioChannel::kSilencePowerLevel);
            } else {
                EXPECT_NEAR(channel->averagePowerLevel(), fullLevel + c.expectedLevel, 0.5f) << c.volume;
            }
        }
        const double delivered = capture.recorder.snapshot().back().peak;
        EXPECT_NEAR(delivered, peak * c.volume, 0.01) << "volume " << c.volume << " not applied to the samples";
    }
}

TEST(Microphones, VolumeIsClampedAndChannelsAreIndependent)
{
    CaptureAudioChannel channel;
    struct Case {
        float in, out;
    } cases[] = {{0.25f, 0.25f}, {-1.0f, 0.0f}, {3.0f, 1.0f}, {std::nanf(""), 0.0f}};
    for (const auto& c : cases) {
        channel.setVolume(c.in);
        EXPECT_EQ(channel.volume(), c.out) << c.in;
    }
    // Left at full scale, right at half: levels 20 log10(1 / sqrt 2) and 6 dB below, at volume 1 and 0.5.
    CaptureConnection connection(CaptureMediaType::Audio);
    connection.setAudioChannelCount(2);
    auto list = connection.audioChannels();
    list[1]->setVolume(0.5f);
    std::vector<float> data;
    for (int i = 0; i < 960; ++i) {
        const float v = float(std::sin(2 * M_PI * 440.0 * i / 48000.0));
        data.push_back(v);
        data.push_back(v);
    }
    connection.processAudio(data.data(), 960, 2);
    EXPECT_NEAR(list[0]->averagePowerLevel(), -3.01f, 0.05f);
    EXPECT_NEAR(list[1]->averagePowerLevel(), -9.03f, 0.05f);
    EXPECT_NEAR(data[2 * 12 + 1], data[2 * 12] * 0.5f, 1e-6f);
    // Growing the list keeps the channels (and their volumes) already there.
    connection.setAudioChannelCount(3);
    EXPECT_EQ(connection.audioChannels()[1], list[1]);
    EXPECT_EQ(connection.audioChannels()[1]->volume(), 0.5f);
    EXPECT_TRUE(CaptureConnection(CaptureMediaType::Video).audioChannels().isEmpty());
}

TEST(Microphones, ConnectionHasChannelsOnlyWithAnAudioInput)
{
    CaptureSession session;
    auto output = CaptureAudioDataOutput::create();
    auto* connection = output->connectionWithMediaType(CaptureMediaType::Audio);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(output->connectionWithMediaType(CaptureMediaType::Video), nullptr);
    session.addOutput(output);
    EXPECT_TRUE(connection->audioChannels().isEmpty());
    auto input = CaptureDeviceInput::deviceInputWithDevice(*CaptureDevice::deviceWithUniqueID(QStringLiteral("sine")));
    ASSERT_NE(input, nullptr);
    session.addInput(input);
    EXPECT_EQ(connection->audioChannels().size(), 2);
    session.removeInput(input);
    EXPECT_TRUE(connection->audioChannels().isEmpty());
}

QString loadSineSource(const QString& name)
{
    int exitCode = -1;
    const QString module = TestSupport::runProgram(QStringLiteral("pactl"),
                                                   {QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                                                    QStringLiteral("source_name=") + name, QStringLiteral("frequency=880")},
                                                   &exitCode)
                               .trimmed();
    return exitCode == 0 ? module : QString();
}

bool unloadModule(const QString& module)
{
    int exitCode = -1;
    TestSupport::runProgram(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module}, &exitCode);
    return exitCode == 0;
}

struct DisconnectionLog {
    QList<QVariantMap> seen;
    ZRNotificationCenter::Token token;
    DisconnectionLog()
    {
        token = ZRNotificationCenter::defaultCenter().addObserver(ZRCaptureDeviceWasDisconnectedNotification, nullptr,
                                                                  [this](const ZRNotification& n) { seen << n.userInfo; });
    }
    ~DisconnectionLog() { ZRNotificationCenter::defaultCenter().removeObserver(token); }
    bool has(const QString& uniqueID) const
    {
        return std::any_of(seen.begin(), seen.end(), [&](const QVariantMap& m) { return m.value(QStringLiteral("uniqueID")) == uniqueID; });
    }
};

TEST(Microphones, RemovedSourceInUseStopsWithARuntimeError)
{
    const QString module = loadSineSource(QStringLiteral("sine2"));
    ASSERT_FALSE(module.isEmpty());
    MicrophoneCapture capture(QStringLiteral("sine2"), 48000);
    ASSERT_NE(capture.input, nullptr);
    DisconnectionLog disconnections;
    QString errorText;
    auto& center = ZRNotificationCenter::defaultCenter();
    auto token = center.addObserver(ZRCaptureSessionRuntimeErrorNotification, &capture.session, [&](const ZRNotification& n) {
        errorText = n.userInfo.value(QStringLiteral("error")).toString();
    });
    capture.session.startRunning();
    ASSERT_TRUE(TestSupport::waitFor([&] { return capture.recorder.count() >= 3; }, 3000));
    ASSERT_TRUE(unloadModule(module));
    EXPECT_TRUE(TestSupport::waitFor([&] { return disconnections.has(QStringLiteral("sine2")) && !errorText.isEmpty(); }, 3000));
    EXPECT_EQ(disconnections.seen.size(), 1) << "one announcement per device";
    if (!disconnections.seen.isEmpty()) {
        EXPECT_EQ(disconnections.seen.first().value(QStringLiteral("mediaType")).toString(), QStringLiteral("audio"));
    }
    center.removeObserver(token);
    // Nothing flows any more, and a new start reports the missing source.
    capture.session.stopRunning();
    QString startError;
    token = center.addObserver(ZRCaptureSessionRuntimeErrorNotification, &capture.session,
                               [&](const ZRNotification& n) { startError = n.userInfo.value(QStringLiteral("error")).toString(); });
    capture.session.startRunning();
    EXPECT_TRUE(TestSupport::waitFor([&] { return !startError.isEmpty(); }, 2000));
    EXPECT_TRUE(startError.contains(QStringLiteral("sine2"))) << qPrintable(startError);
    center.removeObserver(token);
}

TEST(Microphones, RemovedSourceNobodyUsesIsAnnouncedToo)
{
    CaptureSession session; // a live session: device announcements are on
    const QString module = loadSineSource(QStringLiteral("sine3"));
    ASSERT_FALSE(module.isEmpty());
    ASSERT_TRUE(TestSupport::waitFor([] { return CaptureDevice::deviceWithUniqueID(QStringLiteral("sine3")).has_value(); }, 2000));
    TestSupport::waitFor([] { return false; }, 100); // the monitor learns of the new source
    DisconnectionLog disconnections;
    ASSERT_TRUE(unloadModule(module));
    EXPECT_TRUE(TestSupport::waitFor([&] { return disconnections.has(QStringLiteral("sine3")); }, 3000));
    // A monitor source going away is no microphone leaving.
    EXPECT_FALSE(disconnections.has(QStringLiteral("nullsink.monitor")));
}

// Feeds a clock chunk by chunk, as the stream's loop does (decisions that wait run on the
// clock's own timer), and records each 20 ms block's stamp and when it was fixed.
struct ClockRun {
    static constexpr int kRate = 48000;
    static constexpr int kBlock = 960;
    struct Block { int64_t stampNs; int64_t settledAtNs; };
    MicrophoneClock clock{kRate, kBlock};
    std::vector<Block> blocks;
    int64_t handed = 0;
    void settleAt(int64_t nowNs)
    {
        const int64_t settled = clock.settle(nowNs);
        for (; handed + kBlock <= settled; handed += kBlock)
            blocks.push_back({clock.stampOf(handed), nowNs});
    }
    void chunk(int64_t arrivalNs, int64_t frames)
    {
        for (int64_t next = clock.nextDecisionNs(); next >= 0 && next <= arrivalNs; next = clock.nextDecisionNs())
            settleAt(next);
        clock.addChunk(arrivalNs, frames);
        settleAt(arrivalNs);
    }
    void finish(int64_t nowNs)
    {
        for (int64_t next = clock.nextDecisionNs(); next >= 0 && next <= nowNs; next = clock.nextDecisionNs())
            settleAt(next);
        settleAt(nowNs);
    }
};

TEST(Microphones, ClockFollowsDeliveryNotLatencyReadings)
{
    constexpr int64_t ms = 1'000'000;
    constexpr int64_t blockNs = 20 * ms;
    // Truth: block k of the sound was captured at 1000 ms + 20 k ms (before a stall) and, after
    // sound that never came, `lostMs` later. Each source delivers it in its own way.
    struct Case {
        const char* name;
        int64_t lostMs;       // sound never delivered, after block 100
        int64_t backlogMs;    // nothing arrives for this long after block 100, then all at once
        int burstBlocks;      // blocks per delivery (100 = the sine source's 2 s)
        int64_t lagMs;        // delivery delay after the last block of a delivery was captured
        int64_t firstExtraMs; // the first delivery alone comes this much later
    } cases[] = {
        {"paced", 0, 0, 1, 3, 0},
        {"slow to open", 0, 0, 1, 3, 400},
        {"large blocks", 0, 0, 100, 2, 0},
        {"stall of 1 s", 1000, 0, 1, 3, 0},
        {"stall of 2.5 s", 2500, 0, 1, 3, 0},
        {"stall of 4 s", 4000, 0, 1, 3, 0},
        {"large blocks after a stall", 2500, 0, 100, 2, 0},
        {"busy server: a backlog, nothing lost", 0, 2000, 1, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockRun run;
        auto truth = [&](int k) { return 1000 * ms + k * blockNs + (k >= 100 ? c.lostMs * ms : 0); };
        int64_t previous = 0;
        for (int k = 0; k < 300; k += c.burstBlocks) {
            const int last = k + c.burstBlocks - 1;
            int64_t arrival = truth(last) + blockNs + c.lagMs * ms + (k == 0 ? c.firstExtraMs * ms : 0);
            if (k <= 100 && last >= 100)
                arrival = std::max(arrival, truth(100) + c.backlogMs * ms);
            if (k > 100 && c.backlogMs)
                arrival = std::max(arrival, truth(100) + c.backlogMs * ms + (k - 100) * 10'000);
            previous = std::max(previous, arrival); // what is held up comes out together
            run.chunk(previous, int64_t(c.burstBlocks) * ClockRun::kBlock);
        }
        run.finish(20'000 * ms);
        ASSERT_EQ(run.blocks.size(), 300u);
        EXPECT_EQ(run.clock.restartCount(), c.lostMs ? 1 : 0);
        double worst = 0;
        for (int k = 0; k < 300; ++k) {
            // Never stamped after it could have been delivered; never far from the truth.
            EXPECT_LE(run.blocks[k].stampNs, run.blocks[k].settledAtNs) << "block " << k;
            worst = std::max(worst, std::abs(double(run.blocks[k].stampNs - truth(k))) / ms);
            if (k > 0 && k != 100) {
                EXPECT_EQ(run.blocks[k].stampNs - run.blocks[k - 1].stampNs, blockNs) << "one continuous clock at block " << k;
            }
        }
        EXPECT_LT(worst, 10.0) << "ms off the capture time";
        // Held only briefly: after the start and while a late delivery is judged.
        EXPECT_LE(run.blocks.back().settledAtNs - (truth(299) + blockNs), 400 * ms);
    }
}

TEST(Microphones, ClockThatRunsLateMovesBackForSoundNotYetHandedOn)
{
    constexpr int64_t ms = 1'000'000;
    ClockRun run;
    // The first deliveries all come 30 ms late; later ones show the sound is fresher.
    for (int k = 0; k < 40; ++k)
        run.chunk(1000 * ms + (k + 1) * 20 * ms + (k < 15 ? 30 : 1) * ms, ClockRun::kBlock);
    run.finish(5000 * ms);
    ASSERT_EQ(run.blocks.size(), 40u);
    EXPECT_NEAR(double(run.blocks[0].stampNs - 1000 * ms) / ms, 30, 1);
    EXPECT_NEAR(double(run.blocks[39].stampNs - (1000 * ms + 39 * 20 * ms)) / ms, 1, 1);
}

} // namespace
