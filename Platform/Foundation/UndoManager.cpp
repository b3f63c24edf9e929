/*
 * Collects the inverse actions of edits into one open group and moves it to the undo or redo stack
 * when its outermost level closes. m_level counts the nesting and m_open holds the group while
 * that count is above zero; a group opened by event is also closed by a block posted to the
 * dispatcher. Undo and redo both go through replay, which runs a group backwards while a fresh
 * group catches the inverses that its actions register. Rolling back runs entries the same way,
 * but with registration disabled, so nothing is kept.
 */
#include "Foundation/UndoManager.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "Foundation/Exception.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "Foundation/ThreadKind.h"

namespace foundation {

namespace {

// The name getters return references, so their empty answer must be an object that outlives the
// call.
const std::string kNoName;

template <class Entries> void removeTarget(Entries& entries, const void* target)
{
    entries.erase(
        std::remove_if(entries.begin(), entries.end(), [target](const auto& e) { return e.target == target; }),
        entries.end());
}

} // namespace

UndoManager::UndoManager()
    : m_dispatcher(nullptr)
    , m_self(std::make_shared<UndoManager*>(this))
{
}

UndoManager::UndoManager(MainThreadDispatcher& dispatcher)
    : m_dispatcher(&dispatcher)
    , m_self(std::make_shared<UndoManager*>(this))
{
}

UndoManager::~UndoManager() { *m_self = nullptr; }

void UndoManager::registerUndo(const void* target, Action action)
{
    MAIN_THREAD;
    // Tested before a group is opened, so work done with registration disabled opens no group,
    // posts no closing and leaves the redo stack alone.
    if (!isUndoRegistrationEnabled())
        return;
    if (m_level == 0) {
        if (!m_groupsByEvent)
            Exception::raise(kInternalInconsistencyException, "registerUndo: called outside an undo group");
        openEventGroup();
    }
    m_open->entries.push_back({ target, std::move(action) });
    // With three redo groups, a redo takes one off and its inverses are registered here; clearing
    // the stack then would lose the other two.
    if (!m_undoing && !m_redoing)
        m_redoStack.clear();
}

void UndoManager::setActionName(std::string name)
{
    MAIN_THREAD;
    if (m_open) {
        m_open->name = std::move(name);
        return;
    }
    if (!m_groupsByEvent)
        return;
    // Named before its first registration: the name waits for the group of this piece of work.
    m_pendingName = std::move(name);
    // One posted reset serves every name set in the same piece of work, and the last name set
    // wins. Without the reset, a name that found no registration would stick to a later, unrelated
    // group.
    if (m_pendingNameScheduled)
        return;
    m_pendingNameScheduled = true;
    MainThreadDispatcher& dispatcher = m_dispatcher ? *m_dispatcher : MainThread::dispatcher();
    dispatcher.post([self = m_self] {
        if (UndoManager* manager = *self) {
            manager->m_pendingName.reset();
            manager->m_pendingNameScheduled = false;
        }
    });
}

const std::string& UndoManager::undoActionName() const
{
    // An event group at level 1 already counts as the next undo, because undo closes it first;
    // canUndo makes the same test. A group opened by a caller does not count until it is closed.
    if (m_eventGroupOpen && m_level == 1 && !m_open->entries.empty())
        return m_open->name;
    return m_undoStack.empty() ? kNoName : m_undoStack.back().name;
}

const std::string& UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? kNoName : m_redoStack.back().name;
}

std::string UndoManager::undoMenuItemTitle() const
{
    const std::string& name = undoActionName();
    return name.empty() ? "Undo" : "Undo " + name;
}

std::string UndoManager::redoMenuItemTitle() const
{
    const std::string& name = redoActionName();
    return name.empty() ? "Redo" : "Redo " + name;
}

void UndoManager::beginUndoGrouping()
{
    MAIN_THREAD;
    // Only the outermost level makes a group. Nested levels add to the same entries, so a single
    // undo takes back the whole nest.
    if (m_level++ == 0)
        m_open.emplace();
}

