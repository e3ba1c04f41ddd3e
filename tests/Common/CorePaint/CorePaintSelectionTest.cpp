// The canvas's floating selection and the system clipboard: paste placement, commits, cut,
// select all with undo, the delete keys, the outline animation and TIFF/PNG exchange.
#include "CanvasTestSupport.h"

#include "Common/CorePaint/CorePaintTool.h"
#include "Common/CorePaint/Tools/CorePaintToolFactory.h"
#include "Common/CorePaint/ZRUndoManager.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace CanvasTest;

namespace {

QImage picture(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    // A marker pixel that a flipped or shifted copy would lose.
    image.setPixel(0, 0, qRgba(1, 2, 3, 255));
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

QImage decoded(const QByteArray& bytes, const char* format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, format).read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void putOnClipboard(const QImage& image, const QStringList& types)
{
    auto* mime = new QMimeData();
    for (const QString& type : types)
        mime->setData(type, encoded(image, type == QLatin1String("image/tiff") ? "tiff" : "png"));
    QGuiApplication::clipboard()->setMimeData(mime);
}

struct Delegate : CorePaintViewDelegate {
    int imageChanges = 0;
    void paintViewImageDidChange(CorePaintView*) override { ++imageChanges; }
};

} // namespace

TEST(CorePaintSelection, PasteWithoutAFrameCentresThePicture)
{
    const struct {
        QSize picture;
        QPointF origin;
    } cases[] = {
        { { 100, 50 }, { 590, 335 } },
        { { 101, 51 }, { 589, 334 } },     // 589.5 and 334.5 cut toward zero
        { { 1280, 720 }, { 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture.width());
        auto canvas = shownCanvas(QSize(1280, 720));
        Delegate delegate;
        canvas->setDelegate(&delegate);
        putOnClipboard(picture(c.picture.width(), c.picture.height(), Qt::red), { "image/tiff" });
        canvas->paste();
        EXPECT_EQ(canvas->selectionFrame(), QRectF(c.origin, QSizeF(c.picture)));
        EXPECT_EQ(canvas->floatingSelectionImage().size(), c.picture);
        EXPECT_EQ(canvas->floatingSelectionSize(), QSizeF(c.picture));
        EXPECT_EQ(opaquePixels(canvas->image()), 0) << "a paste does not touch the committed image";
        EXPECT_GE(delegate.imageChanges, 1);
    }
}

TEST(CorePaintSelection, APictureLargerThanTheCanvasIsPastedAtTheCanvasSize)
{
    // Its proportions kept, centred like any other.
    const struct {
        QSize picture;
        QRectF frame;
    } cases[] = {
        { { 1500, 1000 }, { 100, 0, 1080, 720 } },
        { { 4000, 300 }, { 0, 312, 1280, 96 } },
        { { 1280, 721 }, { 1, 0, 1278, 720 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture.width());
        auto canvas = shownCanvas(QSize(1280, 720));
        putOnClipboard(picture(c.picture.width(), c.picture.height(), Qt::red), { "image/png" });
        canvas->paste();
        EXPECT_EQ(canvas->selectionFrame(), c.frame);
        EXPECT_EQ(canvas->floatingSelectionImage().size(), c.frame.size().toSize());
        EXPECT_EQ(canvas->floatingSelectionSize(), c.frame.size());
        const QImage& shown = canvas->floatingSelectionImage();
        EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(Qt::red));
    }
}

// A valid PNG of w x h one-bit grey pixels, all black: small to store, w x h x 4 bytes as
// the canvas's pixels.
QByteArray hugePng(quint32 w, quint32 h)
{
    auto chunk = [](const char* type, const QByteArray& data) {
        QByteArray out;
        auto be32 = [&](quint32 v) {
            for (int shift = 24; shift >= 0; shift -= 8)
                out.append(char((v >> shift) & 0xff));
        };
        be32(quint32(data.size()));
        const QByteArray body = QByteArray(type, 4) + data;
        out += body;
        quint32 crc = 0xffffffffu;
        for (unsigned char byte : body) {
            crc ^= byte;
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        be32(crc ^ 0xffffffffu);
        return out;
    };
    QByteArray header;
    for (quint32 v : { w, h })
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(char((v >> shift) & 0xff));
    header.append(char(1)).append(char(0)).append(char(0)).append(char(0)).append(char(0)); // 1-bit grey
    const QByteArray rows(qsizetype(h) * (qsizetype(w + 7) / 8 + 1), '\0'); // filter byte 0, black
    QByteArray z = qCompress(rows, 9).mid(4);                      // the zlib stream alone
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", z) + chunk("IEND", {});
}

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

TEST(CorePaintSelection, AHugePictureIsRefusedBeforeItIsDecoded)
{
    auto canvas = shownCanvas(QSize(400, 300));
    putOnClipboard(picture(40, 30, Qt::blue), { "image/png" });
    canvas->paste();
    const QRectF frame = canvas->selectionFrame();
    ASSERT_EQ(frame, QRectF(180, 135, 40, 30));
    // 20000 x 20000 pixels would take 1.5 GB as the canvas's pixels.
    const QByteArray png = hugePng(20000, 20000);
    ASSERT_LT(png.size(), 8 << 20);
    {
        QBuffer check;
        check.setData(png);
        check.open(QIODevice::ReadOnly);
        ASSERT_EQ(QImageReader(&check, "png").size(), QSize(20000, 20000));
    }
    auto* mime = new QMimeData();
    mime->setData(QStringLiteral("image/png"), png);
    QGuiApplication::clipboard()->setMimeData(mime);
    const qint64 before = residentBytes();
    canvas->paste();
    EXPECT_LT(residentBytes() - before, qint64(64) << 20);
    // Nothing lost: the earlier picture is still the floating selection, in its frame.
    EXPECT_EQ(canvas->selectionFrame(), frame);
    EXPECT_EQ(canvas->floatingSelectionImage().size(), QSize(40, 30));
    EXPECT_EQ(opaquePixels(canvas->image()), 0);
}

TEST(CorePaintSelection, PasteIntoAnExistingFrameKeepsTheFrame)
{
    auto canvas = shownCanvas(QSize(640, 480));
    canvas->setSelectionFrame(QRectF(10, 20, 200, 100));
    putOnClipboard(picture(50, 50, Qt::green), { "image/png" });
    canvas->paste();
    EXPECT_EQ(canvas->selectionFrame(), QRectF(10, 20, 200, 100));
    // Committing draws it scaled into the frame.
    canvas->deselectAll();
    const QRect frame = canvas->imagePixelRectFromViewRect(QRectF(10, 20, 200, 100));
    EXPECT_EQ(opaquePixels(canvas->image(), frame), 200 * 100);
    EXPECT_EQ(opaquePixels(canvas->image()), 200 * 100);
    EXPECT_EQ(canvas->selectionFrame(), QRectF());
    EXPECT_EQ(canvas->floatingSelectionSize(), QSizeF(8, 8));
}

TEST(CorePaintSelection, ASecondPasteCommitsTheFirstPicture)
{
    auto canvas = shownCanvas(QSize(400, 300));
    putOnClipboard(picture(100, 50, Qt::red), { "image/tiff" });
    canvas->paste();
    EXPECT_EQ(opaquePixels(canvas->image()), 0);
    canvas->paste();
    const QRect first = canvas->imagePixelRectFromViewRect(QRectF(150, 125, 100, 50));
    EXPECT_EQ(opaquePixels(canvas->image(), first), 100 * 50);
    EXPECT_EQ(canvas->image().pixel(first.topLeft()), qRgba(1, 2, 3, 255)) << "committed upright, at its frame";
    EXPECT_EQ(canvas->selectionFrame(), QRectF(150, 125, 100, 50));
}

TEST(CorePaintSelection, CutThenPasteBringsThePictureBackCentred)
{
    auto canvas = shownCanvas(QSize(400, 300));
    putOnClipboard(picture(60, 40, Qt::blue), { "image/tiff" });
    canvas->paste();
    canvas->moveRight();
    canvas->moveUp();
    EXPECT_EQ(canvas->selectionFrame(), QRectF(171, 131, 60, 40));
    EXPECT_EQ(canvas->selectionAlpha(), 0.0) << "a move fades the outline out";

    QGuiApplication::clipboard()->clear();
    canvas->cut();
    EXPECT_EQ(opaquePixels(canvas->image()), 0) << "cut leaves the committed image as it was";
    EXPECT_EQ(canvas->selectionFrame(), QRectF());
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime && mime->hasFormat("image/tiff"));

    canvas->paste();
    EXPECT_EQ(canvas->selectionFrame(), QRectF(170, 130, 60, 40));
    EXPECT_EQ(opaquePixels(canvas->image()), 0);
}

TEST(CorePaintSelection, SelectAllThenUndoGivesTheDrawingBack)
{
    auto canvas = shownCanvas(QSize(300, 200));
    auto pen = CorePaintToolFactory::paintTool(CorePaintToolFactory::Pen, canvas.get(), Qt::red, 6.0);
    canvas->setCurrentTool(pen.get());
    gesture(*canvas, { { 20, 20 }, { 200, 150 }, { 280, 30 } });
    const QImage drawing = canvas->image().copy();
    QCoreApplication::processEvents();

    canvas->selectAll();
    EXPECT_EQ(canvas->selectionFrame(), QRectF(0, 0, 300, 200));
    EXPECT_EQ(opaquePixels(canvas->image()), 0);
    EXPECT_TRUE(sameBits(canvas->floatingSelectionImage(), drawing));
    QCoreApplication::processEvents();
    EXPECT_EQ(canvas->undoManager()->undoCount(), 2);

    canvas->undo();
    EXPECT_TRUE(sameBits(canvas->image(), drawing));
    EXPECT_TRUE(sameBits(canvas->floatingSelectionImage(), drawing)) << "the floating selection still shows it";
    canvas->undo();
    EXPECT_EQ(opaquePixels(canvas->image()), 0);
}

TEST(CorePaintSelection, TheDeleteKeysDeleteOtherKeysArePassedOn)
{
    struct Parent : QWidget {
        int keys = 0;
        void keyPressEvent(QKeyEvent* event) override
        {
            ++keys;
            event->accept();
        }
    };
    const struct {
        Qt::Key key;
        bool deletes;
    } cases[] = { { Qt::Key_Backspace, true }, { Qt::Key_Delete, true }, { Qt::Key_A, false }, { Qt::Key_Return, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.key));
        Parent parent;
        parent.resize(400, 300);
        auto* canvas = new CorePaintView(QSize(400, 300), &parent);
        auto tool = CorePaintTool::paintToolWithPaintView(canvas);
        canvas->setCurrentTool(tool.get());
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        putOnClipboard(picture(20, 20, Qt::red), { "image/png" });
        canvas->paste();
        ASSERT_FALSE(canvas->selectionFrame().isEmpty());

        QTest::keyClick(canvas, c.key);
        EXPECT_EQ(canvas->selectionFrame().isEmpty(), c.deletes);
        EXPECT_EQ(parent.keys, c.deletes ? 0 : 1);
        canvas->deselectAll();
        EXPECT_EQ(opaquePixels(canvas->image()), c.deletes ? 0 : 20 * 20) << "a deleted selection is never committed";
    }
}

TEST(CorePaintSelection, ClipboardRoundTripAsTiffAndPng)
{
    auto canvas = shownCanvas(QSize(300, 200));
    QImage original(37, 23, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < original.height(); ++y)
        for (int x = 0; x < original.width(); ++x)
            original.setPixel(x, y, qRgba(x * 6, y * 10, 255 - x * 3, 255));
    original.setPixel(5, 5, qRgba(0, 0, 0, 0)); // a transparent hole survives too
    putOnClipboard(original, { "image/png" });
    canvas->paste();

    QGuiApplication::clipboard()->clear();
    canvas->copy();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    ASSERT_TRUE(mime->hasFormat("image/tiff"));
    ASSERT_TRUE(mime->hasFormat("image/png"));
    EXPECT_TRUE(sameBits(decoded(mime->data("image/tiff"), "tiff"), original));
    EXPECT_TRUE(sameBits(decoded(mime->data("image/png"), "png"), original));

    // Reading: TIFF alone, PNG alone, both (TIFF first).
    for (const QStringList& types : { QStringList { "image/tiff" }, QStringList { "image/png" },
                                      QStringList { "image/tiff", "image/png" } }) {
        SCOPED_TRACE(types.join(' ').toStdString());
        canvas->deleteSelection();
        putOnClipboard(original, types);
        canvas->paste();
        EXPECT_TRUE(sameBits(canvas->floatingSelectionImage(), original));
    }
}

TEST(CorePaintSelection, NothingToPasteOrCopyChangesNothing)
{
    auto canvas = shownCanvas(QSize(300, 200));
    putOnClipboard(picture(30, 30, Qt::red), { "image/png" });
    canvas->paste();
    const QRectF frame = canvas->selectionFrame();

    TestSupport::LogCapture log;
    for (const QStringList& types : { QStringList {}, QStringList { "text/plain" } }) {
        auto* mime = new QMimeData();
        for (const QString& type : types)
            mime->setData(type, "not a picture");
        QGuiApplication::clipboard()->setMimeData(mime);
        canvas->paste();
        EXPECT_EQ(canvas->selectionFrame(), frame);
        EXPECT_EQ(opaquePixels(canvas->image()), 0) << "the floating selection is not committed";
    }
    auto* broken = new QMimeData();
    broken->setData("image/tiff", "II*\0garbage");
    QGuiApplication::clipboard()->setMimeData(broken);
    canvas->paste();
    EXPECT_EQ(canvas->selectionFrame(), frame);
    EXPECT_TRUE(log.contains("no TIFF or PNG picture"));

    // Without a frame the selection is invisible: copying leaves the clipboard alone.
    canvas->deleteSelection();
    putOnClipboard(picture(5, 5, Qt::green), { "image/png" });
    canvas->copy();
    EXPECT_EQ(decoded(QGuiApplication::clipboard()->mimeData()->data("image/png"), "png").size(), QSize(5, 5));
}

TEST(CorePaintSelection, TheOutlineFadesOutAndInOverTenTicks)
{
    auto canvas = shownCanvas(QSize(100, 100));
    std::vector<double> alphas;
    std::vector<double> phases;
    for (int i = 0; i < 10; ++i) {
        canvas->animateSelection();
        alphas.push_back(canvas->selectionAlpha());
        phases.push_back(canvas->selectionPhase());
    }
    const std::vector<double> expectedAlphas = { 0.8, 0.6, 0.4, 0.2, 0.0, 0.2, 0.4, 0.6, 0.8, 1.0 };
    const std::vector<double> expectedPhases = { 0.3, 0.6, 0.9, 0.0, 0.3, 0.6, 0.9, 0.0, 0.3, 0.6 };
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_NEAR(alphas[i], expectedAlphas[i], 1e-6) << "tick " << i;
        EXPECT_NEAR(phases[i], expectedPhases[i], 1e-9) << "tick " << i;
    }
    EXPECT_FLOAT_EQ(canvas->selectionTimerDelta(), -0.2f);

