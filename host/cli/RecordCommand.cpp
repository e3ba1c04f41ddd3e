// `zarkon record`: one recording through the recording controller and capture engine that
// the control panel uses, until --seconds pass or Ctrl-C / SIGTERM / SIGHUP; prints the file's
// path. Unfinished recordings a dead recorder left behind are finished first, one line each.
#include "CaptureCommandOptions.h"
#include "CommandRegistry.h"
#include "RegionPicker.h"
#include "OutputPath.h"
#include "ProgressLine.h"
#include "StopSignals.h"

#include "Common/ZRAVRecordController.h"
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRRecordService/ScreenRecordService.h"
#include "Common/ZRRecordingRecovery.h"
#include "Common/ZRRecordTypes.h"
#include "Common/ZRSettings.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Foundation/OutputFile.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unistd.h>

namespace {

const QString kCommand = QStringLiteral("record");

// What parseOptions() hands to RecordRun. An empty optional means the option was not given, and
// configure() then leaves the controller's own value alone.
struct RecordOptions {
    CaptureCommandOptions::CaptureTarget target;
    OutputPath::Resolved output;
    std::optional<double> fps;
    // In kbit/s, as given on the command line.
    std::optional<qint64> bitrate;
    std::optional<double> sampleRate;
    bool screen = true;
    bool microphone = true;
    // Holds the id of the microphone really chosen once parsing has succeeded, also when --mic was
    // not given; empty with --no-mic.
    QString microphoneId;
    QString webcamId;
    bool captureCursor = true;
    bool captureClicks = true;
    std::optional<double> seconds;
    std::vector<std::pair<double, double>> pauses; // [pause, resume) in seconds since the start
};

// Returns the exit code for failures other than wrong usage, so that a caller can report and leave
// in one statement.
int fail(const QString& message)
{
    CommandRegistry::printError(kCommand, message);
    return 1;
}

// Accepts numbers above 0 and up to and including `maximum`. On failure the result is empty and
// *error names the option and the text that was given.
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
    // Without a sound server every microphone is missing; say why.
    const QString serverProblem = CaptureDevice::soundServerProblem();
    if (!serverProblem.isEmpty()) {
        *error = QStringLiteral("no sound server: %1 (use --no-mic to record without sound)").arg(serverProblem);
        return false;
    }
    if (!requested.isEmpty()) {
        const auto device = CaptureDevice::deviceWithUniqueID(requested);
        // Device ids cover cameras too, so a found device still has to be an audio one.
        if (!device || device->mediaType() != CaptureMediaType::Audio) {
            *error = QStringLiteral("no microphone with id '%1' (see 'zarkon devices')").arg(requested);
            return false;
        }
        *id = requested;
        return true;
    }
    // A stored microphone that is unplugged falls through to the default source without a message,
    // whereas a missing --mic is an error: only the latter was asked for in this run.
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

// Returns -1 to go on, otherwise the exit code. Checks of the options themselves come first and
// give 2; then come the display, the microphone, the camera and the output path. The path may
// create a folder, so it follows the device checks: a missing microphone leaves no new folder
// behind.
int parseOptions(const QStringList& arguments, RecordOptions* options)
{
    QCommandLineParser parser;
    const QCommandLineOption display("display", "Display to record (see 'zarkon displays'); default: the main display.", "ID");
    const QCommandLineOption region("region", "Record only this region, in whole pixels from the display's top-left corner; at least 16x16 and inside the display.", "X,Y,W,H");
    const QCommandLineOption select("select", "Choose the region first with the pointer, as 'zarkon select' does; Escape cancels (exit 1).");
    const QCommandLineOption fps("fps", "Frames per second, 1 to 60; fractions such as 29.97 or 59.94 are recorded as given (default: the stored setting, 30).", "N");
    const QCommandLineOption bitrate("bitrate", "Average video bit rate in whole kbit/s, 1 to 100000 (default: the stored setting, 8000).", "KBPS");
    const QCommandLineOption sampleRate("sample-rate", "Audio sample rate in Hz: 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200 or 96000 (default: the stored setting, 44100).", "HZ");
    const QCommandLineOption mic("mic", "Microphone to record (see 'zarkon devices'); default: the stored one, else the sound server's default source.", "SOURCE_ID");
    const QCommandLineOption noMic("no-mic", "Record without sound.");
    const QCommandLineOption noScreen("no-screen", "Do not record the screen: the camera with --webcam, else the microphone alone (.m4a); needs no X display.");
    const QCommandLineOption webcam("webcam", "Record this camera (with --no-screen).", "DEVICE_ID");
    const QCommandLineOption noCursor("no-cursor", "Leave the mouse pointer out of the picture.");
    const QCommandLineOption noClicks("no-clicks", "Do not mark mouse clicks.");
    const QCommandLineOption seconds("seconds", "Stop after this many seconds, above 0 and at most 604800 (default: at Ctrl-C or SIGTERM).", "N");
    const QCommandLineOption pauseAt("pause-at", "Pause this many seconds after the start (repeatable, with --resume-at).", "S");
    const QCommandLineOption resumeAt("resume-at", "Resume this many seconds after the start; a last --pause-at without one stays paused to the end.", "S");
    const QCommandLineOption output("output", "Where the file goes: an existing directory or a path ending in '/' gets the dated name inside; any other path is the file itself (.mp4, or .m4a for sound alone), in an existing directory (default: the stored export directory, else the videos folder).", "PATH");
    const QCommandLineOption verbose("verbose", "Also show the engine's log lines on standard error.");
    // A new option has to be added to this list as well, or the parser treats it as unknown.
    for (const auto* option : {&display, &region, &select, &fps, &bitrate, &sampleRate, &mic, &noMic, &noScreen, &webcam, &noCursor,
                               &noClicks, &seconds, &pauseAt, &resumeAt, &output, &verbose})
        parser.addOption(*option);
    const QString epilogue =
        QStringLiteral("Files:\n"
                       "  A file is named after the local date and time its recording started,\n"
                       "  \"yyyy-MM-dd HH.mm.ss\" with .mp4 (video, H.264 and AAC) or .m4a (sound\n"
                       "  alone), e.g. \"2024-03-05 14.07.09.mp4\"; a second file started within the\n"
                       "  same second gets \" (2)\". The finished file's path is printed on standard\n"
                       "  output, and the file is added to the library ('zarkon library').\n"
                       "\n"
                       "While recording:\n"
                       "  On a terminal a status line shows the time, the sound level, the size\n"
                       "  written and the frames dropped. Ctrl-C or SIGTERM stops and finishes the\n"
                       "  file; frames the machine could not record are reported at the end as\n"
                       "  \"N frames dropped (x %)\". A third Ctrl-C within two seconds of the second\n"
                       "  aborts without finishing the file.\n"
                       "\n")
        + CommandRegistry::exitStatusHelp(true) + QStringLiteral("\n") + CommandRegistry::logFileHelp()
        + QStringLiteral("\n"
                         "Examples:\n"
                         "  zarkon record --seconds 10\n"
                         "      ten seconds of the main display with the microphone, into the videos folder\n"
                         "  zarkon record --region 0,0,1280,720 --fps 59.94 --no-mic --output clip.mp4\n"
                         "      the top-left 1280x720 pixels at 59.94 frames/s, without sound, into clip.mp4\n"
                         "  zarkon record --no-screen --mic sine --output ~/Music/\n"
                         "      the microphone 'sine' alone until Ctrl-C, a dated .m4a file in ~/Music\n");
    const int parsed = CommandRegistry::parse(
        parser, kCommand,
        QStringLiteral("Record the screen (or a region of it) with the microphone into an MP4 file, the microphone alone "
                       "into an M4A file, or a camera. Prints the finished file's path."),
        arguments, epilogue);
    if (parsed >= 0)
        return parsed;

    QString error;
    // Adds the pointer to the help and returns 2, the counterpart of fail() for wrong usage.
    auto usage = [&](const QString& message) {
        CommandRegistry::printError(kCommand, message + QStringLiteral(" (see 'zarkon record --help')"));
        return 2;
    };
    if (parser.isSet(mic) && parser.isSet(noMic))
        return usage(QStringLiteral("--mic and --no-mic exclude each other"));
    // Screen and microphone are on unless switched off, and the camera is on when it has an id.
    // The checks below rule out a camera together with the screen, and a run with no source at
    // all.
    options->screen = !parser.isSet(noScreen);
    options->microphone = !parser.isSet(noMic);
    options->webcamId = parser.value(webcam);
    if (!options->webcamId.isEmpty() && options->screen)
        return usage(QStringLiteral("--webcam records the camera on its own: add --no-screen"));
    if (!options->screen && !options->microphone && options->webcamId.isEmpty())
        return usage(QStringLiteral("nothing to record: --no-screen and --no-mic without --webcam"));
    if (!options->screen && (parser.isSet(region) || parser.isSet(display) || parser.isSet(select)))
        return usage(QStringLiteral("--region, --select and --display need the screen (no --no-screen)"));
    if (parser.isSet(region) && parser.isSet(select))
        return usage(QStringLiteral("--region and --select exclude each other"));
    if (parser.isSet(fps)) {
        // Below one frame a second the encoder has no whole key-frame interval; above 60 the
        // grab schedule and the H.264 level do not follow.
        bool ok = false;
        const double value = parser.value(fps).toDouble(&ok);
        if (!ok || !std::isfinite(value) || value < 1 || value > 60)
            return usage(QStringLiteral("--fps wants frames per second from 1 to 60 (fractions such as 29.97 allowed), not '%1'")
                             .arg(parser.value(fps)));
        options->fps = value;
    }
    if (parser.isSet(bitrate)) {
        const auto value = parsePositive(parser.value(bitrate), "bitrate", 100000, &error);
        // Two failures share this test. When parsePositive() refused the text, it has filled
        // `error`; a fraction such as 8000.5 passes there and leaves `error` empty, which selects
        // the other message.
        if (!value || *value != std::floor(*value))
            return usage(error.isEmpty() ? QStringLiteral("--bitrate wants whole kbit/s") : error);
        options->bitrate = static_cast<qint64>(*value);
    }
    if (parser.isSet(sampleRate)) {
        const QList<int> rates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
        bool ok = false;
        // toInt() takes whole numbers only, so "44100.0" is refused like any rate outside the
        // list.
        const int value = parser.value(sampleRate).toInt(&ok);
        if (!ok || !rates.contains(value))
            return usage(QStringLiteral("--sample-rate must be one of 8000, 11025, 12000, 16000, 22050, 24000, 32000, "
                                        "44100, 48000, 64000, 88200, 96000, not '%1'").arg(parser.value(sampleRate)));
        options->sampleRate = value;
    }
    // The assignment inside the condition stores the value and tests it at once; it runs only when
    // --seconds is given, so the optional otherwise stays empty.
    if (parser.isSet(seconds) && !(options->seconds = parsePositive(parser.value(seconds), "seconds", 86400 * 7, &error)))
        return usage(error);
    // A last --pause-at without its --resume-at stays paused until the stop.
    const QStringList pauses = parser.values(pauseAt), resumes = parser.values(resumeAt);
    // Equal counts or exactly one resume fewer are allowed: two pauses go with one or two resumes.
    // A resume without any pause is refused here too.
    if (resumes.size() != pauses.size() && resumes.size() + 1 != pauses.size())
        return usage(QStringLiteral("every --pause-at but the last needs its --resume-at"));
    const double never = std::numeric_limits<double>::infinity();
    // Pairs are formed by the order on the command line, the first pause with the first resume. A
    // pause without a partner gets infinity as its end.
    for (qsizetype i = 0; i < pauses.size(); ++i) {
        const auto p = parsePositive(pauses[i], "pause-at", 86400 * 7, &error);
        const auto r = !p ? std::nullopt : i < resumes.size() ? parsePositive(resumes[i], "resume-at", 86400 * 7, &error)
                                                              : std::optional<double>(never);
        if (!p || !r)
            return usage(error);
        options->pauses.emplace_back(*p, *r);
    }
    // Sorting whole pairs by their start lets them be given in any order: 20 to 25 followed by 3
    // to 6 becomes 3 to 6, then 20 to 25. After that, comparing neighbours is enough to find an
    // overlap.
    std::sort(options->pauses.begin(), options->pauses.end());
    for (size_t i = 0; i < options->pauses.size(); ++i) {
        const auto [p, r] = options->pauses[i];
        // Touching pauses are refused as well: 3 to 6 and 6 to 9 would resume and pause at the
        // same moment. A pause that ends at infinity fails this test against any later one, so it
        // has to be the last in time.
        if (r <= p || (i > 0 && p <= options->pauses[i - 1].second))
            return usage(QStringLiteral("pauses must not overlap and each must resume after it pauses"));
        // Only the start of a pause must lie before the end. With --seconds 10, a pause from 8 to
        // 12 is accepted and the stop comes while it is still paused.
        if (options->seconds && p >= *options->seconds)
            return usage(QStringLiteral("every pause must begin before --seconds"));
    }
    options->captureCursor = !parser.isSet(noCursor);
    options->captureClicks = !parser.isSet(noClicks);

    // Set ahead of the display, device and path checks so that anything they log already follows
    // --verbose.
    zr::setLogEcho(parser.isSet(verbose));
    // The microphone alone (or a camera) needs no X display.
    if (options->screen && !CaptureCommandOptions::checkDisplay(&error))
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
    // A camera counts as a picture even without the screen, so sound alone is the single case that
    // gets .m4a.
    const OutputPath::Kind kind = options->screen || !options->webcamId.isEmpty() ? OutputPath::Kind::Video
                                                                                 : OutputPath::Kind::Audio;
    // resolve() returns 2 for a value that does not fit the kind, which gets the pointer to the
    // help; its other failures are reported plainly with 1.
    if (const int code = OutputPath::resolve(parser.value(output), kind, &options->output, &error))
        return code == 2 ? usage(error) : fail(error);
    // Last, so that a person does not pick a region only to hear that the options were wrong.
    if (parser.isSet(select)) {
        RegionPicker::Choice choice;
        // The display is passed on only when --display was given; otherwise the picker gets no
        // display, although the target already holds a resolved one.
        const auto outcome = RegionPicker::pick(parser.isSet(display) ? std::optional<quint32>(options->target.displayId)
                                                                      : std::nullopt,
                                                &choice, &error);
        // resolve() may have made the output folder by now, so every way out from here has to take
        // it back. This covers cancelling and failing; the size check below does it for itself.
        if (outcome != RegionPicker::Outcome::Chosen)
            OutputPath::removeMadeDirectory(options->output);
        if (outcome == RegionPicker::Outcome::Cancelled)
            return fail(QStringLiteral("cancelled"));
        if (outcome == RegionPicker::Outcome::Failed)
            return fail(error);
        // The picker can return a smaller region than a recording accepts, so its size is checked
        // here in pixels.
        if (choice.pixels.width() < 16 || choice.pixels.height() < 16) {
            OutputPath::removeMadeDirectory(options->output);
            return fail(QStringLiteral("the chosen region is %1x%2 pixels; a recording needs at least 16x16")
                            .arg(choice.pixels.width())
                            .arg(choice.pixels.height()));
        }
        // Replaces the target resolved earlier, the display as well as the region.
        options->target = choice.target;
        std::fprintf(stderr, "recording %s\n", qPrintable(RegionPicker::describe(choice)));
    }
    return -1;
}

// One recording on the shared recording controller.
class RecordRun {
public:
    // Keeps a reference to the options and works on the shared controller, so the options must
    // outlive this object.
    explicit RecordRun(const RecordOptions& options) : m_options(options), m_controller(ZRRecordController::sharedRecordController()) {}

