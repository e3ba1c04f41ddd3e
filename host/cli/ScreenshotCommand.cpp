// `zarkon screenshot`: a PNG of a display or of a region of it, through the recording
// controller's still capture; prints the image's path.
#include "CaptureCommandOptions.h"
#include "CommandRegistry.h"
#include "OutputPath.h"

#include "Common/ZRAVRecordController.h"
#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRRecordTypes.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainQueue.h"

#include <QCommandLineParser>
#include <cstdio>

namespace {

const QString kCommand = QStringLiteral("screenshot");

// Checks the options, loads the shared controller with the settings, starts one still capture and
// waits for its callback. Standard output gets the image path, and a failure before that point
// returns without printing one.
int runScreenshot(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption display("display", "Display to capture (see 'zarkon displays'); default: the main display.", "ID");
    const QCommandLineOption region("region", "Capture only this region, in pixels from the display's top-left corner.", "X,Y,W,H");
    const QCommandLineOption outputOption("output", "Where the image goes: an existing directory or a path ending in '/' gets the dated name inside; any other path is the file itself (.png), in an existing directory (default: the stored export directory, else the videos folder).", "PATH");
    const QCommandLineOption verbose("verbose", "Also show the engine's log lines on standard error.");
    for (const auto* option : {&display, &region, &outputOption, &verbose})
        parser.addOption(*option);
    // A result of zero or more is an exit status to return at once; a negative one means carry on.
    const int parsed = CommandRegistry::parse(parser, kCommand,
                                              QStringLiteral("Save a PNG image of a display or of a region of it. "
                                                             "Prints the image's path."),
                                              arguments,
                                              QStringLiteral("Files:\n"
                                                             "  The image is named after the local date and time, \"yyyy-MM-dd HH.mm.ss.png\",\n"
                                                             "  unless --output names the file; it is added to the library.\n\n")
                                                  + CommandRegistry::exitStatusHelp() + QStringLiteral("\n")
                                                  + CommandRegistry::logFileHelp());
    if (parsed >= 0)
        return parsed;

    // Returns 1 so that a caller can report and leave in one statement.
    auto fail = [](const QString& message) {
        CommandRegistry::printError(kCommand, message);
        return 1;
    };
    zr::setLogEcho(parser.isSet(verbose));
    QString error;
    CaptureCommandOptions::CaptureTarget target;
    OutputPath::Resolved output;
    // The display check runs first, and the target is not resolved if it fails; whichever step
    // fails leaves its reason in error.
    if (!CaptureCommandOptions::checkDisplay(&error)
        || !CaptureCommandOptions::resolveCaptureTarget(parser.value(display), parser.value(region), &target, &error))
        return fail(error);
    // Zero means the path was resolved, 2 is reported as wrong usage, and any other code as an
    // ordinary failure.
    if (const int code = OutputPath::resolve(parser.value(outputOption), OutputPath::Kind::Image, &output, &error))
        return code == 2 ? CommandRegistry::usageError(kCommand, error) : fail(error);
    const QString directory = output.directory;

    ZRRecordController* controller = ZRRecordController::sharedRecordController();
    // The controller is shared, so directory, file, display, region and source are all set here,
    // before the capture starts.
    controller->setExportDirectory(directory);
    controller->setOutputFile(output.file);
    controller->setDisplayId(target.displayId);
    // Without --region the target has no rectangle, and the empty QRectF passed instead stands for
    // the whole display.
    controller->setCaptureRegion(target.displayId, target.captureRect.value_or(QRectF()));
    // With the screen bit the controller captures its region (the whole display without one).
    controller->setRecordingSource(controller->recordingSource() | ZRRecordingSourceScreen);

    // Two variables are needed because an empty result is also an answer: done says the callback
    // ran, location whether it delivered an image.
    bool done = false;
    std::optional<QString> location;
    controller->captureScreen([&](const std::optional<QString>& result) {
        location = result;
        done = true;
    });
    // False means the limit ran out with no answer at all, which gets a different message from an
    // image that could not be written.
    if (!runMainLoopUntil([&] { return done; }, 15000))
        return fail(QStringLiteral("no image could be taken of display %1").arg(target.displayId));
    if (!location) {
        // The controller may have no reason to give; the message then names just the directory.
        const QString reason = controller->avRecordController()->lastStillCaptureError();
        // Passing both strings to one arg call fills %1 and %2 in a single pass, so a directory
        // name containing "%2" is not replaced by the reason.
        return fail(reason.isEmpty() ? QStringLiteral("the image could not be written in '%1'").arg(directory)
                                     : QStringLiteral("the image could not be written in '%1': %2").arg(directory, reason));
    }
    std::printf("%s\n", qPrintable(*location));
    // Flushed so that the path is out before a library message may follow from fail.
    std::fflush(stdout);
    // Read after the capture has finished, so that it can tell about the image just saved.
    const QString notEntered = ZRMediaDatabase::sharedDB()->lastAddError();
    if (!notEntered.isEmpty())
        fail(QStringLiteral("saved %1, but not added to the library: %2").arg(*location, notEntered));
    // The image exists and its path is printed, so a failed library entry is reported but the 1
    // from fail is dropped and the status stays 0.
    return 0;
}

} // namespace

ZR_FILE_COMMAND("screenshot", "save a PNG image of a display or a region", runScreenshot);