    // A press brings the outline back to full strength.
    auto tool = CorePaintTool::paintToolWithPaintView(canvas.get());
    canvas->setCurrentTool(tool.get());
    canvas->animateSelection();
    gesture(*canvas, { { 50, 50 } });
    EXPECT_EQ(canvas->selectionAlpha(), 1.0);
}

TEST(CorePaintSelection, TheSelectionToolDragsTheFloatingSelection)
{
    auto canvas = shownCanvas(QSize(400, 300));
    auto selection = CorePaintToolFactory::selectionTool(canvas.get());
    canvas->setSelectionTool(selection.get());
    putOnClipboard(picture(100, 50, Qt::red), { "image/png" });
    canvas->paste();
    EXPECT_EQ(canvas->currentTool(), selection.get()) << "a paste hands over to the selection tool";
    const QRectF frame = canvas->selectionFrame();

    gesture(*canvas, { { 10, 10 }, { 40, 40 } }); // outside: nothing moves
    EXPECT_EQ(canvas->selectionFrame(), frame);
    gesture(*canvas, { { 160, 130 }, { 170, 135 }, { 190, 100 } });
    EXPECT_EQ(canvas->selectionFrame(), frame.translated(30, -30));
    EXPECT_EQ(opaquePixels(canvas->image()), 0);
}

