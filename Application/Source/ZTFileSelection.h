#pragma once
// What the tag models ask of the file list: which rows are selected, and to select them again
// when an edit is undone, so that undo shows the files it changes.
#include <memory>
#include <vector>

class ZTFileSelection {
public:
    using Rows = std::shared_ptr<const std::vector<int>>;

    virtual ~ZTFileSelection() = default;
    virtual std::vector<int> selectedRows() const = 0;
    // The same rows, shared until the selection changes: an edit of thousands of files keeps
    // one copy of the selection for all of their undo steps.
    virtual Rows selectedRowsSnapshot() const = 0;
    // Selects exactly these rows (none deselects all) without the list's own selection
    // handling, which it runs a moment later. Rows selected already cost nothing.
    virtual void updateRowSelection(const std::vector<int>& rows) = 0;
    // Tells the window which files are selected now, as a change of selection does.
    virtual void selectionDidChange() = 0;
};
