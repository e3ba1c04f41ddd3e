#pragma once
// The output-folder chooser: directories only, new folders allowed, one selection, with
// the message "IDS_SELECT_OUTPUT_PATH". Modeless when given no window, otherwise a sheet
// (window-modal) on that window. The callback runs on the main thread with the chosen
// path, only when the person confirms. Needs a QApplication; without one it logs and
// never calls back. The dialog deletes itself when closed.
#include <QString>
#include <functional>

class QWidget;
class QFileDialog;

namespace ZRExportDirectoryChooser {
// Returns the dialog (already shown), or null when no dialog can be shown.
QFileDialog* choose(QWidget* sheetWindow, std::function<void(const QString& path)> chosen);
} // namespace ZRExportDirectoryChooser
