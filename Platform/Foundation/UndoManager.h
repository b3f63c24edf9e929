#pragma once
// Records how to reverse the edits of a document, one group per user gesture, and plays the
// groups back: undoing a group registers its own inverse as a redo group, and the reverse.
//
// An action is registered with the object it acts on (its target), so that an object that goes
// away can take its actions with it. Actions of one group run in the reverse of the order they
// were registered in. Unless grouping by event is turned off, the first registration outside a
// group opens one that closes when the main thread has finished its current piece of work; an
// action name set in that piece of work names the group even when it is set before the first
// registration. Registering a new action outside undo and redo forgets what could be redone.
//
// Posts, with the undo manager as object, the will- and did-undo and -redo notifications
// around each undo and redo. Main thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/MainThreadDispatcher.h"
#include "Foundation/Object.h"

namespace foundation {

class UndoManager : public Object {
public:
    static constexpr const char* kWillUndoChangeNotification = "NSUndoManagerWillUndoChangeNotification";
    static constexpr const char* kWillRedoChangeNotification = "NSUndoManagerWillRedoChangeNotification";
    static constexpr const char* kDidUndoChangeNotification = "NSUndoManagerDidUndoChangeNotification";
    static constexpr const char* kDidRedoChangeNotification = "NSUndoManagerDidRedoChangeNotification";

    using Action = std::function<void()>;

    // Groups by event on the process's main thread.
    UndoManager();
    // Groups by event on the given dispatcher's thread (headless programs and tests).
    explicit UndoManager(MainThreadDispatcher& dispatcher);
    ~UndoManager() override;
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Ignored while registration is disabled. Outside a group with grouping by event off it
    // raises kInternalInconsistencyException, since the action would belong to no gesture.
    void registerUndo(const void* target, Action action);
    // Names the open group, or the group the current piece of work is about to open.
    void setActionName(std::string name);
    const std::string& undoActionName() const;
    const std::string& redoActionName() const;
    // "Undo" or "Undo <name>", and the same for redo, as menu items show them.
    std::string undoMenuItemTitle() const;
    std::string redoMenuItemTitle() const;

    void beginUndoGrouping();
    // Raises kInternalInconsistencyException when no group is open.
    void endUndoGrouping();
    // Opens the last group again, as a caller's group, for a gesture that spans several events (a
    // press that makes something and the release that places it): what is registered until
    // endUndoGrouping joins it, and one undo takes back all of it. Raises
    // kInternalInconsistencyException while a group is open or when there is none.
    void reopenLastGroup();
    int groupingLevel() const { return m_level; }
    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool flag) { m_groupsByEvent = flag; }

    // Calls nest: registration is on again once every disable has been matched by an enable.
    void disableUndoRegistration() { ++m_disabled; }
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

    bool canUndo() const;
    bool canRedo() const { return !m_redoStack.empty(); }
    // Closes the group of the current piece of work first. Raises
    // kInternalInconsistencyException while a group opened by a caller is still open.
    void undo();
    void redo();
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }

    void removeAllActions();
    // The target's actions leave every group; groups left empty go.
    void removeAllActionsWithTarget(const void* target);

    std::size_t undoCount() const { return m_undoStack.size(); }

    // A gesture that fails part-way takes back what it did: beginRollbackPoint opens a group (nested in
    // the one open, if any) and answers a mark; commit closes it as it is; rollBack runs the actions
    // registered since the mark in reverse, as an undo whose inverses are not kept, and drops them.
    std::size_t beginRollbackPoint();
    void commit();
    void rollBack(std::size_t mark);
    // The same without a group of its own, for work whose grouping stays as it is (by event, or the
    // caller's): takeBackSince runs and drops what was registered since the mark, as rollBack does.
    struct TakeBackMark {
        bool groupWasOpen = false;
        std::size_t entries = 0;
    };
    TakeBackMark takeBackMark() const;
    void takeBackSince(TakeBackMark mark);
    std::size_t redoCount() const { return m_redoStack.size(); }

private:
    struct Entry {
        const void* target;
        Action action;
    };
    struct Group {
        std::vector<Entry> entries;
        std::string name;
    };

    void openEventGroup();
    void closeGroup();
    void replay(std::vector<Group>& from, bool undoing);
    // Runs the entries in reverse as an undo whose inverses are not kept.
    void takeBack(std::vector<Entry> entries);

    MainThreadDispatcher* m_dispatcher; // null: the process's main thread
    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    std::optional<Group> m_open;
    int m_level = 0;
    bool m_eventGroupOpen = false;
    bool m_groupsByEvent = true;
    int m_disabled = 0;
    bool m_undoing = false;
    bool m_redoing = false;
    // The name set in this piece of work before its group opened.
    std::optional<std::string> m_pendingName;
    bool m_pendingNameScheduled = false;
    // Scheduled closings check it, so that the manager may go first.
    std::shared_ptr<UndoManager*> m_self;
};

} // namespace foundation
