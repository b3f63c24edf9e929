// The host's side of the recording error event: the exception travels as an object, the event
// carries only the serial number of its entry.
#include <gtest/gtest.h>

#include "Foundation/ApplicationEventQueue.h"
#include "Foundation/MainThread.h"
#include "Foundation/NotificationCenter.h"
#include "TestSupport/WaitUntil.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/CRecordingException.h"
#include "Verdanel/Tests/TestLoopHost.h"

TEST(RecordingErrorEvent, TheHostTurnsTheEventIntoTheNotificationWithTheWrapper)
{
    // Declared before the handler that captures it by reference, so it is destroyed after it. The
    // same holds for the notified list and its observer.
    std::vector<foundation::ApplicationEvent> events;
    auto handler = foundation::ApplicationEventQueue::applicationQueue().addHandler(
        [&](const foundation::ApplicationEvent& event) { events.push_back(event); });
    std::vector<foundation::Ref<CNSExceptionWrapper>> notified;
    auto observer = foundation::NotificationCenter::defaultCenter().addObserver(
        LoopRecordingException, nullptr, [&](const foundation::Notification& notification) {
            const auto* wrapper
                = notification.userInfoValue<foundation::Ref<CNSExceptionWrapper>>(kRecordingExceptionKey);
            // Inside a lambda an ASSERT leaves only the lambda. The test itself goes on, and the
            // count of notifications checked later fails as well.
            ASSERT_NE(wrapper, nullptr);
            notified.push_back(*wrapper);
        });

    // From another thread, as the device manager's threads raise.
    std::thread raising(
        [] { RecordingErrorEvent::post(nullptr, loop::CRecordingException(2, "Device 258 is no longer there", 258)); });
    // The main loop has not run yet, so post must return without waiting for the main thread. If
    // it waited, this join would never end.
    raising.join();
    foundation::MainThread::pumped().runUntil([&] { return !events.empty(); }, testsupport::kPatience);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type(), 15);
    EXPECT_EQ(events[0].subtype(), LoopRecordingExceptionEvent);
    EXPECT_EQ(events[0].data1(), 0);

    // The notification goes out during this call, since the observer's list is checked straight
    // afterwards without running the loop.
    EXPECT_TRUE(RecordingErrorEvent::postNotificationForEvent(events[0]));
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0]->reason(), "Device 258 is no longer there");
    EXPECT_EQ(notified[0]->userInfo().valueForKey(CNSExceptionWrapper::kErrorKey).uint32Value(), 2u);
    EXPECT_EQ(notified[0]->userInfo().valueForKey(CNSExceptionWrapper::kReasonKey).stringValue(),
        "Device 258 is no longer there");
    // The cast succeeds only if the exception kept its own type on the way. A copy made as its
    // base class would have lost the device number.
    const auto* exception = dynamic_cast<const loop::CRecordingException*>(&notified[0]->exception());
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(exception->getDeviceID(), 258u) << "the device travels as a number";

    // Taken once: the same event again, a made-up number or another kind of event finds nothing.
    EXPECT_FALSE(RecordingErrorEvent::take(events[0]));
    // The answer tells whether the event is of the recording error kind, not whether anything was
    // posted: a used event still gives true, but the count stays at 1. An event with subtype 5
    // gives false.
    EXPECT_TRUE(RecordingErrorEvent::postNotificationForEvent(events[0]));
    EXPECT_FALSE(RecordingErrorEvent::take(foundation::ApplicationEvent(LoopRecordingExceptionEvent, 0, 987654)));
    EXPECT_FALSE(RecordingErrorEvent::postNotificationForEvent(foundation::ApplicationEvent(5, 0, 1)));
    EXPECT_EQ(notified.size(), 1u);
}

TEST(LoopHostApplication, TheInstalledHostAnswersForTheLibrary)
{
    // Counts on no earlier test having left a host installed.
    EXPECT_EQ(LoopHostApplication::shared(), nullptr);
    EXPECT_EQ(LoopHostApplication::hostConfiguration(), nullptr) << "no host and no registered Configuration";
    recordingtest::TestLoopHost host;
    recordingtest::TestHostDocument document;
    foundation::Ref<recordingtest::TestSongDocument> songDocument(new recordingtest::TestSongDocument);
    foundation::Ref<LoopModel> song = LoopModel::create(songDocument.get());
    document.song = song.get();
    host.openDocuments = { &document };
    host.current = &document;
    // The host is installed by address and is a local of this test, so the last line takes it out
    // again. Otherwise shared() would point at a destroyed object.
    LoopHostApplication::setShared(&host);

    ASSERT_EQ(LoopHostApplication::shared(), &host);
    EXPECT_EQ(LoopHostApplication::shared()->currentDocument()->model(), song.get());
    // The way back from a song to its document goes through the model alone. It gives null for a
    // null model and for a model created without a document.
    LoopSongDocument* found = LoopSongDocument::of(LoopHostApplication::shared()->currentDocument()->model());
    ASSERT_EQ(found, songDocument.get());
    found->stopTransport(nullptr);
    EXPECT_EQ(songDocument->calls, std::vector<std::string> { "stopTransport" });
    EXPECT_EQ(LoopSongDocument::of(nullptr), nullptr);
    // A song whose document is not the host's kind has none.
    foundation::Ref<LoopModel> orphan = LoopModel::create(nullptr);
    EXPECT_EQ(LoopSongDocument::of(orphan.get()), nullptr);
    LoopHostApplication::setShared(nullptr);
}
