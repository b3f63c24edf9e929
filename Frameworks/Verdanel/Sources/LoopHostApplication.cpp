/*
 * Connects recording code to its host application through one shared host pointer, notifications
 * and an event queue. A recording error is stored in a locked list under a serial number, and the
 * queued event carries only that number. The receiver passes the event to take() for the record,
 * or to postNotificationForEvent() to have it announced. Both remove the record, so each error can
 * be handled once.
 */
#include "Verdanel/LoopHostApplication.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "Document/LoopModel.h"
#include "Foundation/ApplicationEventQueue.h"
#include "Foundation/NotificationCenter.h"
#include "Middleman/Configuration.h"

const char* const LoopRecordingAddAudioSourceNotification = "Add AudioSource to Timeline";
const char* const kRecordingSectionStartKey = "section start";
const char* const kRecordingModelKey = "model";
const char* const LoopRecordingException = "Notify a Recording error";
const char* const kRecordingExceptionKey = "recording exception";

namespace {

// Holds the pointer without owning it; null means no host is set.
std::atomic<LoopHostApplication*> s_hostApplication { nullptr };

// The errors on their way to the main thread. An application that never takes them keeps at
// most this many: a device failing over and over cannot fill the memory with them.
constexpr std::size_t kWaitingErrorLimit = 256;

struct WaitingErrors {
    std::mutex mutex;
    std::uint64_t lastSerial = 0;
    std::deque<std::pair<std::uint64_t, RecordingErrorEvent::Record>> entries;
};

WaitingErrors& waitingErrors()
{
    // Never destroyed: a writer thread may still report while the process exits.
    static auto* shared = new WaitingErrors;
    return *shared;
}

} // namespace

foundation::Ref<LoopFileURL> LoopFileURL::create(std::string url)
{
    return foundation::Ref<LoopFileURL>(new LoopFileURL(std::move(url)));
}

void postAddRecordedAudioSource(const std::string& url, double sectionStart, LoopModel* model)
{
    // The file travels as the notification's object; the section start and the model go in its
    // info.
    foundation::UserInfo info;
    info[kRecordingSectionStartKey] = sectionStart;
    info[kRecordingModelKey] = foundation::Ref<LoopModel>(model);
    foundation::NotificationCenter::defaultCenter().post(
        LoopRecordingAddAudioSourceNotification, LoopFileURL::create(url), std::move(info));
}

LoopSongDocument* LoopSongDocument::of(const LoopModel* model)
{
    // Null for a null model, and also when its document is of another class.
    return model ? dynamic_cast<LoopSongDocument*>(model->document()) : nullptr;
}

LoopHostApplication* LoopHostApplication::shared() { return s_hostApplication.load(); }

void LoopHostApplication::setShared(LoopHostApplication* host) { s_hostApplication.store(host); }

Configuration* LoopHostApplication::hostConfiguration()
{
    // The pointer is read once, so the test and the call use the same host even if setShared()
    // runs in between.
    if (LoopHostApplication* host = shared())
        return host->configuration();
    return Configuration::hostConfiguration();
}

void RecordingErrorEvent::post(const LoopModel* model, const zeltrix::CException& exception)
{
    // Built before the lock is taken, so converting the exception does not hold up other threads.
    Record record { CNSExceptionWrapper::initWithCException(exception), model };
    std::uint64_t serial = 0;
    {
        WaitingErrors& waiting = waitingErrors();
        std::lock_guard lock(waiting.mutex);
        // Raised before use, so the first serial is 1.
        serial = ++waiting.lastSerial;
        waiting.entries.emplace_back(serial, std::move(record));
        // The oldest goes first: when serial 257 joins a full list of 1 to 256, serial 1 is
        // dropped. Its event is still queued and will find no record.
        if (waiting.entries.size() > kWaitingErrorLimit)
            waiting.entries.pop_front();
    }
    // Posted after the record is stored, so a receiver can find it at once, and outside the lock,
    // which take() needs too.
    foundation::ApplicationEventQueue::applicationQueue().postEvent(
        foundation::ApplicationEvent(LoopRecordingExceptionEvent, 0, std::intptr_t(serial)));
}

std::optional<RecordingErrorEvent::Record> RecordingErrorEvent::take(const foundation::ApplicationEvent& event)
{
    if (event.subtype() != LoopRecordingExceptionEvent)
        return std::nullopt;
    WaitingErrors& waiting = waitingErrors();
    std::lock_guard lock(waiting.mutex);
    // Searched by serial instead of taking the front, because dropped records and events handled
    // out of order leave the two out of step.
    for (auto it = waiting.entries.begin(); it != waiting.entries.end(); ++it)
        if (it->first == std::uint64_t(event.data2())) {
            Record record = std::move(it->second);
            waiting.entries.erase(it);
            return record;
        }
    return std::nullopt;
}

bool RecordingErrorEvent::postNotificationForEvent(const foundation::ApplicationEvent& event)
{
    if (event.subtype() != LoopRecordingExceptionEvent)
        return false;
    std::optional<Record> record = take(event);
    // The event was of this kind even if its record was dropped or already taken, so it counts as
    // handled and nothing is announced.
    if (!record)
        return true;
    foundation::UserInfo info;
    info[kRecordingExceptionKey] = record->exception;
    foundation::NotificationCenter::defaultCenter().post(LoopRecordingException, nullptr, std::move(info));
    return true;
}
