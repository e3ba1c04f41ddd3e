/*
 * Supplies the floating panel's pictures by name, trying the host's resources first and a table of
 * drawing functions second. The functions draw in a fixed box of 64 by 64 units, and image scales
 * the painter so that the same coordinates serve whatever size is asked for. The table is built on
 * first use and kept. A name found in neither place yields a null image, which callers can test
 * with isNull.
 */
#include "Common/ZRPanelIcons.h"

#include "Platform/Foundation/HostResources.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <map>

namespace {
using Glyph = std::function<void(QPainter&)>; // draws into a 64 x 64 box, white

// The width is in units of the 64 box, so lines scale with the icon. Round caps and joins extend
// half the width beyond the end points, which is why the glyphs keep some distance from the box
// edge.
QPen stroke(double width) { return QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// The table is a function-local static: it is built at the first lookup and shared by later ones.
// To add a glyph, add a name and a function that sets its own pen or brush.
const std::map<QString, Glyph>& glyphs()
{
    static const std::map<QString, Glyph> table = {
        {"icon_screen", [](QPainter& p) {
             p.setPen(stroke(5));
             p.drawRoundedRect(QRectF(8, 12, 48, 32), 4, 4);
             p.drawLine(QPointF(24, 54), QPointF(40, 54));
             p.drawLine(QPointF(32, 44), QPointF(32, 54));
         }},
        {"icon_microphone", [](QPainter& p) {
             p.setPen(stroke(5));
             p.drawRoundedRect(QRectF(23, 6, 18, 32), 9, 9);
             QPainterPath cup;
             cup.moveTo(14, 30);
             // With end points at y 30 and control points at y 52 the curve sinks to 30 + 0.75 *
             // 22 = 46.5, which is where the stand below it starts.
             cup.cubicTo(14, 52, 50, 52, 50, 30);
             p.drawPath(cup);
             p.drawLine(QPointF(32, 47), QPointF(32, 58));
         }},
        {"icon_webcam", [](QPainter& p) {
             p.setPen(stroke(5));
             p.drawEllipse(QPointF(32, 28), 20, 20);
             p.drawEllipse(QPointF(32, 28), 7, 7);
             p.drawLine(QPointF(20, 58), QPointF(44, 58));
         }},
        {"icon_disclosure", [](QPainter& p) {
             QPainterPath tri;
             tri.moveTo(16, 24);
             tri.lineTo(48, 24);
             tri.lineTo(32, 44);
             tri.closeSubpath();
             p.fillPath(tri, Qt::white);
         }},
        {"icon_lock", [](QPainter& p) {
             p.setPen(stroke(5));
             // Qt counts arcs in sixteenths of a degree, starting at three o'clock and going
             // counter-clockwise, so 180 * 16 is the upper half of the ellipse. It ends at y 8 +
             // 14 = 22, where the two straight legs take over.
             p.drawArc(QRectF(20, 8, 24, 28), 0, 180 * 16);
             p.drawLine(QPointF(20, 22), QPointF(20, 30));
             p.drawLine(QPointF(44, 22), QPointF(44, 30));
             p.fillRect(QRectF(14, 30, 36, 26), Qt::white);
         }},
        {"icon_unlock", [](QPainter& p) {
             p.setPen(stroke(5));
             // The same arc as in the closed lock, moved right and up. A single leg is drawn, at x
             // 54 beside the body, so the shackle stands open.
             p.drawArc(QRectF(30, 4, 24, 28), 0, 180 * 16);
             p.drawLine(QPointF(54, 18), QPointF(54, 26));
             p.fillRect(QRectF(8, 30, 36, 26), Qt::white);
         }},
        {"icon_screenshot", [](QPainter& p) {
             p.setPen(stroke(5));
             p.drawRoundedRect(QRectF(6, 18, 52, 36), 5, 5);
             p.drawRect(QRectF(22, 10, 20, 8));
             p.drawEllipse(QPointF(32, 36), 10, 10);
         }},
        {"icon_record", [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::white);
             p.drawEllipse(QPointF(32, 32), 26, 26);
             // The red disc has to come after the white one: radius 18 over radius 26 leaves a
             // white ring 8 wide.
             p.setBrush(QColor(230, 45, 45));
             p.drawEllipse(QPointF(32, 32), 18, 18);
         }},
        {"icon_media", [](QPainter& p) {
             p.setPen(stroke(4));
             p.drawRoundedRect(QRectF(8, 12, 48, 40), 4, 4);
             QPainterPath tri;
             tri.moveTo(27, 22);
             tri.lineTo(42, 32);
             tri.lineTo(27, 42);
             tri.closeSubpath();
             p.fillPath(tri, Qt::white);
         }},
        {"icon_preference", [](QPainter& p) {
             p.setPen(stroke(4));
             // Eight teeth, 45 degrees apart. Saving and restoring the painter makes every angle
             // count from the upright position; without it the translations and rotations would
             // add up.
             for (int i = 0; i < 8; ++i) {
                 p.save();
                 p.translate(32, 32);
                 p.rotate(i * 45);
                 p.fillRect(QRectF(-5, -27, 10, 12), Qt::white);
                 p.restore();
             }
             // The ring of radius 17 is drawn 4 wide, from 15 to 19, and so covers the inner ends
             // of the teeth, which start 15 from the centre.
             p.drawEllipse(QPointF(32, 32), 17, 17);
             p.drawEllipse(QPointF(32, 32), 7, 7);
         }},
        {"icon_pause", [](QPainter& p) {
             // The bars cover x 16 to 27 and 37 to 48, mirror images about the centre at 32.
             p.fillRect(QRectF(16, 12, 11, 40), Qt::white);
             p.fillRect(QRectF(37, 12, 11, 40), Qt::white);
         }},
        {"icon_resume", [](QPainter& p) {
             QPainterPath tri;
             tri.moveTo(18, 10);
             tri.lineTo(52, 32);
             tri.lineTo(18, 54);
             tri.closeSubpath();
             p.fillPath(tri, Qt::white);
         }},
        {"icon_stop", [](QPainter& p) {
             QPainterPath square;
             square.addRoundedRect(QRectF(14, 14, 36, 36), 5, 5);
             p.fillPath(square, Qt::white);
         }},
        {"icon_draw", [](QPainter& p) {
             p.setPen(stroke(5));
             QPainterPath pen;
             pen.moveTo(14, 50);
             pen.lineTo(18, 38);
             pen.lineTo(44, 12);
             pen.lineTo(52, 20);
             pen.lineTo(26, 46);
             pen.closeSubpath();
             p.drawPath(pen);
         }},
        {"icon_on", [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(76, 217, 100));
             p.drawEllipse(QPointF(32, 32), 28, 28);
         }},
        {"icon_off", [](QPainter& p) {
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(255, 69, 58));
             p.drawEllipse(QPointF(32, 32), 28, 28);
             // The white bar is drawn after the red disc, since a later shape covers an earlier
             // one.
             p.setPen(stroke(8));
             p.drawLine(QPointF(20, 32), QPointF(44, 32));
         }},
    };
    return table;
}
} // namespace

QImage ZRPanelIcons::image(const QString& name, int side)
{
    // A host image is returned in its own size; side applies to drawn glyphs alone, so a caller
    // that needs an exact size has to scale the result.
    const QImage named = HostResources::imageNamed(name);
    if (!named.isNull())
        return named;
    const auto it = glyphs().find(name);
    // An unknown name gives a null image and no message.
    if (it == glyphs().end())
        return {};
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 64.0, side / 64.0);
    it->second(painter);
    return image;
}
