// Timers, the main thread on the event loop, the responder chain and named images.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include "Foundation/Exception.h"
#include "Foundation/MainThread.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Application/ActionBoundary.h"
#include "UI/Dialogs/ScriptedDialogService.h"
#include "UI/Drawing/NamedImages.h"
#include "UI/Events/Responder.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "UI/Timers/Timer.h"

using foundation::Ref;

namespace {

TEST(Timer, RepeatsUntilInvalidatedEvenFromItsOwnCallback)
{
    ui::ManualTimerScheduler clock;
    int repeating = 0;
    int once = 0;
    // Invalidated in its third firing, at 0.3 s; without that, advancing one second would fire it
    // about ten times.
    Ref<ui::Timer> timer = ui::Timer::scheduledTimer(0.1, true, [&](ui::Timer& t) {
        if (++repeating == 3)
            t.invalidate();
    });
    // The returned Ref is dropped at once, so a pending timer has to stay alive without its
    // caller. It falls due at 0.25 s, between the second and third firing of the other.
    ui::Timer::scheduledTimer(0.25, false, [&](ui::Timer&) { ++once; });
    EXPECT_EQ(clock.scheduledTimerCount(), 2u);
    // One long advance has to run through each due time on the way, not fire every timer just
    // once.
    clock.advance(1.0);
    EXPECT_EQ(repeating, 3);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(timer->isValid());
    // The single timer leaves the clock by firing, the repeating one by being invalidated.
    EXPECT_EQ(clock.scheduledTimerCount(), 0u);
}

TEST(Timer, RunsOnTheEventLoopWithoutAManualClock)
{
    int fired = 0;
    Ref<ui::Timer> timer = ui::Timer::scheduledTimer(0.0, false, [&](ui::Timer&) { ++fired; });
    QElapsedTimer waited;
    waited.start();
    // Ends as soon as the timer fires; the time limit lets a timer that never fires fail the test
    // below.
    while (fired == 0 && waited.elapsed() < testsupport::kPatience.count())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST(EventLoopMainThread, RunsWorkFromOtherThreadsInOrderAndIdleWorkAfterIt)
{
    // The checks inside the thread mean something only if the test itself runs on the main thread.
    ASSERT_TRUE(foundation::MainThread::isMainThread());
    std::vector<int> order;
    std::thread poster([&] {
        EXPECT_FALSE(foundation::MainThread::isMainThread());
        // Posted first but expected last: idle work waits until the ordinary work has run,
        // whatever the order of posting.
        foundation::MainThread::dispatcher().postWhenIdle([&] { order.push_back(99); });
        // i is captured by value because the work runs after the loop has moved on; order may go
        // by reference, as it outlives the event processing below.
        for (int i = 0; i < 3; ++i)
            foundation::MainThread::post([&order, i] { order.push_back(i); });
    });
    // Joining first means that all four pieces of work are queued before the loop runs. They then
    // run on this thread alone, so order needs no lock.
    poster.join();
    uitest::processEvents();
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 99 }));
}

// Answers for a single action, named at construction, and validates items by tag alone, so a
// refusal can come either from the tag or from finding no responder for the action.
class ActionResponder : public ui::Responder {
public:
    explicit ActionResponder(std::string action)
        : m_action(std::move(action))
    {
    }
    bool respondsToAction(std::string_view action) const override { return action == m_action; }
    // Counts without looking at the name: the caller is to have asked respondsToAction first.
    void performAction(std::string_view, foundation::Object*) override { ++performed; }
    bool validateMenuItem(const ui::MenuItem& item) override { return item.tag() == 1; }
    int performed = 0;

private:
    std::string m_action;
};

TEST(Responder, ActionsAndValidationGoToTheFirstResponderThatPerformsThem)
{
    Ref<ActionResponder> view(new ActionResponder("selectAll:"));
    Ref<ActionResponder> selection(new ActionResponder("clear:"));
    view->setNextResponder(selection.get());
    // The view does not answer to "clear:", so the search goes on to its next responder, which
    // performs it once.
    EXPECT_TRUE(view->tryToPerform("clear:", nullptr));
    EXPECT_EQ(selection->performed, 1);
    EXPECT_EQ(view->performed, 0);
    EXPECT_FALSE(view->tryToPerform("cut:", nullptr));
    // The same responder accepts tag 1 and refuses tag 0. "cut:" is refused in spite of its tag 1,
    // because nobody in the chain performs it.
    EXPECT_TRUE(view->validateInChain(ui::MenuItem("clear:", 1)));
    EXPECT_FALSE(view->validateInChain(ui::MenuItem("clear:", 0)));
    EXPECT_FALSE(view->validateInChain(ui::MenuItem("cut:", 1)));
}

