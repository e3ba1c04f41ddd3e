// `zarkon record`: one recording through the recording controller and capture engine that
// the control panel uses, until --seconds pass or Ctrl-C / SIGTERM / SIGHUP; prints the file's
// path. Unfinished recordings a dead recorder left behind are finished first, one line each.
#include "CaptureCommandOptions.h"
#include "CommandRegistry.h"

#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRRecordingRecovery.h"
#include "Common/ZRRecordTypes.h"
#include "Common/ZRSettings.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Foundation/MainQueue.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

const QString kCommand = QStringLiteral("record");

struct RecordOptions {
    CaptureCommandOptions::CaptureTarget target;
    QString directory;
    std::optional<double> fps;
    std::optional<qint64> bitrate;
    std::optional<double> sampleRate;
    bool screen = true;
    bool microphone = true;
    QString microphoneId;
    QString webcamId;
    bool captureCursor = true;
    bool captureClicks = true;
    std::optional<double> seconds;
    std::vector<std::pair<double, double>> pauses; // [pause, resume) in seconds since the start
};

int fail(const QString& message)
{
    CommandRegistry::printError(kCommand, message);
    return 1;
}

// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) reach the event loop through a pipe.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

bool installSignalPipe()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    return true;
}

std::optional<double> parsePositive(const QString& text, const QString& option, double maximum, QString* error)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0 || value > maximum) {
        *error = QStringLiteral("--%1 wants a number above 0 and at most %2, not '%3'").arg(option).arg(maximum).arg(text);
        return std::nullopt;
    }
    return value;
}

// The microphone: --mic, else the stored one when it is there, else the default source.
bool chooseMicrophone(const QString& requested, QString* id, QString* error)
{
    if (!requested.isEmpty()) {
        const auto device = CaptureDevice::deviceWithUniqueID(requested);
        if (!device || device->mediaType() != CaptureMediaType::Audio) {
            *error = QStringLiteral("no microphone with id '%1' (see 'zarkon devices')").arg(requested);
            return false;
        }
        *id = requested;
        return true;
    }
    const QString stored = ZRSettings::sharedSettings()->audioDeviceId().value_or(QString());
    if (!stored.isEmpty()) {
        const auto device = CaptureDevice::deviceWithUniqueID(stored);
        if (device && device->mediaType() == CaptureMediaType::Audio) {
            *id = stored;
            return true;
        }
    }
    const auto fallback = CaptureDevice::defaultDeviceWithMediaType(CaptureMediaType::Audio);
    if (!fallback) {
        *error = QStringLiteral("no microphone found (use --no-mic to record without sound)");
        return false;
    }
    *id = fallback->uniqueID();
    return true;
}

