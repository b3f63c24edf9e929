/*
 * Two in-memory hosts whose answers come from public fields: a test sets the fields to steer the
 * controller, then reads back what the calls left there. Preview calls also add a line of text to
 * one event list, so their order can be checked, while changes to favourites and to the preview
 * switch leave no event. Menu actions go on to the search controller only while one is set and the
 * search tab flag is true. The controller is made with the browser's address, so the pointer back
 * to it has to be set afterwards.
 */
#pragma once
// A loop browser and a host document as the search controller meets them, for its tests and its
// window program: the browser keeps what it was asked to preview, its favourites and its preview
// switch, and passes the context menu's actions back to its search controller, as the browser
// does while its Search tab is shown.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Document/LoopModel.h"
#include "Foundation/Ref.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Verdanel/Files/SearchBrowser.h"
#include "Verdanel/Files/SearchController.h"
#include "Verdanel/Files/SearchHostDocument.h"

namespace searchtest {

class TestSearchDocument final : public SearchHostDocument {
public:
    TestSearchDocument()
        : song(LoopModel::create())
    {
    }

    // Lends the pointer; the document's own reference keeps the model alive.
    LoopModel* model() const override { return song.get(); }
    bool haveSelectedAudioSections() const override { return sectionsSelected; }
    void performReplaceSelectedAudioSectionsWithSource(AudioSource* source) override
    {
        replacedWith.emplace_back(source);
    }

    foundation::Ref<LoopModel> song;
    bool sectionsSelected = false;
    std::vector<foundation::Ref<AudioSource>> replacedWith;
};

class TestSearchBrowser final : public SearchBrowser {
public:
    bool searchTabSelected() const override { return searchTab; }
    bool isSharedFileBrowser() const override { return shared; }
    SearchController* sharedBrowserSearchController() const override { return sharedController; }
    bool allowsMultipleSelection() const override { return multipleSelection; }

    void previewFileAtPath(const std::string& path) override
    {
        previewed = path;
        // With the switch on, "/a.aif" is logged as "preview /a.aif playing", with it off as
        // "preview /a.aif shown". In the second case a preview already playing also counts as
        // ended.
        events.push_back("preview " + path + (shouldPreviewFlag ? " playing" : " shown"));
        playing = shouldPreviewFlag;
    }
    void stopPreview() override
    {
        // The previewed path stays set; only setPreviewNodeToNone clears it, and that in turn
        // leaves the playing flag alone.
        playing = false;
        events.push_back("stop");
    }
    void setPreviewNodeToNone() override
    {
        previewed.reset();
        events.push_back("no preview");
    }
    void setFileInfoTextForNoFile(const std::optional<std::string>& path) override
    {
        events.push_back("no file " + path.value_or("-"));
    }
    // Tells whether a preview is playing, not how the switch stands; flipping the switch changes
    // this only at the next preview.
    bool previewEnabled() const override { return playing; }
    bool shouldPreview() const override { return shouldPreviewFlag; }
    void setShouldPreview(bool flag) override { shouldPreviewFlag = flag; }

    bool favoritesContainsPath(const std::string& path) const override
    {
        return std::find(favorites.begin(), favorites.end(), path) != favorites.end();
    }
    // Adding a path twice keeps two entries, and one removal erases both.
    void addFavoriteWithPath(const std::string& path) override { favorites.push_back(path); }
    void removeFavoriteWithPath(const std::string& path) override { std::erase(favorites, path); }

    void addFavorite(foundation::Object* sender) override
    {
        if (controller && searchTab)
            controller->addFavorite(sender);
    }
    void removeFavorite(foundation::Object* sender) override
    {
        if (controller && searchTab)
            controller->removeFavorite(sender);
    }
    void replaceSelectedLoops(foundation::Object* sender) override
    {
        if (controller && searchTab)
            controller->replaceSelectedLoops(sender);
    }
    void openInEditor(foundation::Object* sender) override
    {
        if (controller && searchTab)
            controller->openInEditor(sender);
        // Runs after the controller has had the action, and even when it was not passed on, so a
        // "stop" event is logged either way.
        stopPreview();
    }
    void revealInFileViewer(foundation::Object* sender) override
    {
        if (controller && searchTab)
            controller->revealInFileViewer(sender);
    }

    SearchHostDocument* currentDocument() const override { return document; }

    bool searchTab = true;
    bool shared = true;
    SearchController* sharedController = nullptr;
    bool multipleSelection = false;
    // Not owned: whoever sets it must keep the controller alive while actions can arrive.
    SearchController* controller = nullptr;
    SearchHostDocument* document = nullptr;
    std::optional<std::string> previewed;
    bool playing = false;
    bool shouldPreviewFlag = true;
    std::vector<std::string> favorites;
    std::vector<std::string> events;
};

} // namespace searchtest
