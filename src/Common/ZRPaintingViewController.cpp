/*
 * Builds the annotation palette in code and turns clicks into calls on the recording controller.
 * The constructor first creates the buttons, the three radio groups and the signal connections,
 * then loads colours, stored selections and tooltips into them. A button's tag is its index: the
 * group reports the selected tag, and the handlers use it to find a swatch or a line size. The
 * tables in buildView and the colour and size lists of ZRSettings therefore have to keep the same
 * order. Handlers check that the index leads to a colour or size before they store or forward it;
 * the tool index is passed on as it is.
 */
#include "Common/ZRPaintingViewController.h"

#include "Common/CoreUI/ZRColorButton.h"
#include "Common/CoreUI/ZRHighlightButton.h"
#include "Common/CoreUI/ZRRadioGroupManager.h"
#include "Common/CoreUI/ZRStateButton.h"
#include "Common/ZRRecordController.h"
#include "Common/ZRSettings.h"
#include "Platform/Foundation/HostResources.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace {
QString localized(const char* key) { return HostResources::localizedString(QString::fromLatin1(key)); }

// One row of a button table. The pointer to member lets a single loop create a button and store it
// in the matching public field, so a new button needs a row here rather than its own block of
// code.
struct ButtonSpec {
    ZRStateButton* ZRPaintingViewController::*outlet;
    const char* name;
    const char* image;
    const char* tooltipKey;
};

// The host has no undo image: a white arrow bending back to the left.
QImage undoImage()
{
    // A new QImage has uninitialised pixels, so the fill with transparent has to come before any
    // painting.
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    // The shaft starts at the arrow's tip (18, 24), runs right to x 40, bends down and returns
    // left at y 50. With control points at x 56 the curve itself reaches x = (40 + 3*56 + 3*56 +
    // 40) / 8 = 52, which leaves room for the 6 wide pen inside the 64 box.
    path.moveTo(18, 24);
    path.lineTo(40, 24);
    path.cubicTo(56, 24, 56, 50, 40, 50);
    path.lineTo(24, 50);
    p.drawPath(path);
    // The two strokes of the head leave the tip at 45 degrees, 10 to the right and 10 up or down.
    p.drawLine(QPointF(18, 24), QPointF(28, 14));
    p.drawLine(QPointF(18, 24), QPointF(28, 34));
    return image;
}

// Makes the widget that holds the buttons of one radio group. It is a child of parent, so Qt
// deletes it with the parent, and its geometry is in the parent's coordinates.
QWidget* groupContainer(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setGeometry(geometry);
    return view;
}
} // namespace

