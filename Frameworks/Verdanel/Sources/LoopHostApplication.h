#pragma once
// What the browser, search and recording windows ask of the application that hosts them, on
// the main thread: the host implements these interfaces and installs its application object
// once at start-up (LoopHostApplication::setShared), before any of those windows is made.
//
// Objects travel between the library and its host as objects, never as numbers: the recording
// error event carries the serial number of an entry in a table that only the main thread takes
// from, so a stale or made-up number finds nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/ApplicationEvent.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Foundation/UndoManager.h"
#include "Plinthe/Support/CNSExceptionWrapper.h"
#include "Verdanel/Files/SearchHostDocument.h"
#include "Zeltrix/CException.h"

class AudioSource;
class Configuration;
class LoopModel;
class LoopPattern;
class MiddleMan;

// A document of the host: the current one answers the browser's and search's questions. Its
// song, its selected sections and their replacement are what the search asks of it too
// (SearchHostDocument).
class LoopHostDocument : public SearchHostDocument {
public:
    ~LoopHostDocument() override = default;

    // Its browser where each document has one (fileBrowserIsGlobal answers NO); null otherwise.
    virtual foundation::Object* fileBrowser() = 0;
    virtual foundation::UndoManager* undoManager() = 0;
};

// What a song's LoopModel answers to document(): the recording windows read and drive its transport.
class LoopSongDocument {
public:
    virtual ~LoopSongDocument() = default;

    virtual std::string displayName() const = 0;
    virtual bool isPlaying() const = 0;
    virtual double playhead() const = 0;
    virtual void setPlayhead(double beats) = 0;
    virtual void startTransport(foundation::Object* sender) = 0;
    virtual void stopTransport(foundation::Object* sender) = 0;
    virtual Configuration* configuration() = 0;
    virtual LoopPattern* selectedPattern() const = 0;

    // The song's document as this interface, or null when the host's document is not one.
    static LoopSongDocument* of(const LoopModel* model);
};

// The host's application delegate and document controller.
class LoopHostApplication {
public:
    virtual ~LoopHostApplication() = default;

    virtual Configuration* configuration() = 0;
    virtual MiddleMan* middleMan() = 0;
    // YES: one browser for the whole application; NO: one per document.
    virtual bool fileBrowserIsGlobal() const = 0;
    // With none open the browser plays no preview.
    virtual std::vector<LoopHostDocument*> documents() = 0;
    virtual LoopHostDocument* currentDocument() = 0;

    // The installed host, or null; the host keeps it alive while installed.
    static LoopHostApplication* shared();
    static void setShared(LoopHostApplication* host);
    // The installed host's Configuration, else the one registered with the platform's host services.
    static Configuration* hostConfiguration();
};

// A file's URL as the object of a notification (a recorded file to place, a take written).
class LoopFileURL : public foundation::Object {
public:
    static foundation::Ref<LoopFileURL> create(std::string url);
    const std::string& url() const { return m_url; }

private:
    explicit LoopFileURL(std::string url)
        : m_url(std::move(url))
    {
    }
    std::string m_url;
};

// The notification the host observes to place a recorded file in the song: its object is the
// file's URL (a LoopFileURL); its user information holds the position in beats under
// kRecordingSectionStartKey (a double) and the song under kRecordingModelKey (a Ref<LoopModel>).
extern const char* const LoopRecordingAddAudioSourceNotification; // "Add AudioSource to Timeline"
extern const char* const kRecordingSectionStartKey; // "section start"
extern const char* const kRecordingModelKey; // "model"
// Main thread: posts LoopRecordingAddAudioSourceNotification for the file.
void postAddRecordedAudioSource(const std::string& url, double sectionStart, LoopModel* model);

// The recording error event: type 15 (application defined), subtype LoopRecordingExceptionEvent.
inline constexpr std::int16_t LoopRecordingExceptionEvent = 111;
// What the host posts for it on the default centre: the user information holds the exception
// wrapper (a Ref<CNSExceptionWrapper>) under kRecordingExceptionKey.
extern const char* const LoopRecordingException; // "Notify a Recording error"
extern const char* const kRecordingExceptionKey; // "recording exception"

class RecordingErrorEvent {
public:
    struct Record {
        foundation::Ref<CNSExceptionWrapper> exception;
        // The song the error belongs to (not retained: for comparison only).
        const LoopModel* model = nullptr;
    };

    // Any thread but a real-time one: wraps the exception, keeps it in the table and posts the
    // event behind the events already waiting; data 1 is 0, data 2 the entry's serial number.
    static void post(const LoopModel* model, const zeltrix::CException& exception);
    // Main thread: the event's entry, taken out of the table; none for another event, or one
    // whose entry was taken already.
    static std::optional<Record> take(const foundation::ApplicationEvent& event);
    // The host's part of the route: for a recording error event, posts LoopRecordingException
    // with the wrapper and answers true; any other event is left alone (false).
    static bool postNotificationForEvent(const foundation::ApplicationEvent& event);
};