void UndoManager::endUndoGrouping()
{
    MAIN_THREAD;
    if (m_level == 0)
        Exception::raise(kInternalInconsistencyException, "endUndoGrouping called with no open undo group");
    if (--m_level == 0)
        closeGroup();
}

void UndoManager::reopenLastGroup()
{
    MAIN_THREAD;
    if (m_level > 0 || m_undoStack.empty())
        Exception::raise(kInternalInconsistencyException, "reopenLastGroup: a group is open, or there is none");
    m_open = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    // m_eventGroupOpen is false here, so no posted closing ends this group, and undo raises until
    // the caller has ended it.
    m_level = 1;
}

void UndoManager::openEventGroup()
{
    beginUndoGrouping();
    m_eventGroupOpen = true;
    if (m_pendingName)
        m_open->name = std::move(*m_pendingName);
    m_pendingName.reset();
    MainThreadDispatcher& dispatcher = m_dispatcher ? *m_dispatcher : MainThread::dispatcher();
    dispatcher.post([self = m_self] {
        UndoManager* manager = *self;
        // The group may already have been closed by undo, or a caller's nested group may still be
        // open at level 2; in both cases this block must not lower the level.
        if (manager && manager->m_eventGroupOpen && manager->m_level == 1)
            manager->endUndoGrouping();
    });
}

void UndoManager::closeGroup()
{
    Group group = std::move(*m_open);
    m_open.reset();
    m_eventGroupOpen = false;
    // An empty group is dropped, so grouping work that registered nothing leaves no undo step
    // without effect. A group closed during undo holds the inverses and goes to the redo stack;
    // any other goes to the undo stack.
    if (group.entries.empty())
        return;
    (m_undoing ? m_redoStack : m_undoStack).push_back(std::move(group));
}

void UndoManager::enableUndoRegistration()
{
    MAIN_THREAD;
    if (m_disabled == 0)
        Exception::raise(kInternalInconsistencyException, "enableUndoRegistration without a matching disable");
    --m_disabled;
}

bool UndoManager::canUndo() const
{
    return !m_undoStack.empty() || (m_eventGroupOpen && m_level == 1 && !m_open->entries.empty());
}

void UndoManager::undo()
{
    MAIN_THREAD;
    if (m_level > 0) {
        // This also stops an action from calling undo during a replay, since the group that replay
        // opens is not an event group.
        if (!m_eventGroupOpen || m_level != 1)
            Exception::raise(kInternalInconsistencyException, "undo: called with an undo group still open");
        endUndoGrouping();
    }
    // Looked at only after the close above, which may have pushed the very group to be undone.
    if (m_undoStack.empty())
        return;
    NotificationCenter::defaultCenter().post(kWillUndoChangeNotification, this);
    replay(m_undoStack, true);
    NotificationCenter::defaultCenter().post(kDidUndoChangeNotification, this);
}

void UndoManager::redo()
{
    MAIN_THREAD;
    if (m_level > 0) {
        if (!m_eventGroupOpen || m_level != 1)
            Exception::raise(kInternalInconsistencyException, "redo: called with an undo group still open");
        endUndoGrouping();
    }
    if (m_redoStack.empty())
        return;
    NotificationCenter::defaultCenter().post(kWillRedoChangeNotification, this);
    replay(m_redoStack, false);
    NotificationCenter::defaultCenter().post(kDidRedoChangeNotification, this);
}