    // Configures the controller, starts it and turns the main loop until the recording has ended,
    // then reports. The callbacks do not return results; they set m_error, m_success, m_location
    // and m_finished, which the loop condition and the lines after it read.
    int run()
    {
        configure();
        // Only the first reason is kept, as later failures may just follow from it.
        QObject::connect(m_controller, &ZRRecordController::recordingFailed, m_controller, [this](const QString& reason) {
            if (m_error.isEmpty())
                m_error = reason;
        });
        StopSignals stopSignals;
        // The handlers stand in the order of the signals: the first one stops, the second tells
        // that the file is still being finished, and the third aborts. They are in place before
        // the start, so a Ctrl-C during the start is handled as well.
        if (!stopSignals.install({[this] { stop(); }, [this] { stillFinishing(); }, [this] { abort(); }}))
            return fail(QStringLiteral("cannot watch for Ctrl-C"));
        // A false result does nothing here. A failed start is noticed through m_error, which the
        // loop below tests together with the stopped state.
        m_controller->startRecord([this](bool success) { success ? started() : void(); }, false);

        QTimer progress;
        // When standard error is not a terminal there is nothing to redraw, so the timer is not
        // even started.
        if (m_progress.enabled()) {
            QObject::connect(&progress, &QTimer::timeout, &progress, [this] { showProgress(); });
            progress.start(500);
        }
        // Until the file is finished, or a failure has ended the recording.
        runMainLoopUntil([this] { return m_finished || (!m_error.isEmpty() && m_controller->recordingState() == ZRRecordingStateStopped); },
                         std::numeric_limits<int>::max());
        // The line is cleared before anything else is printed, or the messages below would be
        // appended to the status text.
        progress.stop();
        m_progress.clear();
        // An error wins over a finished file: if a reason was recorded, the exit code is 1 even
        // when the stop reported success.
        if (!m_error.isEmpty())
            return fail(QStringLiteral("recording failed: %1").arg(m_error));
        if (!m_success || !m_location)
            return fail(QStringLiteral("the recording produced no file"));
        // The count goes to standard error. Standard output gets just the path, so a script can
        // capture it.
        reportDroppedFrames();
        std::printf("%s\n", qPrintable(*m_location));
        std::fflush(stdout);
        // The recording itself is saved at this point, so a failed library entry is reported but
        // the exit code stays 0.
        const QString notEntered = ZRMediaDatabase::sharedDB()->lastAddError();
        if (!notEntered.isEmpty())
            CommandRegistry::printError(kCommand, QStringLiteral("saved %1, but not added to the library: %2").arg(*m_location, notEntered));
        return 0;
    }

private:
    // Looked up through the controller on each call and not kept in a member.
    ZRAssetWriter* assetWriter() const { return m_controller->avRecordController()->screenRecordService()->assetWriter(); }
    // Frames are counted against the rate only where it paces them: the screen is grabbed at
    // the rate asked, a camera delivers at its own.
    bool countsDroppedFrames() const { return m_options.screen; }