int parseOptions(const QStringList& arguments, RecordOptions* options)
{
    QCommandLineParser parser;
    const QCommandLineOption display("display", "Display to record (see 'zarkon displays'); default: the main display.", "ID");
    const QCommandLineOption region("region", "Record only this region, in pixels from the display's top-left corner.", "X,Y,W,H");
    const QCommandLineOption fps("fps", "Frames per second (default: the stored setting, 30).", "N");
    const QCommandLineOption bitrate("bitrate", "Average video bit rate in kbit/s (default: the stored setting, 8000).", "KBPS");
    const QCommandLineOption sampleRate("sample-rate", "Audio sample rate in Hz (default: the stored setting, 44100).", "HZ");
    const QCommandLineOption mic("mic", "Microphone to record (see 'zarkon devices'); default: the stored one, else the default source.", "SOURCE_ID");
    const QCommandLineOption noMic("no-mic", "Record without sound.");
    const QCommandLineOption noScreen("no-screen", "Do not record the screen: the camera with --webcam, else the microphone alone (.m4a).");
    const QCommandLineOption webcam("webcam", "Record this camera (with --no-screen).", "DEVICE_ID");
    const QCommandLineOption noCursor("no-cursor", "Leave the mouse pointer out of the picture.");
    const QCommandLineOption noClicks("no-clicks", "Do not mark mouse clicks.");
    const QCommandLineOption seconds("seconds", "Stop after this many seconds (default: at Ctrl-C or SIGTERM).", "N");
    const QCommandLineOption pauseAt("pause-at", "Pause this many seconds after the start (repeatable, with --resume-at).", "S");
    const QCommandLineOption resumeAt("resume-at", "Resume this many seconds after the start; a last --pause-at without one stays paused to the end.", "S");
    const QCommandLineOption output("output", "Directory for the file (default: the stored export directory, else the videos folder).", "DIR");
    const QCommandLineOption verbose("verbose", "Show the engine's log lines on standard error.");
    for (const auto* option : {&display, &region, &fps, &bitrate, &sampleRate, &mic, &noMic, &noScreen, &webcam, &noCursor,
                               &noClicks, &seconds, &pauseAt, &resumeAt, &output, &verbose})
        parser.addOption(*option);
    const int parsed = CommandRegistry::parse(
        parser, kCommand,
        QStringLiteral("Record the screen (or a region of it) with the microphone into an MP4 file, the microphone alone "
                       "into an M4A file, or a camera. Prints the finished file's path."),
        arguments);
    if (parsed >= 0)
        return parsed;

    QString error;
    auto usage = [&](const QString& message) {
        CommandRegistry::printError(kCommand, message + QStringLiteral(" (see 'zarkon record --help')"));
        return 2;
    };
    if (parser.isSet(mic) && parser.isSet(noMic))
        return usage(QStringLiteral("--mic and --no-mic exclude each other"));
    options->screen = !parser.isSet(noScreen);
    options->microphone = !parser.isSet(noMic);
    options->webcamId = parser.value(webcam);
    if (!options->webcamId.isEmpty() && options->screen)
        return usage(QStringLiteral("--webcam records the camera on its own: add --no-screen"));
    if (!options->screen && !options->microphone && options->webcamId.isEmpty())
        return usage(QStringLiteral("nothing to record: --no-screen and --no-mic without --webcam"));
    if (!options->screen && (parser.isSet(region) || parser.isSet(display)))
        return usage(QStringLiteral("--region and --display need the screen (no --no-screen)"));
    if (parser.isSet(fps) && !(options->fps = parsePositive(parser.value(fps), "fps", 60, &error)))
        return usage(error);
    if (parser.isSet(bitrate)) {
        const auto value = parsePositive(parser.value(bitrate), "bitrate", 100000, &error);
        if (!value || *value != std::floor(*value))
            return usage(error.isEmpty() ? QStringLiteral("--bitrate wants whole kbit/s") : error);
        options->bitrate = static_cast<qint64>(*value);
    }
    if (parser.isSet(sampleRate)) {
        const QList<int> rates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
        bool ok = false;
        const int value = parser.value(sampleRate).toInt(&ok);
        if (!ok || !rates.contains(value))
            return usage(QStringLiteral("--sample-rate must be one of 8000, 11025, 12000, 16000, 22050, 24000, 32000, "
                                        "44100, 48000, 64000, 88200, 96000, not '%1'").arg(parser.value(sampleRate)));
        options->sampleRate = value;
    }
    if (parser.isSet(seconds) && !(options->seconds = parsePositive(parser.value(seconds), "seconds", 86400 * 7, &error)))
        return usage(error);
    // A last --pause-at without its --resume-at stays paused until the stop.
    const QStringList pauses = parser.values(pauseAt), resumes = parser.values(resumeAt);
    if (resumes.size() != pauses.size() && resumes.size() + 1 != pauses.size())
        return usage(QStringLiteral("every --pause-at but the last needs its --resume-at"));
    const double never = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < pauses.size(); ++i) {
        const auto p = parsePositive(pauses[i], "pause-at", 86400 * 7, &error);
        const auto r = !p ? std::nullopt : i < resumes.size() ? parsePositive(resumes[i], "resume-at", 86400 * 7, &error)
                                                              : std::optional<double>(never);
        if (!p || !r)
            return usage(error);
        options->pauses.emplace_back(*p, *r);
    }
    std::sort(options->pauses.begin(), options->pauses.end());
    for (size_t i = 0; i < options->pauses.size(); ++i) {
        const auto [p, r] = options->pauses[i];
        if (r <= p || (i > 0 && p <= options->pauses[i - 1].second))
            return usage(QStringLiteral("pauses must not overlap and each must resume after it pauses"));
        if (options->seconds && p >= *options->seconds)
            return usage(QStringLiteral("every pause must begin before --seconds"));
    }
    options->captureCursor = !parser.isSet(noCursor);
    options->captureClicks = !parser.isSet(noClicks);

    CaptureCommandOptions::routeEngineLog(parser.isSet(verbose));
    if (!CaptureCommandOptions::checkDisplay(&error))
        return fail(error);
    if (options->screen && !CaptureCommandOptions::resolveCaptureTarget(parser.value(display), parser.value(region), &options->target, &error))
        return fail(error);
    if (options->microphone && !chooseMicrophone(parser.value(mic), &options->microphoneId, &error))
        return fail(error);
    if (!options->webcamId.isEmpty()) {
        const auto camera = CaptureDevice::deviceWithUniqueID(options->webcamId);
        if (!camera || camera->mediaType() != CaptureMediaType::Video)
            return fail(QStringLiteral("no camera with id '%1' (see 'zarkon devices')").arg(options->webcamId));
    }
    if (!CaptureCommandOptions::resolveOutputDirectory(parser.value(output), &options->directory, &error))
        return fail(error);
    return -1;
}

