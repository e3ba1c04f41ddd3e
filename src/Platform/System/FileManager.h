#pragma once
// Showing files in the desktop's file manager: org.freedesktop.FileManager1.ShowItems on
// the session bus (the file manager opens their folder with them selected), and, when no
// file manager answers, the folder of the first file opened with the default application.
// Main thread; the D-Bus call waits at most callTimeoutMs.
#include <QList>
#include <QUrl>

namespace FileManager {
constexpr int callTimeoutMs = 3000;
// False when nothing could be shown (no URLs, or neither way worked).
bool showItems(const QList<QUrl>& fileUrls);
// Opens a URL with the desktop's default application (xdg-open through Qt); false on failure.
bool openWithDefaultApplication(const QUrl& url);
} // namespace FileManager