void UndoManager::replay(std::vector<Group>& from, bool undoing)
{
    // Moved off the stack before any action runs, so an action that clears the stacks cannot
    // destroy the entries being run.
    Group group = std::move(from.back());
    from.pop_back();
    (undoing ? m_undoing : m_redoing) = true;
    beginUndoGrouping();
    // The inverse keeps the name, so undoing "Move" offers "Redo Move".
    m_open->name = group.name;
    // The inverse group is closed and the flags cleared even when an action throws.
    struct Finish {
        UndoManager& manager;
        bool& flag;
        ~Finish()
        {
            // An action that left its own groups unbalanced must not keep the inverse open.
            if (manager.m_open) {
                // An action that begins two groups and ends one leaves the level at 2; set to 1,
                // the next call closes the group for certain.
                manager.m_level = 1;
                manager.endUndoGrouping();
            }
            manager.m_level = 0;
            // Cleared last, because closeGroup reads m_undoing to choose the stack for the inverse
            // group.
            flag = false;
        }
    } finish { *this, undoing ? m_undoing : m_redoing };
    for (auto entry = group.entries.rbegin(); entry != group.entries.rend(); ++entry)
        entry->action();
}

std::size_t UndoManager::beginRollbackPoint()
{
    MAIN_THREAD;
    beginUndoGrouping();
    // The mark is the number of entries already there: 0 in a new group, 3 when nested in one that
    // holds three, which rollBack then leaves in place.
    return m_open->entries.size();
}

void UndoManager::commit() { endUndoGrouping(); }

void UndoManager::rollBack(std::size_t mark)
{
    MAIN_THREAD;
    if (!m_open)
        Exception::raise(kInternalInconsistencyException, "rollBack called with no open undo group");
    std::vector<Entry> taken;
    // The group can hold fewer entries than the mark if actions were removed in the meantime; then
    // there is nothing to take back.
    if (mark < m_open->entries.size()) {
        taken.assign(std::make_move_iterator(m_open->entries.begin() + static_cast<std::ptrdiff_t>(mark)),
            std::make_move_iterator(m_open->entries.end()));
        m_open->entries.resize(mark);
    }
    takeBack(std::move(taken));
    endUndoGrouping();
}

UndoManager::TakeBackMark UndoManager::takeBackMark() const
{
    return { m_open.has_value(), m_open ? m_open->entries.size() : 0 };
}

void UndoManager::takeBackSince(TakeBackMark mark)
{
    MAIN_THREAD;
    if (!m_open)
        return;
    // A group opened since the mark holds only what came after it.
    const std::size_t from = mark.groupWasOpen ? std::min(mark.entries, m_open->entries.size()) : 0;
    // With a mark of 2 in a group of five, the third to fifth entries are taken and run as fifth,
    // fourth, third.
    std::vector<Entry> taken(std::make_move_iterator(m_open->entries.begin() + static_cast<std::ptrdiff_t>(from)),
        std::make_move_iterator(m_open->entries.end()));
    m_open->entries.resize(from);
    takeBack(std::move(taken));
}

void UndoManager::takeBack(std::vector<Entry> entries)
{
    // The earlier value is put back at the end, since this may run inside an undo that still needs
    // the flag set.
    const bool undoing = std::exchange(m_undoing, true);
    ++m_disabled;
    // Every step is taken back even when one of them fails: the others must not stay half done.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        try {
            entry->action();
        } catch (const std::exception&) {
        }
    }
    --m_disabled;
    m_undoing = undoing;
}

void UndoManager::removeAllActions()
{
    MAIN_THREAD;
    m_undoStack.clear();
    m_redoStack.clear();
    if (m_open)
        m_open->entries.clear();
}

void UndoManager::removeAllActionsWithTarget(const void* target)
{
    MAIN_THREAD;
    for (std::vector<Group>* stack : { &m_undoStack, &m_redoStack }) {
        for (Group& group : *stack)
            removeTarget(group.entries, target);
        stack->erase(std::remove_if(stack->begin(), stack->end(), [](const Group& g) { return g.entries.empty(); }),
            stack->end());
    }
    // The open group stays even when this empties it, because its level is still counted;
    // closeGroup drops it later.
    if (m_open)
        removeTarget(m_open->entries, target);
}

} // namespace foundation