TEST(CorePaintSelection, UndoTakesBackACommitAndKeepsTheGestureBeforeIt)
{
    auto canvas = shownCanvas(QSize(400, 300));
    auto pen = CorePaintToolFactory::paintTool(CorePaintToolFactory::Pen, canvas.get(), Qt::red, 6.0);
    canvas->setCurrentTool(pen.get());
    gesture(*canvas, { { 10, 10 }, { 390, 290 } });
    const QImage drawn = canvas->image().copy();
    QCoreApplication::processEvents();

    putOnClipboard(picture(100, 50, Qt::green), { "image/png" });
    canvas->paste();
    canvas->deselectAll();
    const QImage committed = canvas->image().copy();
    ASSERT_FALSE(sameBits(committed, drawn));
    QCoreApplication::processEvents();

    canvas->undo();
    EXPECT_TRUE(sameBits(canvas->image(), drawn)) << "the commit goes, the stroke stays";
    canvas->redo();
    EXPECT_TRUE(sameBits(canvas->image(), committed));
}

TEST(CorePaintSelection, TheCanvasShowsTheImageTheSelectionAndItsOutlineWhereTheyAre)
{
    auto canvas = shownCanvas(QSize(320, 240));
    auto pen = CorePaintToolFactory::paintTool(CorePaintToolFactory::Marker, canvas.get(), Qt::red, 8.0);
    canvas->setCurrentTool(pen.get());
    gesture(*canvas, { { 20, 20 }, { 300, 40 }, { 160, 220 } });
    QImage shown = canvas->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_TRUE(sameBits(shown, canvas->image())) << "the committed image, upright, nothing else";

    putOnClipboard(picture(40, 30, Qt::blue), { "image/png" });
    canvas->paste(); // frame (140, 105, 40, 30)
    shown = canvas->grab().toImage();
    // Inside the frame: the picture. On its edge: the outline in the focus colour.
    const QPoint inside = widgetPoint(*canvas, { 160, 120 });
    EXPECT_EQ(QColor(shown.pixel(inside)), QColor(Qt::blue));
    const QColor highlight = canvas->palette().color(QPalette::Active, QPalette::Highlight);
    int outlinePixels = 0;
    const QRect edge = canvas->widgetRectFromViewRect(QRectF(138, 103, 44, 34)).toRect();
    for (int x = edge.left(); x <= edge.right(); ++x)
        outlinePixels += QColor(shown.pixel(x, edge.top() + 1)).rgb() == highlight.rgb();
    EXPECT_GT(outlinePixels, 8) << "dashes along the top edge";

    canvas->setDrawSelectionHighlight(false);
    shown = canvas->grab().toImage();
    outlinePixels = 0;
    for (int x = edge.left(); x <= edge.right(); ++x)
        outlinePixels += QColor(shown.pixel(x, edge.top() + 1)).rgb() == highlight.rgb();
    EXPECT_EQ(outlinePixels, 0);
}

TEST(CorePaintSelection, TheStandardKeysReachTheEditingActions)
{
    auto canvas = shownCanvas(QSize(200, 100));
    auto pen = CorePaintToolFactory::paintTool(CorePaintToolFactory::Pen, canvas.get(), Qt::red, 6.0);
    canvas->setCurrentTool(pen.get());
    gesture(*canvas, { { 20, 20 }, { 180, 80 } });
    const QImage drawing = canvas->image().copy();

    QTest::keyClick(canvas.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(canvas->selectionFrame(), QRectF(0, 0, 200, 100));
    QTest::keyClick(canvas.get(), Qt::Key_Right);
    EXPECT_EQ(canvas->selectionFrame(), QRectF(1, 0, 200, 100));
    QTest::keyClick(canvas.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(sameBits(decoded(QGuiApplication::clipboard()->mimeData()->data("image/png"), "png"), drawing));
    QTest::keyClick(canvas.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(canvas->selectionFrame().isEmpty());
    QTest::keyClick(canvas.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(canvas->selectionFrame(), QRectF(0, 0, 200, 100));
    QTest::keyClick(canvas.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(canvas->selectionFrame().isEmpty());
    EXPECT_TRUE(sameBits(canvas->image(), drawing));
}
