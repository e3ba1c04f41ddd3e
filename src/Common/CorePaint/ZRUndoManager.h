#pragma once
// An undo manager with event-grouped steps: every action registered while no group is open
// joins one automatic group that closes when control returns to the event loop; an explicit
// group (beginUndoGrouping / endUndoGrouping, which may nest) spans several events, e.g. a
// press-drag-release gesture. Actions registered while undoing land on the redo stack, and
// while redoing on the undo stack, so an action that registers its inverse gives redo for free.
// Main thread only. Owns its actions.
#include <QObject>

#include <functional>
#include <vector>

class ZRUndoManager : public QObject {
    Q_OBJECT
public:
    explicit ZRUndoManager(QObject* parent = nullptr);
    ~ZRUndoManager() override;

    // Adds an action to the open group (opening an automatic one if none is open). A
    // registration outside undo and redo forgets every redo step.
    void registerUndo(std::function<void()> action);

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const;

    // Closes any open group first; runs the newest group's actions, newest first.
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const;
    bool isRedoing() const;

    // Forgets every step on both stacks and any open group.
    void removeAllActions();
    // Forgets the oldest closed undo step (a bounded history drops from the far end); false
    // when there is none.
    bool removeOldestUndoStep();

    int undoCount() const; // closed groups that can be undone (an open non-empty group counts)
    int redoCount() const;

private:
    using Group = std::vector<std::function<void()>>;
    enum class Mode { Normal, Undoing, Redoing };

    void closeOpenGroup();
    void scheduleAutomaticClose();

    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    Group m_openGroup;
    int m_groupingLevel = 0;
    bool m_automaticGroupOpen = false;
    bool m_closeScheduled = false;
    Mode m_mode = Mode::Normal;
};
