#include "Application/ZTMenuValidation.h"

bool ZTMenuValidation::isEnabled(std::string_view action, int tag, const State& state)
{
    const bool anySelected = state.taggingState != 0;
    // A selected file with edits is saved even when it is missing in the list (and shown as none).
    if (action == "saveChanges:" || action == "saveDocument:" || action == "saveDocumentAs:")
        return state.selectedFileIsEdited;
    if (action == "revertDocumentToSaved:")
        return anySelected && state.selectedFileIsEdited;
    // As the Save All button: any file edited, selected or not.
    if (action == "saveAllChanges:")
        return state.anyFileIsEdited;
    if (action == "previousFile:" || action == "nextFile:")
        return anySelected && state.numberOfFiles > 1;
    if (action == "removeSelectedFiles:")
        return anySelected && state.numberOfFiles > 0;
    if (action == "selectNextTransientDivision:")
        return state.taggingState == 1 && state.divisionIndex < state.numberOfDivisions - 1;
    if (action == "selectPreviousTransientDivision:")
        return state.taggingState == 1 && state.divisionIndex > 0;
    if (action == "changeTransientSensitivity:") {
        const int percent = tag + state.detectionPercent;
        return state.taggingState == 1 && percent >= 1 && percent <= 99;
    }
    if (action == "changeBatchAll:")
        return state.taggingState == 2;
    return true;
}
