#pragma once
// What the library does with files outside itself: the clipboard and drag data for a set
// of files (text/uri-list, x-special/gnome-copied-files so file managers paste copies,
// plain text paths, and the picture for a single image), opening, e-mailing and showing
// in the file manager. Only files that exist are offered. Main thread only.
#include "Common/MediaController/ZRMediaItem.h"

#include <QList>
#include <memory>

class QMimeData;

namespace ZRMediaFileActions {
using Items = QList<std::shared_ptr<ZRMediaItem>>;
// The items whose files exist, in the given order.
Items existing(const Items& items);
// Null when none of the files exists.
QMimeData* mimeDataForFiles(const Items& items, bool withImage);
// Copies the existing files to the clipboard; clears it (and returns false) when none exists.
bool copyToClipboard(const Items& items, bool withImage = false);
bool openWithDefaultApplication(const ZRMediaItem& item);
// xdg-email --attach <file>; false when it cannot be started.
bool sendByEmail(const ZRMediaItem& item);
// The existing files selected in the file manager; false when none exists.
bool reveal(const Items& items);
} // namespace ZRMediaFileActions
