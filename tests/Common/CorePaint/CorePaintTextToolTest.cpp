// The text tool on a shown canvas: opening boxes, the width rule, committing text as one undo
// step, empty boxes, tool switches and colours.
#include "CanvasTestSupport.h"

#include "Common/CorePaint/Tools/CorePaintTextTool.h"
#include "Common/CorePaint/Tools/CorePaintToolFactory.h"
#include "Common/CorePaint/ZRPaintTextView.h"
#include "Common/CorePaint/ZRUndoManager.h"

#include <gtest/gtest.h>

using namespace CanvasTest;

namespace {

struct TextCanvas {
    std::unique_ptr<CorePaintView> canvas = shownCanvas(QSize(500, 400));
    CorePaintTextTool tool { canvas.get() };
    TextCanvas()
    {
        tool.setColor(Qt::blue);
        canvas->setCurrentTool(&tool);
        canvas->activateWindow();
    }
    ZRPaintTextView* clickAndType(QPointF at, const QString& text)
    {
        gesture(*canvas, { at });
        ZRPaintTextView* box = tool.textbox();
        if (box && !text.isEmpty())
            QTest::keyClicks(box, text);
        return box;
    }
};

bool hasOrange(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() > 0 && c.red() > 200 && c.green() > 80 && c.green() < 180 && c.blue() < 60)
                return true;
        }
    return false;
}

} // namespace

TEST(CorePaintTextTool, AClickOpensABoxAtThePressPointThatWidensWithTheText)
{
    TextCanvas t;
    ZRPaintTextView* box = t.clickAndType({ 100, 200 }, QString());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->frame(), QRectF(100.5, 200.5, 81, 17));
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->parentWidget(), t.canvas.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }, 2000)) << "typing goes into the box at once";
    EXPECT_EQ(t.canvas->undoManager()->undoCount(), 0) << "a press with no open text registers nothing";

    for (const QString& text : { QStringLiteral("a"), QStringLiteral("bcdefghijklmnopqrstuvwxyz0123456789") }) {
        QTest::keyClicks(box, text);
        const double expected = std::max(box->textWidth() + 14.0, 80.0);
        EXPECT_DOUBLE_EQ(box->frame().width(), expected) << box->toPlainText().toStdString();
        EXPECT_DOUBLE_EQ(box->frame().x(), 100.5);
        EXPECT_DOUBLE_EQ(box->frame().y() + box->frame().height(), 200.5 + 17) << "the top edge stays put";
    }
    EXPECT_GT(box->frame().width(), 80.0);
}

TEST(CorePaintTextTool, ClickingElsewhereCommitsTheTextAsOneUndoStepAndOpensANewBox)
{
    TextCanvas t;
    ZRPaintTextView* first = t.clickAndType({ 100, 200 }, QStringLiteral("abc"));
    ASSERT_NE(first, nullptr);
    const QRect boxPixels = t.canvas->imagePixelRectFromViewRect(first->frame());
    EXPECT_EQ(opaquePixels(t.canvas->image()), 0);

    t.clickAndType({ 300, 50 }, QString());
    EXPECT_GT(opaquePixels(t.canvas->image(), boxPixels), 10) << "the text is in the committed image";
    EXPECT_EQ(opaquePixels(t.canvas->image()), opaquePixels(t.canvas->image(), boxPixels)) << "and only there";
    EXPECT_FALSE(hasOrange(t.canvas->image())) << "the editing frame is not committed";
    ASSERT_NE(t.tool.textbox(), nullptr);
    EXPECT_NE(t.tool.textbox(), first);
    EXPECT_EQ(t.tool.textbox()->frame().topLeft(), QPointF(300.5, 50.5));
    EXPECT_TRUE(t.tool.text().isEmpty());
    EXPECT_EQ(t.canvas->undoManager()->undoCount(), 1);

    t.canvas->undo();
    EXPECT_EQ(opaquePixels(t.canvas->image()), 0);
}

