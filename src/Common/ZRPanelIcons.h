#pragma once
// The floating panel's images: the host's named image when it has one ("icon_…"), else a
// plain white glyph drawn here, so the panel is complete on any host. Main thread.
#include <QImage>
#include <QString>

namespace ZRPanelIcons {
// `name` is the image name ("icon_record"); side: the glyph's size in pixels when drawn.
QImage image(const QString& name, int side = 64);
} // namespace ZRPanelIcons
