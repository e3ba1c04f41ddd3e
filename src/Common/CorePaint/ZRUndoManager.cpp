#include "Common/CorePaint/ZRUndoManager.h"

#include <QTimer>

ZRUndoManager::ZRUndoManager(QObject* parent)
    : QObject(parent)
{
}

ZRUndoManager::~ZRUndoManager() = default;

void ZRUndoManager::registerUndo(std::function<void()> action)
{
    if (!action)
        return;
    if (m_mode == Mode::Normal)
        m_redoStack.clear();
    if (m_groupingLevel == 0 && !m_automaticGroupOpen) {
        m_automaticGroupOpen = true;
        scheduleAutomaticClose();
    }
    m_openGroup.push_back(std::move(action));
}

void ZRUndoManager::beginUndoGrouping()
{
    ++m_groupingLevel;
}

void ZRUndoManager::endUndoGrouping()
{
    if (m_groupingLevel == 0)
        return;
    --m_groupingLevel;
    if (m_groupingLevel == 0 && !m_automaticGroupOpen)
        closeOpenGroup();
}

int ZRUndoManager::groupingLevel() const
{
    return m_groupingLevel;
}

void ZRUndoManager::scheduleAutomaticClose()
{
    if (m_closeScheduled)
        return;
    m_closeScheduled = true;
    // The group of one event ends when control is back in the event loop.
    QTimer::singleShot(0, this, [this] {
        m_closeScheduled = false;
        if (!m_automaticGroupOpen)
            return;
        m_automaticGroupOpen = false;
        // An explicit group begun inside this event absorbs it and closes it itself.
        if (m_groupingLevel == 0)
            closeOpenGroup();
    });
}

void ZRUndoManager::closeOpenGroup()
{
    m_automaticGroupOpen = false;
    if (m_openGroup.empty())
        return;
    if (m_mode == Mode::Undoing)
        m_redoStack.push_back(std::move(m_openGroup));
    else
        m_undoStack.push_back(std::move(m_openGroup));
    m_openGroup.clear();
}

void ZRUndoManager::undo()
{
    m_groupingLevel = 0;
    closeOpenGroup();
    if (m_undoStack.empty())
        return;
    Group group = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    m_mode = Mode::Undoing;
    for (auto it = group.rbegin(); it != group.rend(); ++it)
        (*it)();
    closeOpenGroup();
    m_mode = Mode::Normal;
}

void ZRUndoManager::redo()
{
    m_groupingLevel = 0;
    closeOpenGroup();
    if (m_redoStack.empty())
        return;
    Group group = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    m_mode = Mode::Redoing;
    for (auto it = group.rbegin(); it != group.rend(); ++it)
        (*it)();
    closeOpenGroup();
    m_mode = Mode::Normal;
}

bool ZRUndoManager::canUndo() const
{
    return undoCount() > 0;
}

bool ZRUndoManager::canRedo() const
{
    return !m_redoStack.empty();
}

bool ZRUndoManager::isUndoing() const
{
    return m_mode == Mode::Undoing;
}

bool ZRUndoManager::isRedoing() const
{
    return m_mode == Mode::Redoing;
}

void ZRUndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    m_openGroup.clear();
    m_groupingLevel = 0;
    m_automaticGroupOpen = false;
}

bool ZRUndoManager::removeOldestUndoStep()
{
    if (m_undoStack.empty())
        return false;
    m_undoStack.erase(m_undoStack.begin());
    return true;
}

int ZRUndoManager::undoCount() const
{
    return int(m_undoStack.size()) + (m_openGroup.empty() || m_mode != Mode::Normal ? 0 : 1);
}

int ZRUndoManager::redoCount() const
{
    return int(m_redoStack.size());
}