    // Copies the options to the controller; run() calls it before the start so that the recording
    // begins with them. Options that were not given are skipped and do not overwrite what the
    // controller already has.
    void configure()
    {
        ZRRecordController* c = m_controller;
        c->setExportDirectory(m_options.output.directory);
        // Passed on even when empty: the empty optional means a dated name inside the export
        // directory.
        c->setOutputFile(m_options.output.file);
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
            // Without a chosen region an empty rectangle is sent along with the display id, so the
            // call is made for every screen recording.
            c->setCaptureRegion(m_options.target.displayId, m_options.target.captureRect.value_or(QRectF()));
        }
        // The sources are flags joined with OR, so the microphone can go with either the screen or
        // the camera.
        qint64 source = 0;
        if (m_options.screen)
            source |= ZRRecordingSourceScreen;
        if (m_options.microphone)
            source |= ZRRecordingSourceAudio;
        if (!m_options.webcamId.isEmpty())
            source |= ZRRecordingSourceWebcam;
        c->setRecordingSource(source);
    }

    // Runs when the controller reports a successful start. All times from the command line count
    // from here, on timers of their own: with --seconds 10 and a pause from 3 to 5, the stop still
    // comes ten seconds after the start, since the pause is not added.
    void started()
    {
        // Starting the clock is also what allows showProgress() to draw; ticks before this moment
        // return without output.
        m_clock.start();
        showProgress();
        for (const auto& [pauseAt, resumeAt] : m_options.pauses) {
            QTimer::singleShot(std::chrono::milliseconds(std::llround(pauseAt * 1000)), Qt::PreciseTimer, m_controller, [this] {
                // The controller has one call that toggles between pausing and resuming, so the
                // state is tested first. Without the test, a pause timer that meets an already
                // paused recording would resume it.
                if (!m_stopping && m_controller->recordingState() == ZRRecordingStateRecording)
                    m_controller->pauseOrResumeRecording();
            });
            // An open-ended pause gets no resume timer; infinity could not be converted to
            // milliseconds either.
            if (std::isinf(resumeAt))
                continue;
            QTimer::singleShot(std::chrono::milliseconds(std::llround(resumeAt * 1000)), Qt::PreciseTimer, m_controller, [this] {
                if (!m_stopping && m_controller->recordingState() == ZRRecordingStatePaused)
                    m_controller->pauseOrResumeRecording();
            });
        }
        // Goes through the same stop() as Ctrl-C, so whichever comes first wins and the other does
        // nothing.
        if (m_options.seconds)
            QTimer::singleShot(std::chrono::milliseconds(std::llround(*m_options.seconds * 1000)), Qt::PreciseTimer, m_controller, [this] { stop(); });
    }

