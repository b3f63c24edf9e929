// The undo manager: one group per piece of main-thread work, names, undo and redo of groups
// with their inverses, registration switched off, removal by target and the notifications.
#include "Foundation/UndoManager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Foundation/Exception.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/PumpedMainThread.h"

using namespace foundation;

namespace {

// A value with an undoable setter, registered the way documents do it: the inverse is the
// same setter with the old value.
struct Value {
    UndoManager& undo;
    int value = 0;

    void set(int newValue)
    {
        const int old = value;
        undo.registerUndo(this, [this, old] { set(old); });
        value = newValue;
    }
};

class UndoManagerTest : public ::testing::Test {
protected:
    PumpedMainThread m_mainThread;
    UndoManager m_undo { m_mainThread };
    // Ends the current piece of main-thread work.
    void endEvent() { m_mainThread.pump(); }
};

TEST_F(UndoManagerTest, EachPieceOfWorkIsOneStepThatRedoesAndUndoesAgain)
{
    Value a { m_undo }, b { m_undo };
    m_undo.setActionName("Change Both");
    a.set(1);
    b.set(2);
    endEvent();
    a.set(3);
    endEvent();
    EXPECT_EQ(m_undo.undoCount(), 2u);

    m_undo.undo();
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(m_undo.undoActionName(), "Change Both");
    m_undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    EXPECT_FALSE(m_undo.canUndo());
    EXPECT_EQ(m_undo.redoMenuItemTitle(), "Redo Change Both");

    m_undo.redo();
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 2);
    EXPECT_EQ(m_undo.undoMenuItemTitle(), "Undo Change Both");
    m_undo.redo();
    EXPECT_EQ(a.value, 3);
    m_undo.undo();
    m_undo.undo();
    m_undo.redo();
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 2);
}

TEST_F(UndoManagerTest, UndoClosesTheOpenGroupOfThisPieceOfWorkAndActionsRunInReverse)
{
    std::vector<std::string> ran;
    m_undo.registerUndo(this, [&] { ran.push_back("first"); });
    m_undo.registerUndo(this, [&] { ran.push_back("second"); });
    EXPECT_TRUE(m_undo.canUndo());
    m_undo.undo();
    EXPECT_EQ(ran, (std::vector<std::string> { "second", "first" }));
    // The closing scheduled for the ended group finds nothing open.
    endEvent();
    EXPECT_EQ(m_undo.groupingLevel(), 0);
}

TEST_F(UndoManagerTest, ANameSetWithNothingToUndoIsForgottenWithItsPieceOfWork)
{
    Value a { m_undo };
    m_undo.setActionName("Nothing");
    endEvent();
    a.set(1);
    endEvent();
    EXPECT_EQ(m_undo.undoActionName(), "");
}

TEST_F(UndoManagerTest, ANewEditForgetsTheRedoStackButEditsDuringUndoDoNot)
{
    Value a { m_undo };
    a.set(1);
    endEvent();
    m_undo.undo();
    EXPECT_TRUE(m_undo.canRedo());
    a.set(5);
    EXPECT_FALSE(m_undo.canRedo());
}

TEST_F(UndoManagerTest, DisabledRegistrationNestsAndRecordsNothing)
{
    Value a { m_undo };
    m_undo.disableUndoRegistration();
    m_undo.disableUndoRegistration();
    a.set(1);
    m_undo.enableUndoRegistration();
    a.set(2);
    EXPECT_FALSE(m_undo.isUndoRegistrationEnabled());
    m_undo.enableUndoRegistration();
    endEvent();
    EXPECT_FALSE(m_undo.canUndo());
    EXPECT_THROW(m_undo.enableUndoRegistration(), Exception);
}

TEST_F(UndoManagerTest, RemovingATargetTakesItsActionsAndEmptyGroups)
{
    Value a { m_undo }, b { m_undo };
    a.set(1);
    b.set(1);
    endEvent();
    a.set(2);
    endEvent();
    m_undo.removeAllActionsWithTarget(&a);
    EXPECT_EQ(m_undo.undoCount(), 1u);
    m_undo.undo();
    EXPECT_EQ(a.value, 2);
    EXPECT_EQ(b.value, 0);
}

TEST_F(UndoManagerTest, NotificationsAndStatesAroundUndoAndRedo)
{
    std::vector<std::string> seen;
    auto token = NotificationCenter::defaultCenter().addObserver({}, &m_undo, [&](const Notification& n) {
        seen.push_back(n.name() + (m_undo.isUndoing() ? " undoing" : "") + (m_undo.isRedoing() ? " redoing" : ""));
    });
    bool undoingInside = false, redoingInside = false;
    std::function<void()> toggle;
    toggle = [&] {
        undoingInside = undoingInside || m_undo.isUndoing();
        redoingInside = redoingInside || m_undo.isRedoing();
        m_undo.registerUndo(this, toggle);
    };
    m_undo.registerUndo(this, toggle);
    endEvent();
    m_undo.undo();
    m_undo.redo();
    EXPECT_TRUE(undoingInside);
    EXPECT_TRUE(redoingInside);
    EXPECT_FALSE(m_undo.isUndoing());
    EXPECT_EQ(seen,
        (std::vector<std::string> { UndoManager::kWillUndoChangeNotification, UndoManager::kDidUndoChangeNotification,
            UndoManager::kWillRedoChangeNotification, UndoManager::kDidRedoChangeNotification }));
}

