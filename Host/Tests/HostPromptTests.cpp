// The host's questions answered for real, through the desktop's dialog service: Escape and the
// window's close choose each one's Cancel (for the duplicate effect its safe "Don't Add", for a
// recording's notice its only button, for a song changed on disk the Cancel that writes nothing),
// and each button clicked answers itself.
#include <gtest/gtest.h>

#include "Host/HostController.h"
#include "Host/HostDocument.h"
#include "Morvena/EffectEditor.h"
#include "Morvena/LoopEffectPresetManager.h"
#include "UI/Documents/Document.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/RealAlerts.h"
#include "Verdanel/Recording/RecordingWindow.h"

namespace {

TEST(HostPrompts, EscapeAndTheCloseButtonChooseCancelAndEachButtonAnswersItself)
{
    HostController::initialize();
    const struct {
        const char* name;
        ui::AlertRequest prompt;
        int cancel;
    } prompts[] = {
        { "a song's close question", ui::Document::savePrompt("Session.tsong"), ui::kAlertOtherReturn },
        { "a song changed on disk", HostDocument::diskChangePrompt("Session.tsong", HostDocument::DiskChange::Changed),
            ui::kAlertDefaultReturn },
        { "a song moved away", HostDocument::diskChangePrompt("Session.tsong", HostDocument::DiskChange::Gone),
            ui::kAlertDefaultReturn },
        { "replacing a preset", LoopEffectPresetManager::replacePrompt("Warm"), ui::kAlertAlternateReturn },
        { "a second effect of a kind", EffectEditor::duplicateEffectPrompt(), ui::kAlertDefaultReturn },
        { "a recording that cannot go on",
            ui::ActionBoundary::alertFor(RecordingWindow::alertFailure("The input device went away.")),
            ui::kAlertDefaultReturn },
    };
    std::vector<ui::AlertRequest> requests;
    for (const auto& p : prompts)
        requests.push_back(p.prompt);
    const std::vector<uitest::RealAnswers> answers = uitest::answerForReal(requests);
    if (answers.empty())
        GTEST_SKIP() << "Xvfb, xdotool and openbox are needed";
    ASSERT_EQ(answers.size(), requests.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(prompts[i].name);
        EXPECT_EQ(answers[i].escape, prompts[i].cancel) << "Escape cancels";
        EXPECT_EQ(answers[i].closed, prompts[i].cancel) << "the close button cancels";
        std::map<int, int> itself;
        for (const auto& [button, title] : { std::pair { ui::kAlertDefaultReturn, &requests[i].defaultButton },
                 std::pair { ui::kAlertAlternateReturn, &requests[i].alternateButton },
                 std::pair { ui::kAlertOtherReturn, &requests[i].otherButton } })
            if (!title->empty())
                itself[button] = button;
        EXPECT_EQ(answers[i].clicked, itself);
        EXPECT_TRUE(answers[i].closedOnce);
    }
}

} // namespace