    QString filePath() const { return assetWriter()->capturePath().value_or(QString()); }

    // Asks the controller to finish and returns at once; the completion callback sets m_finished,
    // which ends the loop in run(). Repeated calls have no effect, because a signal and the
    // --seconds timer may both arrive.
    void stop()
    {
        if (m_stopping)
            return;
        m_stopping = true;
        // No completion callback will come in this state. Setting m_error is what lets the loop in
        // run() end, since it accepts an error together with the stopped state. A reason already
        // recorded is kept.
        if (m_controller->recordingState() == ZRRecordingStateStopped) {
            // Interrupted before the recording ran: nothing to finish.
            if (m_error.isEmpty())
                m_error = QStringLiteral("interrupted before the recording started");
            return;
        }
        // Shown after m_stopping is set, so no later progress tick can overwrite the note.
        m_progress.showNote(QStringLiteral("finishing %1 ...").arg(filePath()));
        // The flags are stored before m_finished by habit of order only in appearance: the loop
        // reads them after it has seen m_finished, so all three are set in this one callback.
        m_controller->stopRecording([this](bool success, const std::optional<QString>& location) {
            m_success = success;
            m_location = location;
            m_finished = true;
        });
    }

    // Tells the user that a stop is already under way and that one more Ctrl-C gives up the file.
    // The seconds in the text come from the constant of StopSignals.
    void stillFinishing()
    {
        m_progress.clear();
        CommandRegistry::printError(kCommand, QStringLiteral("still finishing %1; Ctrl-C again within %2 s aborts and leaves it unfinished")
                                                  .arg(filePath())
                                                  .arg(StopSignals::kAbortWindowMs / 1000));
    }

