// Every question the tagging program and the documents ask, answered for real: Escape and the
// window's close choose its Cancel, only a click chooses to discard, each alert closes once.
#include <gtest/gtest.h>

#include "Application/ZTDocument.h"
#include "Application/ZTMainController.h"
#include "Application/ZTSaveController.h"
#include "UI/Documents/Document.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/RealAlerts.h"

namespace {

TEST(Prompts, EscapeAndTheCloseButtonCancelEveryQuestionAndEachButtonAnswersItself)
{
    ZTMainController::initialize();
    const struct {
        const char* name;
        ui::AlertRequest prompt;
    } prompts[] = {
        { "a document's close question", ui::Document::savePrompt("Session.tsong") },
        { "the tagging close and quit question", ZTDocument::closePrompt() },
        { "the tagging remove question", ZTDocument::savePrompt("REMOVE_PROMPT_TITLE") },
        { "a save that cannot go there", ZTSaveController::unusableTargetPrompt("/loops/a.wav", "Read-only.") },
        { "going on with the converted file", ZTSaveController::convertPrompt("/loops/a.aiff", "/loops/a.wav", false) },
    };
    std::vector<ui::AlertRequest> requests;
    for (const auto& p : prompts) {
        // Each of these asks whether to discard, or where a save goes: Cancel is its third button.
        EXPECT_EQ(p.prompt.otherButton, "Cancel") << p.name;
        requests.push_back(p.prompt);
    }
    const std::vector<uitest::RealAnswers> answers = uitest::answerForReal(requests);
    if (answers.empty())
        GTEST_SKIP() << "Xvfb, xdotool and openbox are needed";
    ASSERT_EQ(answers.size(), requests.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(prompts[i].name);
        EXPECT_EQ(answers[i].escape, ui::kAlertOtherReturn) << "Escape cancels";
        EXPECT_EQ(answers[i].closed, ui::kAlertOtherReturn) << "the close button cancels";
        EXPECT_EQ(answers[i].clicked,
            (std::map<int, int> { { ui::kAlertDefaultReturn, ui::kAlertDefaultReturn },
                { ui::kAlertAlternateReturn, ui::kAlertAlternateReturn },
                { ui::kAlertOtherReturn, ui::kAlertOtherReturn } }));
        EXPECT_TRUE(answers[i].closedOnce);
    }
}

} // namespace