TEST(NamedImages, PrefersTheDoubleDensityFileAndRefusesPaths)
{
    testsupport::TemporaryDirectory folder;
    QImage single(4, 3, QImage::Format_ARGB32);
    single.fill(Qt::red);
    // Exactly twice 4 by 3, so that both files describe an image of the same logical size.
    QImage doubled(8, 6, QImage::Format_ARGB32);
    doubled.fill(Qt::blue);
    ASSERT_TRUE(single.save(QString::fromStdString((folder / "dot.png").string())));
    ASSERT_TRUE(doubled.save(QString::fromStdString((folder / "dot@2x.png").string())));
    // Has no double-density partner, which covers the fallback to the single file at ratio 1.0.
    ASSERT_TRUE(single.save(QString::fromStdString((folder / "plain.png").string())));
    ui::NamedImages::addSearchFolder(folder.path());

    const QImage dot = ui::NamedImages::imageNamed("dot");
    ASSERT_FALSE(dot.isNull());
    EXPECT_EQ(dot.devicePixelRatio(), 2.0);
    // 8 by 6 pixels at ratio 2 measure 4 by 3, so layout does not depend on which file was found.
    EXPECT_EQ(dot.deviceIndependentSize(), QSizeF(4, 3));
    EXPECT_EQ(dot.text("name"), QStringLiteral("dot"));
    EXPECT_EQ(ui::NamedImages::imageNamed("plain").devicePixelRatio(), 1.0);
    // A name with a path in it gives a null image, just as an unknown name does; neither throws.
    EXPECT_TRUE(ui::NamedImages::imageNamed("../dot").isNull());
    EXPECT_TRUE(ui::NamedImages::imageNamed("missing").isNull());
}

} // namespace

