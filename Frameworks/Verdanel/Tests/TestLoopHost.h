#pragma once
// A host application for the browser, search and recording tests: it answers what the test
// gives it and writes down what it is asked to do. Install it with LoopHostApplication::setShared
// (and give it back with nullptr) around a test.
#include <string>
#include <vector>

#include "Document/LoopModel.h"
#include "Foundation/ApplicationEventQueue.h"
#include "Foundation/Exception.h"
#include "Verdanel/LoopHostApplication.h"

namespace recordingtest {

// The host's part of the recording error route, while the token lives: a recording error event
// becomes the LoopRecordingException notification the windows observe.
[[nodiscard]] inline foundation::ObserverToken routeRecordingErrorsAsTheHost()
{
    return foundation::ApplicationEventQueue::applicationQueue().addHandler(
        [](const foundation::ApplicationEvent& event) { RecordingErrorEvent::postNotificationForEvent(event); });
}

// A song's document: the transport it is asked to run and the playhead it keeps.
class TestSongDocument : public foundation::Object, public LoopSongDocument {
public:
    std::string name = "Song.tsy";
    bool playing = false;
    double playheadBeats = 0.0;
    Configuration* songConfiguration = nullptr;
    LoopPattern* pattern = nullptr;
    std::vector<std::string> calls;

    std::string displayName() const override { return name; }
    bool isPlaying() const override { return playing; }
    double playhead() const override { return playheadBeats; }
    void setPlayhead(double beats) override { playheadBeats = beats; }
    // The song cannot start (an engine that refuses the playhead).
    bool failsToStart = false;
    void startTransport(foundation::Object*) override
    {
        if (failsToStart)
            foundation::Exception::raise("ParamException", "beat is negative: -16.000000");
        playing = true;
        calls.push_back("startTransport");
    }
    void stopTransport(foundation::Object*) override
    {
        playing = false;
        calls.push_back("stopTransport");
    }
    Configuration* configuration() override { return songConfiguration; }
    LoopPattern* selectedPattern() const override { return pattern; }
};

// A document of the host: its song and the sections it was asked to replace.
class TestHostDocument : public LoopHostDocument {
public:
    LoopModel* song = nullptr;
    foundation::Object* browser = nullptr;
    foundation::UndoManager* undo = nullptr;
    bool selectedSections = false;
    std::vector<AudioSource*> replacements;

    foundation::Object* fileBrowser() override { return browser; }
    foundation::UndoManager* undoManager() override { return undo; }
    LoopModel* model() const override { return song; }
    bool haveSelectedAudioSections() const override { return selectedSections; }
    void performReplaceSelectedAudioSectionsWithSource(AudioSource* source) override { replacements.push_back(source); }
};

class TestLoopHost : public LoopHostApplication {
public:
    Configuration* hostConfiguration = nullptr;
    MiddleMan* hostMiddleMan = nullptr;
    bool globalBrowser = true;
    std::vector<LoopHostDocument*> openDocuments;
    LoopHostDocument* current = nullptr;

    Configuration* configuration() override { return hostConfiguration; }
    MiddleMan* middleMan() override { return hostMiddleMan; }
    bool fileBrowserIsGlobal() const override { return globalBrowser; }
    std::vector<LoopHostDocument*> documents() override { return openDocuments; }
    LoopHostDocument* currentDocument() override { return current; }
};

} // namespace recordingtest
