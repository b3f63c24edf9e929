// Every control of every published effect's own editor, moved as a user would (a drag with the
// panel following between its steps), is one undo step of the host's song, whether the song plays
// or not: Ctrl+Z in the editor's window puts every value back and leaves the effect in place, and
// Ctrl+Shift+Z there brings the move back. The graphs that only show values ignore a drag.
#include <functional>

#include <QWidget>

#include "Document/LoopParameterList.h"
#include "Harnix/PlugIn/CDuskoLoader.h"
#include "Host/Tests/HostRig.h"
#include "Morvena/CustomEffectWindow.h"
#include "Morvena/EffectUtilities.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Host/GEditorWidget.h"
#include "Strennic/Tests/EditorIdleTicks.h"
#include "Strennic/Views/GBaseView.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/ShortcutAudit.h"

namespace hosttest {
namespace {

// Run with the song stopped and with it playing.
class EditorMoves : public HostRig, public testing::WithParamInterface<bool> {
protected:
    static CustomEffectWindow* customWindowOf(LoopEffect* effect)
    {
        return dynamic_cast<CustomEffectWindow*>(effect->customWindowState().window.get());
    }
};

TEST_P(EditorMoves, EveryMoveInAPublishedEffectsOwnEditorIsOneUndoStepOfItsWindowsKeys)
{
    const bool playing = GetParam();
    if (playing) {
        configuration->startTransport();
        ASSERT_TRUE(configuration->playingTimeline());
    }
    document->model()->deselectAllRows();
    row(0)->setSelected(true);
    editor->bindToRow(row(0));
    auto values = [](LoopEffect* effect) {
        std::vector<float> found;
        for (std::uint32_t i = 0; i < effect->parameters()->numberOfParameters(); ++i)
            found.push_back(effect->parameters()->parameterAtIndex(i)->value());
        return found;
    };
    foundation::UndoManager* undoManager = document->undoManager();
    int editors = 0;
    for (const long* id = CDuskoLoader::alIDList; *id != -1; ++id) {
        SCOPED_TRACE("effect " + std::to_string(*id));
        Ref<LoopEffect> effect = LoopEffect::create(
            "Effect " + std::to_string(*id), { kAudioUnitType_Effect, UInt32(*id), morvenatest::kWrapped, 0, 0 });
        editor->addEffect(effect.get(), nullptr, -1);
        endGesture();
        ASSERT_EQ(row(0)->numberOfEffects(), 1u);
        auto removeEffect = [&] {
            editor->removeItems({ effect.get() });
            endGesture();
            ASSERT_EQ(row(0)->numberOfEffects(), 0u);
        };
        // An effect without an editor of its own is edited in the panel only.
        if (!effect->hasCustomUI()) {
            removeEffect();
            continue;
        }
        ++editors;
        const strennic_test::EditorIdleTicks ticks;
        EffectUtilities::showCustomUI(effect.get());
        CustomEffectWindow* custom = customWindowOf(effect.get());
        ASSERT_TRUE(custom);
        // The editor draws on its idle ticks: a few of them go by before its picture is taken.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            endGesture();
            return ticks.count() >= 4;
        }));
        EXPECT_TRUE(custom->widget()->grab().save(
            uitest::screenshotFolder() + "/effect-editor-" + QString::number(*id) + ".png"));
        GEditorWidget* client = nullptr;
        for (QWidget* child : custom->widget()->findChildren<QWidget*>())
            if (!client)
                client = dynamic_cast<GEditorWidget*>(child);
        ASSERT_TRUE(client && client->RootView());
        std::vector<GControl*> controls;
        std::function<void(GView*)> collect = [&](GView* view) {
            if (auto* control = dynamic_cast<GControl*>(view)) {
                long key = 0;
                bool controlsValues = false;
                if (control->BeginControlKey(key))
                    do
                        controlsValues = controlsValues || control->GetControlUser(key) > 0;
                    while (control->NextControlKey(key));
                if (controlsValues && control->IsShown() && control->IsEnabled())
                    controls.push_back(control);
            }
            for (GView* child : view->GetChildren())
                collect(child);
        };
        collect(client->RootView());
        ASSERT_FALSE(controls.empty());
        int moves = 0;
        for (std::size_t slot = 0; slot < controls.size(); ++slot) {
            GControl* control = controls[slot];
            SCOPED_TRACE("slot " + std::to_string(slot));
            const GGeoRect<long> frame = control->GetRootFrame();
            const QPoint from(int(frame.left + frame.Width() / 2), int(frame.top + frame.Height() / 2));
            QWidget* surface = custom->widget()->childAt(from);
            ASSERT_TRUE(surface);
            const std::vector<float> before = values(effect.get());
            const std::size_t steps = undoManager->undoCount();
            // A drag with the panel following between its steps, as the unit's listener has it do.
            uitest::press(*surface, surface->mapFrom(custom->widget(), from));
            uitest::processEvents();
            for (int step = 1; step <= 4; ++step) {
                uitest::drag(*surface, surface->mapFrom(custom->widget(), from + QPoint(5 * step, -9 * step)));
                uitest::processEvents();
            }
            uitest::release(*surface, surface->mapFrom(custom->widget(), from + QPoint(20, -36)));
            endGesture();
            endGesture();
            if (values(effect.get()) == before) {
                EXPECT_EQ(undoManager->undoCount(), steps) << "a move that changed nothing is no step";
                continue;
            }
            ++moves;
            EXPECT_EQ(undoManager->undoCount(), steps + 1);
            const std::vector<float> moved = values(effect.get());
            QWidget& window = *custom->widget();
            ASSERT_TRUE(uitest::triggerShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_Z)));
            endGesture();
            EXPECT_EQ(values(effect.get()), before);
            ASSERT_EQ(row(0)->numberOfEffects(), 1u) << "the effect is still there";
            ASSERT_EQ(row(0)->effectAtIndex(0), effect.get());
            ASSERT_TRUE(uitest::triggerShortcut(window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
            endGesture();
            EXPECT_EQ(values(effect.get()), moved) << "redone";
            ASSERT_TRUE(uitest::triggerShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_Z)));
            endGesture();
            EXPECT_EQ(values(effect.get()), before);
        }
        EXPECT_GT(moves, 0);
        // The EQ's response graph and Grumbel's band graph only show the values: a drag across
        // them changes none and leaves no undo step.
        const long graphId = *id == 173 ? 43 : *id == 187 ? 24 : 0;
        GView* graph = nullptr;
        if (graphId && client->RootView()->FindChild(graphId, &graph) && graph) {
            const GGeoRect<long> frame = graph->GetRootFrame();
            const QPoint from(int(frame.left + frame.Width() / 3), int(frame.top + frame.Height() / 2));
            QWidget* surface = custom->widget()->childAt(from);
            ASSERT_TRUE(surface);
            const std::vector<float> before = values(effect.get());
            const std::size_t steps = undoManager->undoCount();
            uitest::press(*surface, surface->mapFrom(custom->widget(), from));
            uitest::drag(*surface, surface->mapFrom(custom->widget(), from + QPoint(30, -20)));
            uitest::release(*surface, surface->mapFrom(custom->widget(), from + QPoint(30, -20)));
            endGesture();
            EXPECT_EQ(values(effect.get()), before) << "a drag on the graph";
            EXPECT_EQ(undoManager->undoCount(), steps);
        } else {
            EXPECT_EQ(graphId, 0) << "the graph is missing";
        }
        editor->closeCustomUIWindows();
        removeEffect();
    }
    EXPECT_GE(editors, 10);
    if (playing) {
        EXPECT_TRUE(configuration->playingTimeline());
        configuration->stopTransport();
    }
}

INSTANTIATE_TEST_SUITE_P(Song, EditorMoves, testing::Bool(),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "Playing" : "Stopped"; });

} // namespace
} // namespace hosttest