// One recording on the shared recording controller.
class RecordRun {
public:
    explicit RecordRun(const RecordOptions& options) : m_options(options), m_controller(ZRRecordController::sharedRecordController()) {}

    int run()
    {
        configure();
        QObject::connect(m_controller, &ZRRecordController::recordingFailed, m_controller, [this](const QString& reason) {
            if (m_error.isEmpty())
                m_error = reason;
        });
        m_controller->startRecord([this](bool success) { success ? started() : void(); }, false);

        QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&signalNotifier, &QSocketNotifier::activated, &signalNotifier, [this] {
            char buffer[16];
            while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            stop();
        });
        QTimer progress;
        if (::isatty(STDERR_FILENO)) {
            QObject::connect(&progress, &QTimer::timeout, &progress, [this] { printProgress(); });
            progress.start(1000);
        }
        // Until the file is finished, or a failure has ended the recording.
        runMainLoopUntil([this] { return m_finished || (!m_error.isEmpty() && m_controller->recordingState() == ZRRecordingStateStopped); },
                         std::numeric_limits<int>::max());
        if (::isatty(STDERR_FILENO))
            std::fputs("\r\033[K", stderr);
        if (!m_error.isEmpty())
            return fail(QStringLiteral("recording failed: %1").arg(m_error));
        if (!m_success || !m_location)
            return fail(QStringLiteral("the recording produced no file"));
        std::printf("%s\n", qPrintable(*m_location));
        std::fflush(stdout);
        const QString notEntered = ZRMediaDatabase::sharedDB()->lastAddError();
        if (!notEntered.isEmpty())
            CommandRegistry::printError(kCommand, QStringLiteral("saved %1, but not added to the library: %2").arg(*m_location, notEntered));
        return 0;
    }