    // Ends the process at once with 130, the usual shell code for an end by Ctrl-C (128 plus
    // signal 2). It first tells where the data is: the partial file when there is one, otherwise
    // the file itself, otherwise that nothing was written.
    [[noreturn]] void abort()
    {
        m_progress.clear();
        const QString path = filePath();
        const bool there = !path.isEmpty() && QFileInfo::exists(path);
        // An empty path means that no file name is known yet, so no partial name is derived from
        // it.
        const QString partial = path.isEmpty() ? QString() : OutputFile::partialPathFor(path);
        CommandRegistry::printError(kCommand, !partial.isEmpty() && QFileInfo::exists(partial)
                                                  ? QStringLiteral("aborted: the recording so far is in %1 ('zarkon recover' finishes it)").arg(partial)
                                                  : there ? QStringLiteral("aborted: the unfinished data is in %1").arg(path)
                                                          : QStringLiteral("aborted before any data was written"));
        // The log line has to come before the flush. _exit() writes out no buffers, so the log
        // file and both standard streams are flushed by hand here.
        zrLog("%s aborted by the user, file %s left unfinished", "record", path.toUtf8().constData());
        zr::flushLogFile();
        std::fflush(stdout);
        std::fflush(stderr);
        // Without the final pass: no destructor may wait for the writer.
        ::_exit(130);
    }