namespace {

// A failed action is reported once, as an alert naming the innermost file it worked on and the
// reason; an exception from any event handled on the event loop ends there too.
TEST(ActionBoundary, ShowsTheFileAndTheReasonAndKeepsTheProgramRunning)
{
    // Collects the alerts in order, so the indexes below follow the order of the failures.
    ui::ScriptedDialogService dialogs;
    // The count is static and other tests may have raised it, so each check is relative to this
    // value.
    const int before = ui::ActionBoundary::failureCount();
    EXPECT_TRUE(ui::ActionBoundary::perform("fine:", nullptr, [] {}));
    EXPECT_FALSE(ui::ActionBoundary::perform("revert:", nullptr, [] {
        // Unwinding destroys both subjects before the exception can be handled, yet the alert must
        // still name the inner one: the path has to be remembered past its subject's lifetime.
        ui::ActionSubject outer("/loops/all");
        ui::ActionSubject inner("/loops/Groove.aif");
        foundation::Exception::raise("NSInvalidArgumentException", "The file is damaged.");
    }));
    // An ordinary standard exception is caught as well, and the file of the failure before it must
    // not turn up in this alert.
    EXPECT_FALSE(ui::ActionBoundary::perform("play:", nullptr, [] { throw std::runtime_error("No sound."); }));
    ASSERT_EQ(dialogs.alerts().size(), 2u);
    // Only the last part of the path is shown, without its folder.
    EXPECT_EQ(dialogs.alerts()[0].title, "\u201cGroove.aif\u201d could not be handled");
    EXPECT_EQ(dialogs.alerts()[0].message, "The file is damaged.\n\nNothing was changed.");
    EXPECT_EQ(dialogs.alerts()[1].title, "The action could not be completed") << "no file named this time";
    EXPECT_EQ(ui::ActionBoundary::failureCount(), before + 2);

    QObject receiver;
    // Thrown from a timer callback with no perform around it, this has to be caught where the
    // event loop delivers events; it still counts as one failure and raises one alert.
    QTimer::singleShot(0, &receiver, [] { throw std::runtime_error("Late failure."); });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(ui::ActionBoundary::failureCount(), before + 3);
    ASSERT_EQ(dialogs.alerts().size(), 3u);
    EXPECT_NE(dialogs.alerts()[2].message.find("Late failure."), std::string::npos);

    // A failure that ended no action (a save caught where it failed) gets the same alert, with its
    // own title and outcome where the texts' do not fit; a title with "%@" in a name stays as given.
    ui::ActionBoundary::Failure failure;
    failure.path = "/songs/100%@.song";
    // The alert keeps only what follows the quoted path, with a capital and a full stop added: "No
    // space left on device."
    failure.reason = "Cannot open \"/songs/100%@.song\": no space left on device";
    failure.title = "\u201c100%@\u201d could not be saved";
    failure.outcome = "Your edits are kept.";
    ui::ActionBoundary::reportModally(failure);
    ui::ActionBoundary::report(failure, nullptr);
    ASSERT_EQ(dialogs.alerts().size(), 5u);
    // Index 3 comes from reportModally, index 4 from report; both must show the same words and
    // both add to the count.
    for (std::size_t i : { 3u, 4u }) {
        EXPECT_EQ(dialogs.alerts()[i].title, "\u201c100%@\u201d could not be saved");
        EXPECT_EQ(dialogs.alerts()[i].message, "No space left on device.\n\nYour edits are kept.");
        EXPECT_EQ(dialogs.alerts()[i].defaultButton, "OK");
    }
    EXPECT_EQ(ui::ActionBoundary::failureCount(), before + 5);

    // Several files list by name, the first twelve, before the outcome; a message told whole is
    // shown as written, with no outcome after it.
    ui::ActionBoundary::Failure several;
    // Thirteen files, numbered 0 to 12, are one more than the list shows. The "#?" would begin a
    // fragment or query in a URL, and has to come through as part of the name.
    for (int i = 0; i < 13; ++i)
        several.files.emplace_back("/loops/" + std::to_string(i) + "#?.aif", "Damaged");
    several.outcome = "They were removed.";
    ui::ActionBoundary::Failure whole;
    whole.reason = "cannot record: the disk is full";
    whole.toldWhole = true;
    ui::ActionBoundary::report(several, nullptr);
    ui::ActionBoundary::report(whole, nullptr);
    ASSERT_EQ(dialogs.alerts().size(), 7u);
    const std::string& list = dialogs.alerts()[5].message;
    // Position 0: the list opens the message, with no sentence before it.
    EXPECT_EQ(list.find("\u201c0#?.aif\u201d: Damaged\n"), 0u) << list;
    // File 11 is the twelfth and last one listed; an ellipsis on its own line stands for the rest,
    // then a blank line and the outcome.
    EXPECT_NE(list.find("\u201c11#?.aif\u201d: Damaged\n\u2026\n\nThey were removed."), std::string::npos) << list;
    EXPECT_EQ(list.find("12#?.aif"), std::string::npos) << list;
    // Unlike the shortened reason above, this text gains neither a capital nor a full stop.
    EXPECT_EQ(dialogs.alerts()[6].message, "cannot record: the disk is full");
}

// A reason that is a lower layer's status code says nothing to a user: the alert says in words that
// something went wrong inside, in every form a reason takes, and the code goes to the log only.
TEST(ActionBoundary, AnInternalCodeNeverReachesAnAlert)
{
    ui::ScriptedDialogService dialogs;
    EXPECT_FALSE(ui::ActionBoundary::perform("togglePlaying:", nullptr,
        [] { foundation::Exception::raise("ZeltrixException", "KVTransportStart failed with 560227702"); }));
    ui::ActionBoundary::Failure whole;
    whole.reason = "CEngineTrack::CEngineTrack: KVMixerCreateTrack failed with -50";
    // Being told whole does not exempt a reason from the check: the text is replaced, and still no
    // outcome follows it.
    whole.toldWhole = true;
    ui::ActionBoundary::report(whole, nullptr);
    ui::ActionBoundary::Failure listed;
    // In a list only the reason is replaced; the file's name stays, so the user still learns which
    // file failed.
    listed.files.emplace_back("/loops/Groove.aif", "KVTrackSetInput failed with -10868");
    ui::ActionBoundary::report(listed, nullptr);
    ASSERT_EQ(dialogs.alerts().size(), 3u);
    // Read from the texts in use, so the test holds when the wording changes.
    const std::string& inside = ui::ActionBoundary::texts().internalFailure;
    EXPECT_EQ(dialogs.alerts()[0].message, inside + "\n\nNothing was changed.");
    EXPECT_EQ(dialogs.alerts()[1].message, inside);
    EXPECT_EQ(dialogs.alerts()[2].message, "\u201cGroove.aif\u201d: " + inside + "\n\nNothing was changed.");
    for (const ui::AlertRequest& alert : dialogs.alerts())
        EXPECT_EQ(alert.message.find("failed with"), std::string::npos) << alert.message;
    // The opposite case: a plain sentence about a failure must not be taken for a code, or
    // readable reasons would be replaced too.
    EXPECT_FALSE(ui::ActionBoundary::carriesInternalCode("The sound output could not be started."));
}

} // namespace