private:
    void configure()
    {
        ZRRecordController* c = m_controller;
        c->setExportDirectory(m_options.directory);
        if (m_options.fps)
            c->setVideoFrameRate(*m_options.fps);
        if (m_options.bitrate)
            c->setVideoBitrate(*m_options.bitrate);
        if (m_options.sampleRate)
            c->setAudioSampleRate(*m_options.sampleRate);
        c->setCaptureCursor(m_options.captureCursor);
        c->setCaptureMouseClick(m_options.captureClicks);
        if (m_options.microphone)
            c->setAudioDeviceId(m_options.microphoneId);
        if (!m_options.webcamId.isEmpty())
            c->setWebcamDeviceId(m_options.webcamId);
        if (m_options.screen) {
            c->setDisplayId(m_options.target.displayId);
            c->setCaptureRegion(m_options.target.displayId, m_options.target.captureRect.value_or(QRectF()));
        }
        qint64 source = 0;
        if (m_options.screen)
            source |= ZRRecordingSourceScreen;
        if (m_options.microphone)
            source |= ZRRecordingSourceAudio;
        if (!m_options.webcamId.isEmpty())
            source |= ZRRecordingSourceWebcam;
        c->setRecordingSource(source);
    }

    void started()
    {
        m_clock.start();
        for (const auto& [pauseAt, resumeAt] : m_options.pauses) {
            QTimer::singleShot(std::chrono::milliseconds(std::llround(pauseAt * 1000)), Qt::PreciseTimer, m_controller, [this] {
                if (!m_stopping && m_controller->recordingState() == ZRRecordingStateRecording)
                    m_controller->pauseOrResumeRecording();
            });
            if (std::isinf(resumeAt))
                continue;
            QTimer::singleShot(std::chrono::milliseconds(std::llround(resumeAt * 1000)), Qt::PreciseTimer, m_controller, [this] {
                if (!m_stopping && m_controller->recordingState() == ZRRecordingStatePaused)
                    m_controller->pauseOrResumeRecording();
            });
        }
        if (m_options.seconds)
            QTimer::singleShot(std::chrono::milliseconds(std::llround(*m_options.seconds * 1000)), Qt::PreciseTimer, m_controller, [this] { stop(); });
    }

    void stop()
    {
        if (m_stopping)
            return;
        m_stopping = true;
        if (m_controller->recordingState() == ZRRecordingStateStopped) {
            // Interrupted before the recording ran: nothing to finish.
            if (m_error.isEmpty())
                m_error = QStringLiteral("interrupted before the recording started");
            return;
        }
        m_controller->stopRecording([this](bool success, const std::optional<QString>& location) {
            m_success = success;
            m_location = location;
            m_finished = true;
        });
    }

    void printProgress()
    {
        if (m_stopping || !m_clock.isValid())
            return;
        const qint64 elapsed = m_controller->recordingDuration();
        const bool paused = m_controller->recordingState() == ZRRecordingStatePaused;
        QString line = QStringLiteral("\r\033[Krecording %1:%2:%3%4")
                           .arg(elapsed / 3600, 2, 10, QLatin1Char('0'))
                           .arg(elapsed / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(elapsed % 60, 2, 10, QLatin1Char('0'))
                           .arg(paused ? QStringLiteral("  paused") : QString());
        if (m_options.microphone)
            line += QStringLiteral("  level %1 dB").arg(m_controller->audioLevel(), 0, 'f', 0);
        std::fputs(qPrintable(line), stderr);
        std::fflush(stderr);
    }

    const RecordOptions& m_options;
    ZRRecordController* m_controller;
    QElapsedTimer m_clock;
    bool m_stopping = false;
    bool m_finished = false;
    bool m_success = false;
    std::optional<QString> m_location;
    QString m_error;
};

int runRecord(const QStringList& arguments)
{
    RecordOptions options;
    const int parsed = parseOptions(arguments, &options);
    if (parsed >= 0)
        return parsed;
    if (!installSignalPipe())
        return fail(QStringLiteral("cannot watch for Ctrl-C"));
    // The folder becomes one of the library's output folders, where a later start looks for
    // recordings that a crash cut off; what an earlier one left there is finished now.
    ZRMediaDatabase::sharedDB()->addExportPath(options.directory);
    for (const QString& line : ZRRecordingRecovery::run({options.directory}))
        CommandRegistry::printError(kCommand, line);
    RecordRun run(options);
    return run.run();
}

} // namespace

ZR_COMMAND("record", "record the screen, the microphone or a camera into a file", runRecord);
