#pragma once
// What the tag models ask of the file list: which files are selected, and to select them again
// when an edit is undone, so that undo shows the files it changes.
#include <memory>
#include <vector>

#include "Application/ZTFileKey.h"

class ZTFileSelection {
public:
    // The selection as an undo step keeps it: the rows, and the file in each (files added or
    // removed since shift the rows; a save may move a file).
    struct Selection {
        std::vector<int> rows;
        std::vector<ZTFileKeyRef> files;
    };
    using Rows = std::shared_ptr<const Selection>;

    virtual ~ZTFileSelection() = default;
    virtual std::vector<int> selectedRows() const = 0;
    // The same selection, shared until it changes: an edit of thousands of files keeps one copy
    // of it for all of their undo steps.
    virtual Rows selectedRowsSnapshot() const = 0;
    // Selects exactly these rows (none deselects all) without the list's own selection
    // handling, which it runs a moment later. Rows selected already cost nothing.
    virtual void updateRowSelection(const std::vector<int>& rows) = 0;
    // Selects the snapshot's files where they are now (a file no longer listed is left out), as
    // updateRowSelection does.
    virtual void restoreSelection(const Rows& selection) = 0;
    // Tells the window which files are selected now, as a change of selection does.
    virtual void selectionDidChange() = 0;
};