// The order matters: loadView uses the buttons and groups that buildView creates, and those
// pointers are null until then.
ZRPaintingViewController::ZRPaintingViewController(QWidget* view, ZRRecordController* recordController, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_recordController(recordController)
{
    buildView();
    loadView();
}

void ZRPaintingViewController::buildView()
{
    // Row one: the swatches, then undo and clear; row two: the tools, then the sizes.
    m_colorView = groupContainer(m_view, "colorView", {12, 6, 280, 30});
    // This list, swatchNames and the swatch list in loadView run in the same order. The position
    // in them is also the colour's index in ZRSettings::lineColors, so a swatch moved in one list
    // has to move in the others.
    ZRColorButton* ZRPaintingViewController::*swatches[] = {
        &ZRPaintingViewController::redButn,    &ZRPaintingViewController::pinkButn,
        &ZRPaintingViewController::purpleButn, &ZRPaintingViewController::blueButn,
        &ZRPaintingViewController::greenButn,  &ZRPaintingViewController::yellowButn,
        &ZRPaintingViewController::orangeButn, &ZRPaintingViewController::grayButn,
        &ZRPaintingViewController::blackButn,  &ZRPaintingViewController::whiteButn};
    const char* swatchNames[] = {"redButn",    "pinkButn",   "purpleButn", "blueButn",  "greenButn",
                                 "yellowButn", "orangeButn", "grayButn",   "blackButn", "whiteButn"};
    for (int i = 0; i < 10; ++i) {
        auto* swatch = new ZRColorButton(m_colorView);
        swatch->setObjectName(QString::fromLatin1(swatchNames[i]));
        // The tag is what colorSelected compares with the group's selection and what is stored as
        // the colour index.
        swatch->setTag(i);
        // A step of 28 for 24 wide swatches leaves gaps of 4; the last one ends at 9 * 28 + 24 =
        // 276, inside the 280 wide container.
        swatch->setGeometry(i * 28, 3, 24, 24);
        // Without a focus policy a click on the palette leaves the keyboard focus where it was.
        swatch->setFocusPolicy(Qt::NoFocus);
        this->*swatches[i] = swatch;
    }

    // The row number becomes the tag and so the index handed to setPaintingTool. Reordering the
    // rows changes which tool a button picks.
    const ButtonSpec tools[] = {
        {&ZRPaintingViewController::rectButn, "rectButn", "icon_rect", "IDS_RECT"},
        {&ZRPaintingViewController::ellipseButn, "ellipseButn", "icon_ellipse", "IDS_ELLIPSE"},
        {&ZRPaintingViewController::lineButn, "lineButn", "icon_line", "IDS_LINE"},
        {&ZRPaintingViewController::arrowButn, "arrowButn", "icon_arrow", "IDS_ARROW"},
        {&ZRPaintingViewController::penButn, "penButn", "icon_pen", "IDS_PEN"},
        {&ZRPaintingViewController::markPenButn, "markPenButn", "icon_markpen", "IDS_MARKPEN"},
        {&ZRPaintingViewController::textButn, "textButn", "icon_text", "IDS_TEXT"},
    };
    // The row number is the index into ZRSettings::lineSizes and the value kept in the settings.
    const ButtonSpec sizes[] = {
        {&ZRPaintingViewController::fourPixButn, "fourPixButn", "icon_four_point", "IDS_4PIX"},
        {&ZRPaintingViewController::sixPixButn, "sixPixButn", "icon_six_point", "IDS_6PIX"},
        {&ZRPaintingViewController::eightPixButn, "eightPixButn", "icon_eight_point", "IDS_8PIX"},
        {&ZRPaintingViewController::tenPixButn, "tenPixButn", "icon_ten_point", "IDS_10PIX"},
    };
    // The tools take x 12 to 236 and the sizes x 250 to 386, so the two containers sit side by
    // side without overlap.
    m_toolView = groupContainer(m_view, "toolView", {12, 40, 7 * 32, 32});
    m_sizeView = groupContainer(m_view, "lineSizeView", {250, 40, 4 * 34, 32});
    // Fills one container from its table. Tags restart at 0 in each container, so a tag identifies
    // a button within its own group and not across the palette.
    auto makeButtons = [this](QWidget* container, const auto& specs, int pitch) {
        int tag = 0;
        for (const ButtonSpec& entry : specs) {
            auto* button = new ZRStateButton(container);
            button->setObjectName(QString::fromLatin1(entry.name));
            button->setTag(tag);
            // Each cell is pitch wide with a margin of 2 at the left: with a pitch of 32 the
            // second button starts at 34 and ends at 62.
            button->setGeometry(tag * pitch + 2, 2, 28, 28);
            button->setFocusPolicy(Qt::NoFocus);
            this->*entry.outlet = button;
            ++tag;
        }
    };
    makeButtons(m_toolView, tools, 32);
    makeButtons(m_sizeView, sizes, 34);

    undoButn = new ZRHighlightButton(m_view);
    undoButn->setObjectName(QStringLiteral("undoButn"));
    undoButn->setGeometry(310, 5, 32, 32);
    undoButn->setImage(undoImage());
    undoButn->setFocusPolicy(Qt::NoFocus);
    clearButn = new ZRHighlightButton(m_view);
    clearButn->setObjectName(QStringLiteral("clearButn"));
    clearButn->setGeometry(352, 5, 32, 32);
    clearButn->setImage(HostResources::imageNamed(QStringLiteral("icon_delete")));
    clearButn->setFocusPolicy(Qt::NoFocus);

    // The groups receive their containers after the buttons have been added, so a group that looks
    // at the children at this point finds them all.
    colorGroup = new ZRRadioGroupManager(this);
    colorGroup->setGroupView(m_colorView);
    toolGroup = new ZRRadioGroupManager(this);
    toolGroup->setGroupView(m_toolView);
    lineSizeGroup = new ZRRadioGroupManager(this);
    lineSizeGroup->setGroupView(m_sizeView);
    connect(colorGroup, &ZRRadioGroupManager::triggered, this, &ZRPaintingViewController::colorSelected);
    connect(toolGroup, &ZRRadioGroupManager::triggered, this, &ZRPaintingViewController::toolSelected);
    connect(lineSizeGroup, &ZRRadioGroupManager::triggered, this, &ZRPaintingViewController::lineSizeSelected);
    connect(undoButn, &ZRHighlightButton::clicked, this, &ZRPaintingViewController::undo);
    connect(clearButn, &ZRHighlightButton::clicked, this, &ZRPaintingViewController::clear);

    // Step 2 of loading, done here while the tables are at hand.
    for (const ButtonSpec& entry : tools)
        setupButton(this->*entry.outlet, HostResources::imageNamed(QString::fromLatin1(entry.image)),
                    localized(entry.tooltipKey));
    for (const ButtonSpec& entry : sizes)
        setupButton(this->*entry.outlet, HostResources::imageNamed(QString::fromLatin1(entry.image)),
                    localized(entry.tooltipKey));
}

void ZRPaintingViewController::loadView()
{
    // 1.
    const QList<QColor> colors = ZRSettings::lineColors();
    // Same order as the tags given in buildView, so colour i lands on the swatch with tag i.
    const QList<ZRColorButton*> swatches = {redButn,   pinkButn,   purpleButn, blueButn,  greenButn,
                                            yellowButn, orangeButn, grayButn,   blackButn, whiteButn};
    // Stops at the shorter list: with fewer stored colours than swatches the rest keep the colour
    // they were created with.
    for (int i = 0; i < swatches.size() && i < colors.size(); ++i)
        swatches[i]->setColor(colors[i]);
    // 2. done with the buttons (setupButton). 3.
    ZRSettings* settings = ZRSettings::sharedSettings();
    // The colour and size selections come from the settings. The tool is not stored, so the
    // palette starts with index 0, the rectangle.
    colorGroup->setSelectedItem(int(settings->drawingColorIndex()));
    lineSizeGroup->setSelectedItem(int(settings->drawingSizeIndex()));
    toolGroup->setSelectedItem(0);
    // 4.
    undoButn->setToolTip(localized("IDS_UNDO"));
    clearButn->setToolTip(localized("IDS_CLEAR"));
}

// Gives a button its whole look from one image: the plain and off states use it unchanged, and the
// on state is a tinted copy, so no second picture has to be supplied.
void ZRPaintingViewController::setupButton(ZRStateButton* button, const QImage& image, const QString& tooltip)
{
    // About (78, 186, 235) in 8-bit values, a light blue shared by hover and the on state.
    const QColor tint = QColor::fromRgbF(0.306f, 0.729f, 0.922f, 1.0f);
    button->setImage(image);
    button->setHoverTintColor(tint);
    button->setOffImage(image);
    button->setOnImage(ZRHighlightButton::imageTintedWithColor(image, tint));
    button->setToolTip(tooltip);
}

void ZRPaintingViewController::toolSelected(ZRRadioGroupManager* group)
{
    m_recordController->setPaintingTool(group->selectedItem());
}

// Takes the colour from the swatch itself and not from the settings list, so what is sent is what
// the swatch shows.
void ZRPaintingViewController::colorSelected(ZRRadioGroupManager* group)
{
    QColor color;
    // The container's children are plain QObjects; the cast gives null for anything that is not a
    // swatch, and the loop passes over it.
    for (QObject* child : group->groupView()->children()) {
        auto* swatch = qobject_cast<ZRColorButton*>(child);
        if (swatch && swatch->tag() == group->selectedItem()) {
            color = swatch->color();
            break;
        }
    }
    // The colour stays invalid when no swatch has the selected tag, and then neither the settings
    // nor the canvas change.
    if (!color.isValid())
        return;
    ZRSettings::sharedSettings()->setDrawingColorIndex(group->selectedItem());
    m_recordController->setPaintingColor(color);
}

// The index is checked against the size list before it is stored, so an empty selection or a
// shorter list cannot put an unusable index into the settings from here.
void ZRPaintingViewController::lineSizeSelected(ZRRadioGroupManager* group)
{
    const QList<double> sizes = ZRSettings::lineSizes();
    const int item = group->selectedItem();
    if (item < 0 || item >= sizes.size())
        return;
    ZRSettings::sharedSettings()->setDrawingSizeIndex(item);
    // The detour through float rounds to single precision: 4.0 stays 4.0, while a size such as 4.1
    // changes slightly.
    m_recordController->setPaintingToolLineSize(double(float(sizes[item])));
}

void ZRPaintingViewController::clear()
{
    m_recordController->clearPaintingCanvas();
}

void ZRPaintingViewController::undo()
{
    m_recordController->undoPainting();
}
