// Event-grouped undo steps, explicit groups across events, redo through re-registration.
#include "Common/CorePaint/ZRUndoManager.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {
// A value whose every change registers its inverse, like the canvas's images.
struct Value {
    ZRUndoManager& undo;
    int value = 0;
    void set(int v)
    {
        const int old = value;
        undo.registerUndo([this, old] { set(old); });
        value = v;
    }
};
} // namespace

TEST(ZRUndoManager, RegistrationsOfOneEventAreOneStep)
{
    ZRUndoManager undo;
    Value v { undo };
    v.set(1);
    v.set(2);
    EXPECT_EQ(undo.undoCount(), 1);
    QCoreApplication::processEvents(); // the event ends
    v.set(3);
    QCoreApplication::processEvents();
    EXPECT_EQ(undo.undoCount(), 2);

    undo.undo();
    EXPECT_EQ(v.value, 2);
    undo.undo();
    EXPECT_EQ(v.value, 0) << "both changes of the first event go together";
    EXPECT_FALSE(undo.canUndo());
    undo.undo(); // nothing left: no effect
    EXPECT_EQ(v.value, 0);
    EXPECT_EQ(undo.redoCount(), 2);
    undo.redo();
    EXPECT_EQ(v.value, 2);
    undo.redo();
    EXPECT_EQ(v.value, 3);
    EXPECT_FALSE(undo.canRedo());
}

TEST(ZRUndoManager, AnExplicitGroupSpansEvents)
{
    ZRUndoManager undo;
    Value v { undo };
    undo.beginUndoGrouping();
    v.set(1);
    QCoreApplication::processEvents();
    v.set(2);
    QCoreApplication::processEvents();
    undo.beginUndoGrouping(); // nested
    v.set(3);
    undo.endUndoGrouping();
    QCoreApplication::processEvents();
    EXPECT_EQ(undo.groupingLevel(), 1);
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 1);
    undo.undo();
    EXPECT_EQ(v.value, 0);
    undo.redo();
    EXPECT_EQ(v.value, 3);
}

TEST(ZRUndoManager, ANewChangeForgetsRedoAndRemoveAllForgetsEverything)
{
    ZRUndoManager undo;
    Value v { undo };
    v.set(1);
    QCoreApplication::processEvents();
    v.set(2);
    QCoreApplication::processEvents();
    undo.undo();
    ASSERT_TRUE(undo.canRedo());
    v.set(5);
    EXPECT_FALSE(undo.canRedo());
    QCoreApplication::processEvents();

    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(v.value, 5);

    // An open explicit group is dropped too, and the next registrations start afresh.
    undo.beginUndoGrouping();
    v.set(6);
    undo.removeAllActions();
    EXPECT_EQ(undo.groupingLevel(), 0);
    v.set(7);
    QCoreApplication::processEvents();
    EXPECT_EQ(undo.undoCount(), 1);
    undo.undo();
    EXPECT_EQ(v.value, 6);
}