// Clicking elsewhere, switching tools and applying: an empty box leaves no trace and no undo step.
TEST(CorePaintTextTool, AnEmptyBoxGoesAwayWithoutATrace)
{
    const struct {
        const char* name;
        std::function<void(TextCanvas&, CorePaintTool& other)> finish;
        bool boxRemains;
    } cases[] = {
        { "click elsewhere", [](TextCanvas& t, CorePaintTool&) { gesture(*t.canvas, { { 300, 300 } }); }, true },
        { "switch tools", [](TextCanvas& t, CorePaintTool& other) { t.canvas->setCurrentTool(&other); }, false },
        { "apply", [](TextCanvas& t, CorePaintTool&) { t.canvas->applyTextTool(); }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextCanvas t;
        auto other = CorePaintToolFactory::paintTool(CorePaintToolFactory::Line, t.canvas.get(), Qt::red, 4.0);
        QPointer<ZRPaintTextView> first = t.clickAndType({ 40, 40 }, QString());
        ASSERT_TRUE(first);
        c.finish(t, *other);
        QCoreApplication::processEvents();
        EXPECT_TRUE(first.isNull() || !first->isVisible());
        EXPECT_EQ(t.tool.textbox() != nullptr, c.boxRemains);
        EXPECT_EQ(opaquePixels(t.canvas->image()), 0);
        EXPECT_EQ(t.canvas->undoManager()->undoCount(), 0);
    }
}

TEST(CorePaintTextTool, SwitchingToolsCommitsTheTextBeforeTheNewToolIsCurrent)
{
    struct Delegate : CorePaintViewDelegate {
        int opaqueAtWillChange = -1;
        void paintViewToolWillChange(CorePaintView* view) override { opaqueAtWillChange = opaquePixels(view->image()); }
    } delegate;
    TextCanvas t;
    t.canvas->setDelegate(&delegate);
    auto pen = CorePaintToolFactory::paintTool(CorePaintToolFactory::Pen, t.canvas.get(), Qt::red, 4.0);
    t.clickAndType({ 60, 60 }, QStringLiteral("Hello"));

    t.canvas->setCurrentTool(&t.tool); // the same tool: nothing happens, the box stays open
    EXPECT_NE(t.tool.textbox(), nullptr);
    EXPECT_EQ(opaquePixels(t.canvas->image()), 0);

    t.canvas->setCurrentTool(pen.get());
    EXPECT_GT(delegate.opaqueAtWillChange, 0) << "committed before the delegate hears of the change";
    EXPECT_EQ(t.tool.textbox(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(t.canvas->undoManager()->undoCount(), 1);
    t.canvas->undo();
    EXPECT_EQ(opaquePixels(t.canvas->image()), 0);
}

TEST(CorePaintTextTool, AnOpenBoxKeepsItsColourTheNextBoxTakesTheNewOne)
{
    TextCanvas t;
    ZRPaintTextView* first = t.clickAndType({ 20, 300 }, QStringLiteral("x"));
    ASSERT_NE(first, nullptr);
    t.tool.setColor(Qt::green);
    EXPECT_EQ(first->palette().color(QPalette::Text), QColor(Qt::blue));
    t.clickAndType({ 20, 100 }, QString());
    ASSERT_NE(t.tool.textbox(), nullptr);
    EXPECT_EQ(t.tool.textbox()->palette().color(QPalette::Text), QColor(Qt::green));

    // The committed text is blue.
    bool blue = false;
    const QImage& image = t.canvas->image();
    for (int y = 0; y < image.height() && !blue; ++y)
        for (int x = 0; x < image.width() && !blue; ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            blue = c.alpha() > 128 && c.blue() > 128 && c.green() < 60 && c.red() < 60;
        }
    EXPECT_TRUE(blue);
}

TEST(CorePaintTextTool, AppliedTextIsOneUndoStep)
{
    TextCanvas t;
    t.clickAndType({ 200, 200 }, QStringLiteral("two"));
    ZRPaintTextView* box = t.tool.textbox();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClicks(box, QStringLiteral("lines"));
    EXPECT_GT(box->frame().height(), 17.0) << "a second line makes the box taller";
    t.canvas->applyTextTool();
    EXPECT_EQ(t.tool.textbox(), nullptr);
    EXPECT_GT(opaquePixels(t.canvas->image()), 0);
    EXPECT_EQ(t.canvas->lastPos(), QPointF(0, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(t.canvas->undoManager()->undoCount(), 1);
    t.canvas->undo();
    EXPECT_EQ(opaquePixels(t.canvas->image()), 0);
    t.canvas->redo();
    EXPECT_GT(opaquePixels(t.canvas->image()), 0);
}
