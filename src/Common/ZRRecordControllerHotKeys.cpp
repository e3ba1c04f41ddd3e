// ZRRecordController: the global hot keys, their actions and guards.
#include "Common/ZRRecordController.h"

#include "Common/ZRDatabase/ZRMediaDatabase.h"
#include "Common/ZRExportDirectoryChooser.h"
#include "Common/ZRSettings.h"
#include "Platform/Foundation/Log.h"
#include "Platform/X11/XHotKeyRegistry.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMap>
#include <QSet>

namespace {
// Both ends are included. A type outside these two bounds is still stored by
// registerHotKeyWithKeyCode, but gets no registration.
bool isKnownType(qint64 type)
{
    return type >= ZRHotKeyTypeStartRecord && type <= ZRHotKeyTypeCaptureScreen;
}

} // namespace

void ZRRecordController::registerStoredHotKeys()
{
    // The loop walks a copy, because registerHotKeyWithKeyCode removes and re-inserts each entry
    // in the live table, which would upset iterators over it.
    const ZRHotkeyTable stored = ZRSettings::sharedSettings()->hotkeys();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        registerHotKeyWithKeyCode(it.value().keyCode, it.value().modifierFlags, it.key());
}

void ZRRecordController::registerHotKeyWithKeyCode(quint16 keyCode, quint64 modifierFlags, qint64 type)
{
    // 1. The type's earlier combination is freed first.
    unregisterHotKey(type);
    // 2. The action holds the controller weakly.
    if (isKnownType(type)) {
        QPointer<ZRRecordController> weakSelf(this);
        const auto handle = XHotKeyRegistry::shared().registerHotKey(keyCode, modifierFlags, [weakSelf, type] {
            if (weakSelf)
                weakSelf->runHotKeyAction(type);
        });
        // Only a granted registration enters the set. A refused one is stored but stays out of it,
        // which is how unregisterHotKey and releaseHotKeys know to leave that combination alone.
        if (handle)
            m_registeredHotKeyTypes.insert(type);
    }
    // 3. Stored whatever the service answered.
    ZRSettings::sharedSettings()->hotkeys()[type] = ZRHotkey{keyCode, modifierFlags};
}

void ZRRecordController::unregisterHotKey(qint64 type)
{
    ZRHotkeyTable& table = ZRSettings::sharedSettings()->hotkeys();
    // 1. Only a registration this type made: a combination refused as a duplicate belongs
    // to the type that registered it first and keeps working.
    const auto entry = table.constFind(type);
    // remove() is true only when the type was in the set, so the test also clears the mark. The
    // entry has to be used before it leaves the table below, since it holds the key code and
    // modifiers to release.
    if (entry != table.cend() && m_registeredHotKeyTypes.remove(type))
        XHotKeyRegistry::shared().unregisterHotKey(entry->keyCode, entry->modifierFlags);
    // 2.
    table.remove(type);
}

// Gives the combinations back but leaves the table as it is, so registerStoredHotKeys can set the
// same ones up again.
void ZRRecordController::releaseHotKeys()
{
    const ZRHotkeyTable& table = ZRSettings::sharedSettings()->hotkeys();
    for (qint64 type : std::as_const(m_registeredHotKeyTypes)) {
        const auto entry = table.constFind(type);
        if (entry != table.cend())
            XHotKeyRegistry::shared().unregisterHotKey(entry->keyCode, entry->modifierFlags);
    }
    // With the marks gone, a later unregisterHotKey does not release the same combination a second
    // time.
    m_registeredHotKeyTypes.clear();
}

bool ZRRecordController::isHotKeyTakenByAnotherProgram(qint64 type) const
{
    const ZRHotkeyTable& table = ZRSettings::sharedSettings()->hotkeys();
    const auto entry = table.constFind(type);
    return entry != table.cend()
        && XHotKeyRegistry::shared().isTakenByAnotherProgram(entry->keyCode, entry->modifierFlags);
}

QWidget* ZRRecordController::exportDirectoryChooser() const
{
    return m_exportDirectoryChooser.data();
}

void ZRRecordController::runHotKeyAction(qint64 type)
{
    if (!m_isLaunched)
        return;
    switch (type) {
    case ZRHotKeyTypeStartRecord:
        // A source of 0 or less counts as none chosen.
        if (m_recordingSource <= 0 || m_isSelectingCaptureRegion)
            return;
        // A further press during the visible countdown does nothing, so it cannot lead to a second
        // start.
        if (m_countdownWindowController && m_countdownWindowController->isVisible())
            return;
        runWithExportDirectory([this] { startRecord(nullptr); });
        break;
    case ZRHotKeyTypeStopRecord:
        stopRecording(nullptr);
        break;
    case ZRHotKeyTypePauseOrResumeRecord:
        pauseOrResumeRecording();
        break;
    case ZRHotKeyTypeCaptureScreen:
        if (m_isSelectingCaptureRegion)
            return;
        runWithExportDirectory([this] { captureScreen(nullptr); });
        break;
    default:
        break;
    }
}

void ZRRecordController::runWithExportDirectory(std::function<void()> action)
{
    // A folder that was set but has since been deleted is treated like no folder at all.
    if (m_exportDirectory && QFileInfo(*m_exportDirectory).isDir()) {
        action();
        return;
    }
    // One chooser at a time; a second press brings it to the front with the newer action.
    if (m_exportDirectoryChooser)
        m_exportDirectoryChooser->close();
    QPointer<ZRRecordController> weakSelf(this);
    m_exportDirectoryChooser = ZRExportDirectoryChooser::choose(nullptr, [weakSelf, action](const QString& path) {
        // The action holds a plain pointer to the controller, so this check must come before it
        // runs.
        if (!weakSelf)
            return;
        // The folder is set before the action, which would otherwise run without one.
        weakSelf->setExportDirectory(path);
        ZRSettings::sharedSettings()->setExportDirectory(path);
        ZRMediaDatabase::sharedDB()->addExportPath(path);
        action();
    });
}
