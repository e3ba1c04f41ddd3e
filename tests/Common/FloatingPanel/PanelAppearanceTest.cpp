// The panel in each of its states as the X server shows it, against small reference
// images: layout and colours with a tolerance; text areas are masked (fonts differ between
// machines). ZARKON_UPDATE_REFERENCE_IMAGES=1 rewrites the references.
#include "PanelTestSupport.h"

#include "Common/CoreUI/ZRAudioLevelIndicator.h"
#include "Common/CoreUI/ZRNumericTextField.h"
#include "Common/ZRFloatPanel.h"
#include "Platform/X11/Screen.h"
#include "TestSupport.h"

#include <QDir>
#include <QPainter>

using namespace WindowTest;

namespace {
constexpr int kScale = 4;   // references are a quarter of the panel's size
// The largest accepted difference of one colour channel, on a scale of 0 to 255.
constexpr int kChannelTolerance = 28;
constexpr double kAllowedOffPixels = 0.03;

// Each test brings the panel into a state and calls expectLooksLike, which takes the masked and
// reduced picture from panelImage and compares it with the reference of that name.
class PanelAppearanceTest : public PanelTest {
protected:
    // The panel as shown, text areas covered, reduced.
    QImage panelImage()
    {
        movePointer(QPoint(5, 5)); // no hover look
        // Gives the panel time to repaint without the hover look before the screen is read.
        processEventsFor(250);
        const QRect g = panelGeometry();
        QImage shot = grabScreen(g).convertToFormat(QImage::Format_RGB32);
        QPainter painter(&shot);
        // Text, and the meters, which follow the live sound.
        const QList<QWidget*> texts = {ui().titleField, ui().widthTextField, ui().heightTextField,
                                       ui().recordingStateLabel, ui().recordingAudioStateLabel,
                                       ui().audioLevelIndicator,
                                       ui().recordAudioLevelIndicator};
        for (QWidget* text : texts) {
            // A hidden widget must not be masked: its rectangle would cover whatever the current
            // state shows in that place.
            if (!text->isVisible())
                continue;
            // The picture starts at the window's corner, so the widget's position is needed
            // relative to the window and not to its parent.
            const QRect r(text->mapTo(panel()->window(), QPoint(0, 0)), text->size());
            painter.fillRect(r, Qt::gray);
        }
        painter.end();
        return shot.scaled(shot.width() / kScale, shot.height() / kScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    // The ASSERT checks leave only this helper; the calling test goes on with its next state.
    void expectLooksLike(const QString& name)
    {
        const QImage now = panelImage();
        const QString reference = QStringLiteral(ZARKON_TEST_DATA_DIR "/FloatingPanel/") + name + ".png";
        // For looking at: ZARKON_TEST_SHOTS_DIR keeps full-size screenshots.
        const QString shots = qEnvironmentVariable("ZARKON_TEST_SHOTS_DIR");
        // Saved before the comparison, so a state that fails can be looked at too.
        if (!shots.isEmpty())
            saveScreenshot(shots + "/" + name + (compositorRunning() ? "-composited" : "") + ".png", panelGeometry());
        // Writes the masked, reduced picture, the same form that is compared later, and skips the
        // comparison.
        if (qEnvironmentVariable("ZARKON_UPDATE_REFERENCE_IMAGES") == "1") {
            ASSERT_TRUE(now.save(reference));
            return;
        }
        const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB32);
        // A file that cannot be loaded gives a null image, and converting it keeps it null.
        ASSERT_FALSE(expected.isNull()) << "missing " << reference.toStdString();
        // The loop reads both images at the same coordinates, so it needs equal sizes.
        ASSERT_EQ(now.size(), expected.size()) << name.toStdString();
        int off = 0;
        for (int y = 0; y < now.height(); ++y) {
            for (int x = 0; x < now.width(); ++x) {
                const QColor a = now.pixelColor(x, y), b = expected.pixelColor(x, y);
                // A pixel counts once, however many channels are off. Red 100 against 128 still
                // passes; 100 against 129 does not.
                if (std::abs(a.red() - b.red()) > kChannelTolerance || std::abs(a.green() - b.green()) > kChannelTolerance
                    || std::abs(a.blue() - b.blue()) > kChannelTolerance)
                    ++off;
            }
        }
        // The limit is cut to a whole number: 99 x 50 pixels give 148.5, so 148 may differ.
        EXPECT_LE(off, int(now.width() * now.height() * kAllowedOffPixels))
            << name.toStdString() << ": " << off << " of " << now.width() * now.height() << " pixels differ";
    }

    void recordSmallRegion(qint64 source)
    {
        const auto main = Screen::mainScreen();
        controller()->setCaptureRegion(main->displayId(), QRectF(200, 200, 320, 240));
        controller()->setRecordingSource(source);
        startRecordingByButton();
        // Waits for the first full second of recording, so that the picture shows a running
        // recording.
        waitUntil([&] { return controller()->recordingDuration() >= 1; }, 3000);
    }
};

TEST_F(PanelAppearanceTest, Stopped)
{
    expectLooksLike("stopped");
}

TEST_F(PanelAppearanceTest, StoppedWithoutSources)
{
    // No source bit is set.
    controller()->setRecordingSource(0);
    expectLooksLike("stopped-no-source");
}

TEST_F(PanelAppearanceTest, RecordingVideoPausedAndWithPalette)
{
    recordSmallRegion(ZRRecordingSourceScreen | ZRRecordingSourceAudio);
    expectLooksLike("recording-video");
    clickOn(ui().pauseRecordingButn);
    expectLooksLike("paused-video");
    // The second click resumes, so the palette is opened during a running recording.
    clickOn(ui().pauseRecordingButn);
    clickOn(ui().drawButn);
    // The picture is taken at the panel's current size, so the palette must be fully open first.
    ASSERT_TRUE(waitForPanelHeight(ZRFloatingPanelLayout::kHeightWithPalette));
    expectLooksLike("recording-palette");
}

TEST_F(PanelAppearanceTest, RecordingScreenOnlyHidesTheMeter)
{
    recordSmallRegion(ZRRecordingSourceScreen);
    EXPECT_TRUE(ui().videoRecordingView->isVisible());
    EXPECT_FALSE(ui().audioLevelIndicator->isVisible());
    expectLooksLike("recording-screen-only");
}

TEST_F(PanelAppearanceTest, RecordingAudio)
{
    recordSmallRegion(ZRRecordingSourceAudio);
    expectLooksLike("recording-audio");
}
} // namespace
