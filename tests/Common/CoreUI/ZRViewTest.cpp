// Background views, the upright level indicator, and the host's named images.
#include "Common/CoreUI/ZRAudioLevelIndicator.h"
#include "Common/CoreUI/ZRBackgroundView.h"
#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/CoreUI/ZRRoundBackgroundView.h"
#include "Platform/Foundation/HostResources.h"
#include "ControlsInput.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The static calculation and a real indicator are held to the same numbers, so the widget cannot
// drift from the formula. The indicator is given no range, which means that its defaults must
// match the 0 to 10 passed to fillHeight().
TEST(ZRViewTest, LevelIndicatorFillsUpwardsByLevel)
{
    // The panel shows 10 x 10^(0.05 x dB) on a 0..10 indicator.
    const auto panelValue = [](float dB) { return 10.0 * std::pow(10.0, double(0.05f * dB)); };
    struct Case {
        const char* what;
        double value;
        qreal fill; // of a 100-point bar
    };
    // At -20 dB the panel value is 10 x 10^-1 = 1, a tenth of the range, so 10 points of 100. At
    // -160 dB it is 0.0000001, which fills a millionth of a point and counts as 0 within the
    // tolerance. Values outside the range are held to its ends, and NaN, which fails every ordered
    // comparison, must still come out as 0.
    const Case cases[] = {
        {"0 dB", panelValue(0), 100},
        {"-20 dB", panelValue(-20), 10},
        {"-40 dB", panelValue(-40), 1},
        {"-160 dB", panelValue(-160), 0},
        {"half", 5, 50},
        {"above the maximum", 25, 100},
        {"below the minimum", -3, 0},
        {"not a number", std::nan(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(ZRAudioLevelIndicator::fillHeight(c.value, 0, 10, 100), c.fill, 1e-4);
        ZRAudioLevelIndicator indicator;
        indicator.resize(6, 100);
        indicator.setDoubleValue(c.value);
        const QRectF filled = indicator.filledRect();
        EXPECT_NEAR(filled.height(), c.fill, 1e-4);
        // For a QRectF, bottom() is the top plus the height, so 100 is the lower edge of the bar.
        // It holds for an empty fill too, which therefore sits at the bottom.
        EXPECT_NEAR(filled.bottom(), 100, 1e-9) << "grows from the bottom";
    }
    // The minimum equals the maximum here, so scaling by the range would divide by zero.
    EXPECT_EQ(ZRAudioLevelIndicator::fillHeight(5, 3, 3, 100), 0) << "an empty range shows nothing";

    // Read back from its drawing: the lower half in the level's green, the upper half the track.
    ZRAudioLevelIndicator indicator;
    indicator.resize(6, 100);
    // Level 5 of 10 fills 50 points from the bottom: rows 50 to 99 are filled and rows 0 to 49 are
    // track.
    indicator.setDoubleValue(5);
    const QImage drawn = ControlsInput::renderedPerPoint(&indicator);
    const QColor green(76, 217, 100);
    // Column 3 lies in the middle of the six-point width, away from the side edges. Each channel
    // may be off by up to 3, which leaves room for small rounding in the drawing.
    const auto isGreen = [&](int y) {
        const QColor c = drawn.pixelColor(3, y);
        return std::abs(c.red() - green.red()) < 4 && std::abs(c.green() - green.green()) < 4
            && std::abs(c.blue() - green.blue()) < 4;
    };
    // Rows 50 here and 49 below lie on either side of the boundary, so a fill that is one point
    // off fails.
    for (int y : {99, 90, 50})
        EXPECT_TRUE(isGreen(y)) << y;
    for (int y : {49, 10, 0})
        EXPECT_FALSE(isGreen(y)) << y;
}

TEST(ZRViewTest, BackgroundViewsFillTheirShape)
{
    // Built from fractions, this colour holds more precision than an 8-bit pixel, so the
    // comparisons go through rgb() and not through QColor equality.
    const QColor panelGreen = QColor::fromRgbF(0.04f, 0.576f, 0.384f, 1.0f);
    ZRBackgroundView plain;
    plain.resize(40, 20);
    plain.setBackgroundColor(panelGreen);
    QImage drawn = ControlsInput::renderedPerPoint(&plain);
    // The two opposite corners and the centre show that the fill reaches the edges; (39, 19) is
    // the last pixel of a 40 by 20 view.
    for (const QPoint& p : {QPoint(0, 0), QPoint(39, 19), QPoint(20, 10)})
        EXPECT_EQ(drawn.pixelColor(p).rgb(), panelGreen.rgb()) << p.x() << "," << p.y();

    QWidget parent;
    // The parent has to paint its own black ground, because the round view covers it completely
    // and black can then show only where a corner is cut.
    parent.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::black);
    parent.setPalette(palette);
    parent.resize(200, 90);
    auto* round = new ZRRoundBackgroundView(&parent);
    round->setGeometry(0, 0, 200, 90);
    round->setBackgroundColor(panelGreen);
    round->setXRadius(10);
    round->setYRadius(10);
    drawn = ControlsInput::renderedPerPoint(&parent);
    // With radius 10 the corner arc is centred on (10, 10). The middle of pixel (0, 0) is about
    // 13.4 points from there and outside the arc, while that of (5, 5), checked below, is about
    // 6.4 away and inside.
    EXPECT_EQ(drawn.pixelColor(0, 0).rgb(), QColor(Qt::black).rgb()) << "the corner is cut";
    EXPECT_EQ(drawn.pixelColor(199, 89).rgb(), QColor(Qt::black).rgb());
    // The middle of the top edge lies between the rounded corners, so the fill must reach the
    // first row there, as it must reach the first column at (0, 45).
    EXPECT_EQ(drawn.pixelColor(100, 0).rgb(), panelGreen.rgb());
    EXPECT_EQ(drawn.pixelColor(5, 5).rgb(), panelGreen.rgb());
    EXPECT_EQ(drawn.pixelColor(0, 45).rgb(), panelGreen.rgb());
}

// Every image that the framework asks the host for by name.
const char* const kNamedImages[] = {
    "icon_on", "icon_off", "icon_rect", "icon_ellipse", "icon_line", "icon_arrow", "icon_pen",
    "icon_markpen", "icon_text", "icon_four_point", "icon_six_point", "icon_eight_point",
    "icon_ten_point", "icon_lock", "icon_unlock", "icon_pause", "icon_resume",
    "icon_preference_settings", "icon_preference_record", "icon_lefttop", "icon_righttop",
    "icon_leftbottom", "icon_rightbottom", "icon_dragCross", "icon_resize", "cursor_resize",
    "1-countdown", "2-countdown", "3-countdown", "countdown-ring",
    // and those whose names the windows chose: panel, webcam window, library
    "icon_screen", "icon_setting_arrow", "icon_mic", "icon_webcam", "icon_capture", "icon_record",
    "icon_media", "icon_preference", "icon_stop", "icon_draw", "icon_close", "icon_mirror",
    "icon_share", "icon_preview", "icon_reveal", "icon_delete",
};

// The size written in each drawing is the reference, so an icon can be redrawn at another size
// without a change to this test.
TEST(ZRViewTest, NamedImagesAreDrawingsAtTheDisplayScale)
{
    const qreal ratio = qGuiApp->devicePixelRatio();
    for (const char* name : kNamedImages) {
        SCOPED_TRACE(name);
        const QString path = QStringLiteral(":/images/%1.svg").arg(QLatin1String(name));
        ASSERT_TRUE(QFile::exists(path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The pattern stays inside the opening svg tag and needs width directly before height,
        // both as whole numbers without a unit. A drawing written otherwise fails here.
        const auto size = QRegularExpression(QStringLiteral("<svg[^>]* width=\"(\\d+)\" height=\"(\\d+)\""))
                              .match(QString::fromUtf8(file.readAll()));
        ASSERT_TRUE(size.hasMatch());
        const QSize points(size.captured(1).toInt(), size.captured(2).toInt());
        const QImage image = HostResources::imageNamed(QLatin1String(name));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.devicePixelRatio(), ratio);
        // The image holds more pixels on a dense display but still reports its size in points: at
        // ratio 2 a 24-point drawing has 48 pixels a side and must give 24 here.
        EXPECT_EQ(image.deviceIndependentSize().toSize(), points);
        EXPECT_TRUE(image.hasAlphaChannel());
        // Pixels are sorted by alpha, with 128 and below counted as clear. An image that came out
        // blank leaves `covered` at 0, and one with a solid ground leaves `clear` at 0.
        int covered = 0, clear = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                (qAlpha(image.pixel(x, y)) > 128 ? covered : clear) += 1;
        EXPECT_GT(covered, 0) << "something is drawn";
        EXPECT_GT(clear, 0) << "on a transparent ground";
    }
    // An unknown name gives a null image, not a placeholder, so callers can test for it.
    EXPECT_TRUE(HostResources::imageNamed(QStringLiteral("icon_missing")).isNull());
}

// The tint colours the drawings: every covered pixel takes the tint, the ground stays clear.
TEST(ZRViewTest, TintColoursTheNamedIcons)
{
    const QColor blue = ZRHighlightButton::standardHoverTintColor();
    for (const char* name : {"icon_rect", "icon_pen", "icon_preference_settings", "icon_dragCross"}) {
        SCOPED_TRACE(name);
        // Both images are brought to the same format without premultiplied alpha, so their pixels
        // can be compared directly.
        const QImage icon = HostResources::imageNamed(QLatin1String(name)).convertToFormat(QImage::Format_ARGB32);
        const QImage tinted = ZRHighlightButton::imageTintedWithColor(icon, blue).convertToFormat(QImage::Format_ARGB32);
        int checked = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                const QRgb before = icon.pixel(x, y), after = tinted.pixel(x, y);
                // Tinting may change the colour but not the shape; one step of alpha is left for
                // rounding.
                ASSERT_NEAR(qAlpha(after), qAlpha(before), 1);
                // Only fully opaque pixels are compared exactly, since blending at partial alpha
                // can round the colour by a step.
                if (qAlpha(before) == 255) {
                    ASSERT_EQ(after, blue.rgba()) << x << "," << y;
                    ++checked;
                }
            }
        }
        // Without this count an icon with no opaque pixel would pass with no colour checked at
        // all.
        EXPECT_GT(checked, 10);
    }
}

