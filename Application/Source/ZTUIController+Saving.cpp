// The tagging window's save actions: the selected or all edited files, one file or several to
// a chosen place, and the place where later saves go.
#include <filesystem>

#include <QTimer>

#include "Application/ZTDocument.h"
#include "Application/ZTSaveController.h"
#include "Application/ZTTaggerSettings.h"
#include "Application/ZTUIController.h"
#include "Foundation/ThreadKind.h"
#include "Plinthe/Support/LocalizedString.h"
#include "UI/Dialogs/DialogService.h"

ZTSaveController* ZTUIController::saveController()
{
    MAIN_THREAD;
    if (!m_saveController)
        m_saveController = foundation::make<ZTSaveController>(this);
    return m_saveController.get();
}

std::vector<ZTTaggerSettings*> ZTUIController::taggersToSave() const { return m_documentRef->selectedTaggers(); }

bool ZTUIController::saveChanges()
{
    MAIN_THREAD;
    commitEditing();
    std::vector<ZTTaggerSettings*> edited;
    for (ZTTaggerSettings* tagger : taggersToSave())
        if (tagger->isEdited())
            edited.push_back(tagger);
    return edited.empty() || saveController()->saveSettingsInArray(edited);
}

bool ZTUIController::saveAllChanges()
{
    MAIN_THREAD;
    commitEditing();
    std::vector<ZTTaggerSettings*> edited;
    for (ZTTaggerSettings* tagger : m_documentRef->allTaggers())
        if (tagger->isEdited())
            edited.push_back(tagger);
    return edited.empty() || saveController()->saveSettingsInArray(edited);
}

void ZTUIController::saveDocumentAs()
{
    MAIN_THREAD;
    const std::vector<ZTTaggerSettings*> selected = taggersToSave();
    if (selected.empty())
        return;
    foundation::Ref<ZTUIController> keep(this);
    // The chosen place holds for this one save, however long it takes (its progress and
    // questions turn the event loop); the one set before comes back when it ends. The save
    // runs once the panel has gone, and after any other save begun meanwhile.
    auto saveThere = [keep](const std::string& location) {
        QTimer::singleShot(0, keep->window(), [keep, location] {
            keep->saveController()->runWhenSaved([keep, location] {
                keep->act("saveDocumentAs:", [&] {
                    ZTSaveController* saving = keep->saveController();
                    // The place chosen is this save's alone: a save asked for meanwhile waits until it is undone.
                    const ZTSaveController::UnderWay underWay(*saving);
                    const std::string previous = saving->saveLocation();
                    saving->setSaveLocation(location);
                    struct Restore {
                        ZTSaveController* saving;
                        const std::string& previous;
                        ~Restore() { saving->setSaveLocation(previous); }
                    } restore { saving, previous };
                    keep->saveChanges();
                });
            });
        });
    };
    if (selected.size() == 1) {
        ui::OpenPanelRequest panel;
        panel.title = std::filesystem::path(selected.front()->fileLocation()).stem().string();
        panel.fileTypes = { "aiff" };
        panel.directory = std::filesystem::path(selected.front()->fileLocation()).parent_path().string();
        const std::string chosen = ui::DialogService::current().runModalSavePanel(panel);
        if (!chosen.empty())
            saveThere(ZTSaveController::aiffNameForChosenPath(chosen));
        return;
    }
    ui::OpenPanelRequest panel;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.prompt = LocalizedString::forKey("SAVE_BUTTON");
    ui::DialogService::current().beginOpenPanel(
        panel, window(), [saveThere](int returnCode, std::vector<std::string> paths) {
            if (returnCode == ui::kPanelOKButton && !paths.empty())
                saveThere(paths.front());
        });
}

void ZTUIController::changeSaveLocation()
{
    MAIN_THREAD;
    ui::OpenPanelRequest panel;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.prompt = LocalizedString::forKey("Save Location");
    foundation::Ref<ZTUIController> keep(this);
    ui::DialogService::current().beginOpenPanel(
        panel, window(), [keep](int returnCode, std::vector<std::string> paths) {
            // A save under way keeps the place it began with.
            if (returnCode == ui::kPanelOKButton && !paths.empty())
                keep->saveController()->runWhenSaved(
                    [keep, path = paths.front()] { keep->saveController()->setSaveLocation(path); });
        });
}