    // Draws one status line from the controller's present state; called by the timer twice a
    // second and once directly after the start.
    void showProgress()
    {
        // After a stop the line belongs to the finishing note, and before the start there is
        // nothing to time.
        if (m_stopping || !m_clock.isValid())
            return;
        ProgressLine::Status status;
        status.elapsedSeconds = m_controller->recordingDuration();
        status.paused = m_controller->recordingState() == ZRRecordingStatePaused;
        // Left empty without a microphone, and the status line then has no level part.
        if (m_options.microphone)
            status.levelDb = m_controller->avRecordController()->audioLevel();
        // Written into the hidden partial file until the finish moves it into place.
        const QString path = filePath();
        const QFileInfo partial(path.isEmpty() ? QString() : OutputFile::partialPathFor(path));
        // Before a path is known the size is 0. If the partial file is gone because the finish has
        // moved it, the size of the final file is used. The file infos are made anew on each tick,
        // so the size is not a remembered one.
        status.bytes = path.isEmpty() ? 0 : partial.exists() ? partial.size() : QFileInfo(path).size();
        if (countsDroppedFrames())
            status.dropped = assetWriter()->videoFrameTally().dropped;
        m_progress.show(status);
    }

    void reportDroppedFrames()
    {
        if (!countsDroppedFrames())
            return;
        const ZRAssetWriter::VideoFrameTally tally = assetWriter()->videoFrameTally();
        if (tally.dropped <= 0)
            return;
        // The share is taken of all frames due, dropped and written together: 6 dropped and 594
        // written give 1.0 %. The return above leaves at least one dropped frame, so the divisor
        // is never 0.
        const double percent = 100.0 * double(tally.dropped) / double(tally.dropped + tally.written);
        std::fprintf(stderr, "%lld frames dropped (%.1f %%)\n", static_cast<long long>(tally.dropped), percent);
    }

