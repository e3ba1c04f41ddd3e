/*
 * Builds and shows a folder dialog and returns at once; the choice arrives later through the
 * dialog's fileSelected signal.
 */
#include "Common/ZRExportDirectoryChooser.h"

#include "Common/ZRFolderPathCompleter.h"
#include "Platform/Foundation/HostResources.h"
#include "Platform/Foundation/Log.h"

#include <QApplication>
#include <QFileDialog>

QFileDialog* ZRExportDirectoryChooser::choose(QWidget* sheetWindow, std::function<void(const QString& path)> chosen)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        zrLog("%s  no windows here: the output folder cannot be chosen", __func__);
        return nullptr;
    }
    // window() climbs from any child widget to its top-level window. That window becomes the
    // parent and deletes the dialog if it goes first, so a caller should not keep the returned
    // pointer unguarded.
    auto* dialog = new QFileDialog(sheetWindow ? sheetWindow->window() : nullptr);
    dialog->setObjectName(QStringLiteral("exportDirectoryChooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // Qt's own dialog: the same on every desktop, and one that tests can drive.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::LookIn, HostResources::localizedString(QStringLiteral("IDS_SELECT_OUTPUT_PATH")));
    dialog->setWindowTitle(HostResources::localizedString(QStringLiteral("IDS_SELECT_OUTPUT_PATH")));
    dialog->setWindowModality(sheetWindow ? Qt::WindowModal : Qt::NonModal);
    // The dialog is sender and context, so the callback is destroyed with it. Whatever the
    // callback captured has to stay valid until then.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen = std::move(chosen)](const QString& path) {
        if (chosen && !path.isEmpty())
            chosen(path);
    });
    ZRFolderPathCompleter::install(dialog);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}