TEST_F(UndoManagerTest, ExplicitGroupsAndMisuse)
{
    Value a { m_undo };
    m_undo.setGroupsByEvent(false);
    EXPECT_THROW(a.set(1), Exception);
    m_undo.beginUndoGrouping();
    m_undo.beginUndoGrouping();
    a.set(1);
    m_undo.endUndoGrouping();
    a.set(2);
    EXPECT_THROW(m_undo.undo(), Exception);
    m_undo.endUndoGrouping();
    EXPECT_THROW(m_undo.endUndoGrouping(), Exception);
    m_undo.undo();
    EXPECT_EQ(a.value, 0);
}

// A gesture over several pieces of work (a press that makes something, the release that places it):
// the last group opened again takes what follows, keeps its name, and is undone and redone whole.
TEST_F(UndoManagerTest, TheLastGroupReopenedTakesTheRestOfItsGesture)
{
    Value made { m_undo }, placed { m_undo };
    EXPECT_THROW(m_undo.reopenLastGroup(), Exception) << "nothing to reopen";
    m_undo.setActionName("Add");
    made.set(1);
    endEvent();
    m_undo.reopenLastGroup();
    placed.set(2);
    EXPECT_THROW(m_undo.reopenLastGroup(), Exception) << "a group is open";
    m_undo.endUndoGrouping();
    endEvent();
    EXPECT_EQ(m_undo.undoCount(), 1u);
    EXPECT_EQ(m_undo.undoActionName(), "Add");
    m_undo.undo();
    EXPECT_EQ(made.value, 0);
    EXPECT_EQ(placed.value, 0);
    m_undo.redo();
    EXPECT_EQ(made.value, 1);
    EXPECT_EQ(placed.value, 2);
}

TEST_F(UndoManagerTest, AThrowingActionStillLeavesAClosedInverseAndClearedFlags)
{
    m_undo.registerUndo(this, [] { throw std::runtime_error("boom"); });
    endEvent();
    EXPECT_THROW(m_undo.undo(), std::runtime_error);
    EXPECT_FALSE(m_undo.isUndoing());
    EXPECT_EQ(m_undo.groupingLevel(), 0);
}

} // namespace

namespace {

// A gesture that fails part-way takes back what it registered since its mark, as an undo whose
// inverses are not kept; what came before the mark in the same piece of work stays.
TEST_F(UndoManagerTest, ARollbackTakesBackTheGestureSinceItsMarkAndKeepsNothingToRedo)
{
    Value a { m_undo }, b { m_undo };
    a.set(1);
    const std::size_t mark = m_undo.beginRollbackPoint();
    m_undo.setActionName("Change Both");
    b.set(2);
    a.set(3);
    bool undoingDuringRollback = false;
    m_undo.registerUndo(&b, [&] { undoingDuringRollback = m_undo.isUndoing(); });
    m_undo.rollBack(mark);
    EXPECT_TRUE(undoingDuringRollback) << "the values are told they are undone";
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 0);
    EXPECT_EQ(m_undo.groupingLevel(), 1) << "the piece of work's own group stays open";
    endEvent();
    EXPECT_EQ(m_undo.undoCount(), 1u);
    m_undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_FALSE(m_undo.canUndo());

    // A gesture that ends well is one step under its name.
    const std::size_t kept = m_undo.beginRollbackPoint();
    m_undo.setActionName("Change B");
    b.set(5);
    m_undo.commit();
    EXPECT_EQ(kept, 0u);
    EXPECT_EQ(m_undo.undoActionName(), "Change B");
    EXPECT_THROW(m_undo.rollBack(0), Exception) << "no group open";
}

// Taking back without a group of one's own: from a mark taken with no group open, what the piece
// of work registered after it goes and its group closes empty; from a mark inside the piece's
// group, what came before the mark stays one step with the edits after the take-back.
TEST_F(UndoManagerTest, ATakeBackLeavesTheGroupingAsItWas)
{
    Value a { m_undo }, b { m_undo };
    const UndoManager::TakeBackMark none = m_undo.takeBackMark();
    a.set(1);
    b.set(2);
    m_undo.takeBackSince(none);
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    endEvent();
    EXPECT_FALSE(m_undo.canUndo()) << "nothing left to undo";
    EXPECT_FALSE(m_undo.canRedo());

    a.set(1);
    const UndoManager::TakeBackMark inside = m_undo.takeBackMark();
    b.set(2);
    m_undo.takeBackSince(inside);
    b.set(3);
    endEvent();
    EXPECT_EQ(m_undo.undoCount(), 1u) << "one piece of work, one step";
    m_undo.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 0);
    m_undo.takeBackSince(none);
    EXPECT_TRUE(m_undo.canRedo()) << "nothing open: nothing to take back";
}

} // namespace