    // A reference, not a copy: runRecord() declares the options before the RecordRun, so they are
    // destroyed after it.
    const RecordOptions& m_options;
    ZRRecordController* m_controller;
    ProgressLine m_progress;
    QElapsedTimer m_clock;
    // Set by the first stop() and never reset, as an object serves one recording. It silences the
    // pause timers and the progress line.
    bool m_stopping = false;
    bool m_finished = false;
    bool m_success = false;
    // The path as the controller reports it on completion, which is the one printed; filePath()
    // serves the messages shown before that.
    std::optional<QString> m_location;
    // Empty as long as nothing has failed; the first reason stays.
    QString m_error;
};

// Parses, registers the output folder, finishes leftovers in it and then records. The order
// matters: recovery runs before the new recording puts its own unfinished file into the same
// folder.
int runRecord(const QStringList& arguments)
{
    RecordOptions options;
    const int parsed = parseOptions(arguments, &options);
    if (parsed >= 0)
        return parsed;
    // The folder becomes one of the library's output folders, where a later start looks for
    // recordings that a crash cut off; what an earlier one left there is finished now.
    ZRMediaDatabase::sharedDB()->addExportPath(options.output.directory);
    // Recovery messages go to standard error like other notices, so that standard output keeps to
    // the path of the new file. They do not change the exit code.
    for (const QString& line : ZRRecordingRecovery::run({options.output.directory}))
        CommandRegistry::printError(kCommand, line);
    RecordRun run(options);
    return run.run();
}

} // namespace

// Registered as a command that makes a file, so each run starts a new log file.
ZR_FILE_COMMAND("record", "record the screen, the microphone or a camera into a file", runRecord);