// Raster images keep working beside the drawings: the @2x file on a dense display, else
// the plain one; a drawing is used only when no raster image has that name.
TEST(ZRViewTest, RasterImagesAreStillFound)
{
    const QString dir = TestSupport::makeTempDir(QStringLiteral("images"));
    QImage red(10, 10, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // The raster image is 10 by 10 and red while the drawing of the same name is 24 by 24 points,
    // so the size alone tells which one was loaded.
    ASSERT_TRUE(red.save(dir + QStringLiteral("/both.png")));
    QFile::copy(QStringLiteral(":/images/icon_rect.svg"), dir + QStringLiteral("/both.svg"));
    QFile::copy(QStringLiteral(":/images/icon_rect.svg"), dir + QStringLiteral("/drawing.svg"));
    QFile bad(dir + QStringLiteral("/broken.svg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // An unfinished tag cannot be parsed as a drawing, yet the file exists and is found by its
    // name.
    bad.write("<svg");
    // Closing writes out the buffered bytes, so the loader below reads the real content.
    bad.close();

    const QImage both = HostResources::imageNamed(QStringLiteral("both"), &dir);
    ASSERT_FALSE(both.isNull());
    EXPECT_EQ(both.size(), QSize(10, 10));
    EXPECT_EQ(both.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(HostResources::imageNamed(QStringLiteral("drawing"), &dir).deviceIndependentSize(), QSizeF(24, 24));
    // Capturing has to begin before the load, or the message about the broken file would be
    // missed.
    TestSupport::LogCapture log;
    EXPECT_TRUE(HostResources::imageNamed(QStringLiteral("broken"), &dir).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("broken.svg")));
    // A bundle without the image does not fall back to the host's images.
    EXPECT_TRUE(HostResources::imageNamed(QStringLiteral("icon_rect"), &dir).isNull());
}

} // namespace
