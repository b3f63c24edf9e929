// Every control, graph and meter kind of the toolkit, painted offscreen and driven by event records.
#include "Strennic/Controls/GEdit.h"
#include "Strennic/Controls/GFXSliderLinear.h"
#include "Strennic/Controls/GFXSliderLinear2.h"
#include "Strennic/Controls/GFXSliderLinearText.h"
#include "Strennic/Controls/GFXSliderMirrorLinear.h"
#include "Strennic/Controls/GFXSliderRadial.h"
#include "Strennic/Controls/GFXSliderRadial2.h"
#include "Strennic/Controls/GImageButton.h"
#include "Strennic/Controls/GLevelMeter.h"
#include "Strennic/Controls/GPopUpMenu.h"
#include "Strennic/Controls/GRadioGroup.h"
#include "Strennic/Controls/GTextMenuItem.h"
#include "Strennic/Core/GListener.h"
#include "Strennic/Core/GResException.h"
#include "Strennic/Drawing/GClip.h"
#include "Strennic/Drawing/GFxColor.h"
#include "Strennic/Drawing/GPath.h"
#include "Strennic/Drawing/GPolygon.h"
#include "Strennic/Drawing/GStrokeCache.h"
#include "Strennic/Graphs/GFXGraphGrumbel.h"
#include "Strennic/Graphs/GFXGraphHushwell.h"
#include "Strennic/Graphs/GFXGraphLine.h"
#include "Strennic/Graphs/GFXGraphMB.h"
#include "Strennic/Graphs/GFXGraphPolygon.h"
#include "Strennic/Graphs/GFXTrevant.h"
#include "Strennic/Graphs/GGraphSG.h"
#include "Strennic/Images/GImage.h"
#include "Strennic/Tests/StrennicTestSupport.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GOffscreenWindow.h"
#include "Strennic/Views/GPicture.h"

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>

#include <functional>
#include <memory>

using namespace strennic_test;

namespace {

// CREATE_INFO fills the record in place. Callers vary the ID, the frame and tracking, while the
// other flags are fixed here, so changing one of those changes the root, the board and all the
// controls together. The root and the meters pass tracking as false.
GView::TInfo Info(long id, long x, long y, long w, long h, bool tracking = true)
{
    GView::TInfo info;
    CREATE_INFO(info, id, x, y, w, h, true, tracking, true, true, false, false);
    return info;
}

// Keeps a copy of each message in order of arrival, so a test can drive a whole gesture first and
// check its beginning, middle and end afterwards.
struct Recorder : GListener {
    void Listen(GMessage& m) override { messages.push_back(m); }
    // A value message carries the control's ID as its kind, 10 for the vertical fader, so counting
    // kinds above zero leaves out the gesture marks. A control with ID 0 would not be counted.
    long ValueMessages() const
    {
        return std::count_if(messages.begin(), messages.end(), [](const GMessage& m) { return m.kind > 0; });
    }
    std::vector<GMessage> messages;
};

// A board with one of every kind on the largest background of the table.
struct Gallery {
    // Starts the toolkit before any image is looked up by name, then builds root, board and
    // controls from the outside in, because a view takes its parent in its constructor. Nothing is
    // painted yet; the first GetPicture does that.
    Gallery()
    {
        StartToolkit();
        root.reset(GBaseView::Create(Info(0, 0, 0, 839, 437, false)));
        // Attaching the window also marks the whole root as dirty and lets later paints report
        // their areas to it, which the event test reads back.
        root->SetWindowPtr(&window);
        GImage* back = GImage::Create("fx_back_plane_01");
        // The board sits at 0, 0 in the root, so the frames given to the controls below are root
        // coordinates as well.
        board = new GPicture(root.get(), Info(5, 0, 0, back->GetWidth(), back->GetHeight()), back, true, 0, 2);

        auto* v = new GFXSliderLinear(board, Info(10, 10, 10, 25, 123));
        // The thumb travels from y = 111 at the bottom to y = 12 at the top, 99 pixels in all. The
        // event test works out the thumb's place from these numbers, so change both together.
        v->SetGeometrie({ 12, 111 }, { 12, 12 }, { 11.5f, 11.5f });
        v->SetImage(0, "fx_thumb_01_00");
        v->SetImage(2, "fx_vert_01_00");
        v->SetColor(GFxHueGreen, 0);
        v->SetControlPos(60);
        add("vertical fader", v);

        auto* text = new GFXSliderLinearText(board, Info(11, 45, 0, 56, 158));
        text->SetGeometrie({ 15, 143 }, { 15, 13 }, { 15, 12 });
        text->SetImage(0, "fx_thumb_05_00");
        text->SetImage(2, "fx_vert_03_00");
        // On the value plate, right of the cap.
        text->SetTextPoint({ 5, -4 });
        text->SetTextField(QRectF(13, -4, 28, 12));
        text->SetControlValueText("-6.0");
        text->SetControlPos(40);
        add("text fader", text);

        auto* two = new GFXSliderLinear2(board, Info(12, 110, 10, 144, 42));
        // The last argument picks the thumb: thumb 0 runs along y = 13 and thumb 1 along y = 33,
        // both from x = 12 to x = 132.
        two->SetGeometrie({ 12, 13 }, { 132, 13 }, { 11.5f, 12 }, 0);
        two->SetGeometrie({ 12, 33 }, { 132, 33 }, { 11.5f, 15 }, 1);
        // Only the first element spells out std::pair. Its deduced type, long with const char*, is
        // what the other braces convert to, which is why the slots are written as long literals.
        for (auto [slot, name] : { std::pair { 0l, "fx_thumb_03_00" }, { 1l, "fx_thumb_04_00" },
                 { 2l, "fx_horiz_01_00" }, { 5l, "fx_horiz_02_00" } })
            two->SetImage(slot, name);
        two->SetControlPos(20, 0);
        two->SetControlPos(80, 1);
        add("two-thumb fader", two);

        auto* mirror = new GFXSliderMirrorLinear(board, Info(13, 110, 70, 144, 25));
        // Both thumbs get the same end points here and the same position, 30, further down; index
        // 0 and index 1 must still be set one by one.
        mirror->SetGeometrie({ 12, 12 }, { 131, 12 }, { 11.5f, 11.5f }, 0);
        mirror->SetGeometrie({ 12, 12 }, { 131, 12 }, { 11.5f, 11.5f }, 1);
        mirror->SetImage(0, "fx_thumb_09_00");
        mirror->SetImage(1, "fx_thumb_10_00");
        mirror->SetImage(2, "fx_horiz_03_00");
        mirror->SetColor(GFxHuePink, 0);
        mirror->SetControlPos(30, 0);
        mirror->SetControlPos(30, 1);
        add("mirror fader", mirror);

        auto* knob = new GFXSliderRadial(board, Info(14, 270, 5, 74, 73));
        // The point 35, 35 is also where the event test turns the wheel and clicks with the option
        // key, so it has to stay on the knob.
        knob->SetGeometrie({ 35, 35 }, 24, 250, -70, 0);
        knob->SetHotSpot({ 11.5f, 11.5f });
        knob->SetImage(0, "fx_thumb_01_00");
        knob->SetImage(2, "fx_rad_01_00");
        knob->SetColor(GFxHueOrange, 0);
        knob->SetControlPos(70);
        add("knob", knob);

        auto* knob2 = new GFXSliderRadial2(board, Info(15, 350, 5, 107, 107));
        knob2->SetGeometrie({ 52, 52 }, 42, 180, 0, 0, 0);
        knob2->SetGeometrie({ 52, 52 }, 21, 270, 270, 0, 1);
        knob2->SetImage(2, "fx_rad_05_00");
        knob2->SetImage(0, "fx_thumb_01_00");
        knob2->SetHotSpot({ 11.5f, 11.5f }, 0);
        knob2->SetHotSpot({ 11.5f, 11.5f }, 1);
        // Handle 1 alone is moved; handle 0 keeps the position it was made with.
        knob2->SetControlPos(25, 1);
        add("two-handle knob", knob2);

        for (int i = 0; i < 3; ++i) {
            // Buttons are 35 wide and 37 apart, which puts them at x = 470, 507 and 544 with a gap
            // of 2 pixels. Their IDs run from 16 to 18, just below the group's 19.
            auto* b = new GImageButton(board, Info(16 + i, 470 + 37 * i, 10, 35, 27), GButton::kToggle);
            b->SetImage(0, "fx_button_04");
            b->SetValue(i + 1);
            buttons.push_back(b);
        }
        group = new GRadioGroup(board, 19, 19);
        // The order of adding decides the entry a button stands for, so entry 2 of the group is
        // buttons[2]. The event test relies on this.
        for (auto* b : buttons)
            group->AddButton(b);
        group->SetControlPos(1);
        // One button stands for the group in the painting test, and it is the one selected by the
        // line above.
        add("radio buttons", buttons[1]);

        popup = new GPopUpMenu(board, Info(20, 600, 15, 80, 14), {}, { 0, 2 }, true, false);
        // The item count is read before the new item is added, so the items are numbered 0, 1 and
        // 2 in the order of this list.
        for (const char* item : { "Low Pass", "Band Pass", "High Pass" })
            popup->AddItem(new GTextMenuItem(item, popup->GetItemCount()));
        popup->SetControlPos(1);
        add("popup", popup);

        edit = new GEdit(board, Info(21, 600, 45, 60, 12));
        edit->SetControlValueText("440");
        edit->SetControlUnitText("Hz");
        edit->SetTextColor(GetFxColor(2));
        add("value field", edit);

        auto* meter = new GLevelMeter(board, Info(22, 700, 10, 10, 187, false), 187);
        auto* gradient = new GGradient();
        // The gradient is laid over the meter's full 10 by 187 area, so its colours stay in place
        // whatever part of the meter is filled.
        gradient->SetFixedRect({ 0, 0, 10, 187 });
        gradient->SetColor(0, GFxGreen, 0.0f);
        gradient->SetColor(1, GRGB { 255, 4, 4, 14 }, 1.0f);
        gradient->SetStyle(1);
        meter->SetGradient(gradient);
        meter->SetValue(60);
        add("gradient meter", meter);
        auto* imageMeter = new GLevelMeter(board, Info(23, 720, 10, 14, 217, false), 217);
        imageMeter->SetImage(0, "fx_graph_levelmeter");
        imageMeter->SetValue(90);
        add("image meter", imageMeter);
        auto* bar = new GLevelMeter(board, Info(24, 740, 10, 90, 10, false), 244);
        bar->SetFillColor({ 128, 0, 0, 0 });
        bar->SetFillMode(1);
        bar->SetValue(100);
        add("shaded bar meter", bar);

        auto* line = new GFXGraphLine(board, Info(25, 10, 170, 141, 121, false));
        line->SetImage(0, "fx_graph_bitcrusher");
        line->SetGraphRect({ 2, 2, 137, 117 });
        line->SetVerticalOrigin(61);
        // One value for each pixel of the graph's width of 141. The values swing between -50 and
        // 50, which around the origin at 61 spans 11 to 111 and stays inside the graph rectangle.
        // At the last index i * 0.09 is 12.6, about two full sine waves.
        std::vector<long> wave(141);
        for (std::size_t i = 0; i < wave.size(); ++i)
            wave[i] = std::lround(-50 * std::sin(i * 0.09));
        line->SetPoints(wave.data(), 141, 0);
        add("line graph", line);

        auto* grumbel = new GFXGraphGrumbel(board, Info(26, 160, 170, 158, 150, false));
        grumbel->SetImage(0, "fx_graph_grumbel");
        grumbel->SetGraphRect({ 4, 4, 154, 146 });
        grumbel->SetCenter(0.7f, 0);
        grumbel->SetBandwidth(0.3f, 1);
        add("band graph", grumbel);

        auto* polygonGraph = new GFXGraphPolygon(board, Info(27, 330, 170, 147, 86, false));
        polygonGraph->SetImage(0, "fx_graph_torvelle");
        polygonGraph->SetGraphRect({ 4, 4, 139, 78 });
        auto* path = new GPath();
        path->AddMoveTo(0, 70);
        path->AddLineTo(30, 10);
        path->AddLineTo(80, 30);
        path->AddLineTo(135, 70);
        path->SetColor({ 255, 250, 154, 1 });
        path->SetWidth(3.0f);
        polygonGraph->AddDrawable(path);
        auto* polygon = new GPolygon();
        // The outline reaches x = 200, beyond the graph, and is cut at x = 160 before it becomes a
        // polygon. The edge from 40, 20 to 200, 40 is cut three quarters along, at y = 20 + 20 *
        // 0.75 = 35.
        polygon->FromPointArray(Clip({ { -20, 80 }, { 40, 20 }, { 200, 40 }, { 200, 80 } }, { -20, -20, 160, 100 }));
        polygon->SetFillColor(GFxBlue);
        polygon->SetFillMode(GMode(2, 15, 96));
        polygonGraph->AddDrawable(polygon);
        add("polygon graph", polygonGraph);

        auto* mb = new GFXGraphMB(board, Info(28, 490, 170, 193, 191));
        mb->SetImage(0, "fx_graph_solvetta_01");
        mb->SetGraphRect({ 4, 4, 189, 163 });
        mb->SetBandCount(4);
        // Seven positions in two runs: indices 0 to 3 get 30, 45, 60 and 75, and indices 4 to 6
        // get 25, 50 and 75.
        for (long k = 0; k < 7; ++k)
            mb->SetControlPos(k < 4 ? 30 + 15 * k : 25 * (k - 3), k);
        mb->SetRatio(1, 0.2f, 0.4f, 0.7f, 0.1f, 0.4f, 0.6f);
        add("multiband graph", mb);

        auto* hush = new GFXGraphHushwell(board, Info(29, 700, 230, 128, 200, false));
        hush->SetImage(0, "fx_graph_hushwell");
        hush->SetGraphRect({ 4, 4, 124, 196 });
        for (long k = 0; k < 4; ++k)
            hush->SetControlPos(40 + 10 * k, k);
        add("gate graph", hush);

        auto* sg = new GGraphSG(board, Info(30, 10, 300, 150, 98, false));
        sg->SetImage(0, "fx_graph_spectralgate");
        sg->SetGraphRect({ 4, 4, 146, 94 });
        // Indices start at 1 here, not 0. The values climb from 32 to 104 and so stay below the
        // maximum of 120 set just before.
        for (long k = 1; k <= 7; ++k) {
            sg->SetMaxValue(120, k);
            sg->SetValue(20 + 12 * k, k);
        }
        add("spectral gate graph", sg);

        auto* plane = new GFXTrevant(board, Info(31, 180, 330, 86, 86, false), 80);
        plane->SetImage(0, "fx_graph_clipdistortion");
        GImgFactory& factory = plane->GetFactory();
        // The plane is added and selected in one step. The parameter and colour calls below name
        // no plane, so the selection has to come first.
        factory.SetPlane(factory.PlaneAdd(new GImgPlane("Plane 0")));
        for (auto [index, value] : { std::pair { 0, 3.0f }, { 1, 0.25f }, { 2, 0.36f }, { 9, -57.6f }, { 46, 0.88f } })
            factory.SetPlaneParam(index, value);
        factory.SetLight(GImgLight(137, 45, 82, 1.56f, 0.2f));
        factory.SetPlaneColor({ 255, 240, 172, 0 });
        // Rendering comes after the plane, its parameters, the light and the colour are all in
        // place, since the picture is made from them.
        plane->Render(0, true);
        add("shaded plane", plane);
    }

    // Tests fetch views by index: 0 is the vertical fader, 3 the mirror fader and 4 the knob. Put
    // new kinds after those. The name is kept as a bare pointer, so pass a string literal.
    void add(const char* name, GView* view) { views.emplace_back(name, view); }

    // Declared before root and therefore destroyed after it, because the root holds a pointer to
    // this window without owning it.
    GOffscreenWindow window;
    // Owns the view tree. The bare pointers below point into that tree and are good for as long as
    // the root lives.
    std::unique_ptr<GBaseView> root;
    GPicture* board = nullptr;
    std::vector<std::pair<const char*, GView*>> views;
    std::vector<GImageButton*> buttons;
    GRadioGroup* group = nullptr;
    GPopUpMenu* popup = nullptr;
    GEdit* edit = nullptr;
};

} // namespace

// Takes one picture with everything shown, then one more per entry with that view hidden, and
// compares the two inside the view's own frame. A kind that draws nothing there leaves both
// pictures equal and is reported by name.
TEST(StrennicGallery, EveryKindPaintsItsOwnArea)
{
    Gallery gallery;
    // GetPicture returns a reference to the root's live image, which later paints draw into, so
    // the comparison needs a copy.
    const QImage shown = gallery.root->GetPicture().copy();
    SaveScreenshot(shown, "strennic-gallery");
    for (auto& [name, view] : gallery.views) {
        // Hidden, the view's area shows only what lies below it; shown, it differs.
        view->Hide();
        const QImage without = gallery.root->GetPicture().copy();
        // Shown again before the next round, so each picture lacks one view and not all the
        // earlier ones too.
        view->Show();
        const GGeoRect<long> f = view->GetRootFrame();
        const QRect area(f.left, f.top, f.Width(), f.Height());
        EXPECT_NE(shown.copy(area), without.copy(area)) << name;
    }
    // The menu is opened last because it is drawn over the other views and would spoil the
    // comparisons above.
    gallery.popup->Open();
    SaveScreenshot(gallery.root->GetPicture(), "strennic-gallery-menu-open");
}

// Sends records through the root as a host would and checks three results together: the positions,
// the messages to the listener and the area reported to the window.
TEST(StrennicGallery, EventRecordsDriveTheControlsAndOnlyChangedAreasArePainted)
{
    Gallery gallery;
    Recorder recorder;
    auto* fader = static_cast<GControl*>(gallery.views[0].second);
    fader->AddListener(&recorder);
    gallery.root->GetPicture();
    // The first paint covers the whole root. Taking that area away here leaves the later check
    // with nothing but what the drag painted.
    gallery.window.TakeInvalidArea();

    // Press on the thumb, drag up 30 pixels in three moves, release.
    const GGeoRect<long> f = fader->GetRootFrame();
    const long x = f.left + 12;
    // Position 60 lies 0.6 * 99 = 59.4 pixels above the lower end, cut to 59. That is 52 within
    // the fader and 62 in the root.
    long y = f.top + 111 - static_cast<long>(0.6f * 99);
    const long before = fader->GetControlPos();
    // This first record starts the tracking. While a view is tracked, the root passes further
    // downs on as drags, which is how the three moves below work.
    gallery.root->HandleEvent(Down(x, y));
    for (int i = 0; i < 3; ++i)
        gallery.root->HandleEvent(Down(x, y -= 10));
    gallery.root->HandleEvent(Up(x, y));
    // Thirty of 99 pixels are worth about 30 positions; asking for more than 25 leaves room for
    // rounding.
    EXPECT_GT(fader->GetControlPos(), before + 25);
    // Three moves give three values, and the press on the thumb adds none. It is an ASSERT because
    // the lines below read fixed entries of the list, which would be out of range if it were
    // empty.
    ASSERT_EQ(recorder.ValueMessages(), 3);
    EXPECT_EQ(recorder.messages.front().kind, GMessage::kGestureBegin);
    EXPECT_EQ(recorder.messages.back().kind, GMessage::kGestureEnd);
    EXPECT_EQ(recorder.messages[1].kind, fader->GetID());
    EXPECT_EQ(recorder.messages[1].id, 0);
    const GGeoRect<long> painted = gallery.window.TakeInvalidArea();
    // The fader has to be repainted whole. The width may exceed its 25 pixels by 4, because taking
    // the focus also dirties a margin of 2 pixels on each side for the ring.
    EXPECT_EQ(painted.Intersect(f), f);
    EXPECT_LE(painted.Width(), f.Width() + 4);

    // Radio buttons select their entry; the wheel and keys step the focused control.
    GImageButton* third = gallery.buttons[2];
    const GGeoRect<long> b = third->GetRootFrame();
    gallery.root->HandleEvent(Down(b.left + 4, b.top + 4));
    gallery.root->HandleEvent(Up(b.left + 4, b.top + 4));
    EXPECT_EQ(gallery.group->GetControlPos(), 2);
    EXPECT_EQ(gallery.buttons[1]->GetControlPos(), 0);
    EXPECT_EQ(third->GetControlPos(), 1);
    // The key record has no position. It reaches the group through the button that took the focus
    // with the click, and steps from entry 2 back to entry 1.
    gallery.root->HandleEvent(Key(GEventRecord::kLeftArrowChar));
    EXPECT_EQ(gallery.group->GetControlPos(), 1);

    auto* knob = static_cast<GControl*>(gallery.views[4].second);
    const GGeoRect<long> k = knob->GetRootFrame();
    gallery.root->HandleEvent(Wheel(k.left + 35, k.top + 35, -1));
    // One wheel step is worth two positions, so a step of -1 takes the knob from 70 to 68.
    EXPECT_EQ(knob->GetControlPos(), 68);
    // A click with the option key returns the knob to its default. The release that follows ends
    // the tracking, or the next down would count as a drag.
    gallery.root->HandleEvent(Down(k.left + 35, k.top + 35, GEventRecord::kOptionKey));
    gallery.root->HandleEvent(Up(k.left + 35, k.top + 35));
    EXPECT_EQ(knob->GetControlPos(), knob->GetControlDefaultPos());

    // Nothing happens outside the controls, and a release without a press goes nowhere.
    EXPECT_EQ(gallery.root->HandleEvent(Up(830, 430)), 0);
}

// Paints a few separate areas, then the whole root, and expects the same pixels. A translucent
// part drawn twice, or a view missed at an area's edge, would show as a difference.
TEST(StrennicGallery, PaintingWhatChangedMatchesPaintingEverything)
{
    Gallery gallery;
    gallery.popup->Open();
    gallery.root->GetPicture();
    // Controls far apart change together, with an area that overlaps two views and
    // none of the open menu, which must still lie over them all exactly once.
    static_cast<GControl*>(gallery.views[0].second)->SetControlPos(20);
    static_cast<GControl*>(gallery.views[3].second)->SetControlPos(70, 0);
    static_cast<GControl*>(gallery.views[4].second)->SetControlPos(10);
    // This area crosses the knob, whose frame runs from 270, 5 to 344, 78, so it is merged with
    // the knob's own change into one larger area.
    gallery.root->Invalidate({ 250, 0, 480, 60 });
    gallery.root->Invalidate({ 700, 0, 760, 60 });
    const QImage changed = gallery.root->GetPicture().copy();
    // Without this the next GetPicture would find nothing dirty and return the same image, and the
    // comparison would hold whatever had been painted.
    gallery.root->Invalidate(gallery.root->GetRootFrame());
    EXPECT_TRUE(changed == gallery.root->GetPicture());
}

TEST(StrennicImages, FoundByNameOnceAndStripsCutIntoFrames)
{
    StartToolkit();
    // Differs from the name found further down by its capital C alone, so names are matched with
    // regard to case.
    EXPECT_THROW(GImage::Create("fx_back_Compressor"), GResException);
    EXPECT_THROW(GImage::Create(static_cast<const char*>(nullptr)), GResException);
    GImage* strip = GImage::Create("fx_button_02");
    // Asking twice for a name gives the same object, not a second copy of the picture.
    EXPECT_EQ(strip, GImage::Create("fx_button_02"));
    EXPECT_TRUE(strip->IsMultiFrame());
    EXPECT_EQ(strip->GetFrameRows(), 19);
    EXPECT_EQ(strip->GetFrameWidth(), 30);
    EXPECT_EQ(strip->GetFrameHeight(), 24);
    // Frames are parted by lines one pixel wide, with one more at the outer edge. Column 2 starts
    // at 1 + 2 * 31 = 63 and row 18 at 1 + 18 * 25 = 451; adding 30 and 24 gives the far corner.
    EXPECT_EQ(strip->GetFrameRect(2, 18), (GGeoRect<long> { 63, 451, 93, 475 }));
    // Indices past the end stop at the last frame instead of wrapping: row 40 of 19 becomes row
    // 18.
    EXPECT_EQ(strip->GetFrameRect(7, 40), strip->GetFrameRect(2, 18));
    GImage* back = GImage::Create("fx_back_compressor");
    EXPECT_FALSE(back->IsMultiFrame());
    EXPECT_EQ(back->GetWidth(), 432);
    EXPECT_EQ(back->GetHeight(), 221);
}

TEST(StrennicDrawing, PolygonsClipToRectanglesAndGradientsBlendTheirStops)
{
    const auto clipped = Clip({ { -10, -10 }, { 20, -10 }, { 20, 20 }, { -10, 20 } }, { 0, 0, 10, 10 });
    ASSERT_EQ(clipped.size(), 4u);
    // The square covers the whole rectangle, so what remains are the rectangle's corners. The
    // order in which they come back is left open.
    for (const auto& p : clipped) {
        EXPECT_TRUE(p.x == 0.0f || p.x == 10.0f);
        EXPECT_TRUE(p.y == 0.0f || p.y == 10.0f);
    }
    EXPECT_TRUE(Clip({ { 20, 20 }, { 30, 20 }, { 30, 30 } }, { 0, 0, 10, 10 }).empty());

    GGradient ramp;
    // The stops are set last one first, to show that the index and the offset place a stop and not
    // the order of the calls. Halfway, 200, 100 and 50 blend with 0 to 100, 50 and 25.
    ramp.SetColor(1, { 255, 0, 0, 0 }, 1.0f);
    ramp.SetColor(0, { 255, 200, 100, 50 }, 0.0f);
    EXPECT_EQ(ramp.ColorAt(0.5f), (GRGB { 255, 100, 50, 25 }));
    // A weight beyond 1 is held at 1, so the result is plain white and no channel runs past its
    // range.
    EXPECT_EQ(GRGB::Lerp_RGB(GBlack, GWhite, 2.0f), GWhite);
    EXPECT_EQ(GetFxColorHue(0), GFxHueNone);
    EXPECT_NE(GetFxColorHue(1), GetFxColorHue(2));
}

namespace {

// A ramp with translucent parts, so a blend one step off in any channel shows.
QImage Backdrop()
{
    QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient ramp(0, 0, 160, 120);
    ramp.setColorAt(0, QColor(200, 30, 60));
    ramp.setColorAt(1, QColor(20, 180, 240, 170));
    // A new QImage has undefined pixels. Source mode writes the ramp and its alpha over them,
    // where the default mode would blend the translucent end with whatever was there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(image.rect(), ramp);
    return image;
}

} // namespace

// Draws each of six strokes under each of five painter settings, once directly and once through
// the cache. The pixels must be identical, and the number of kept images must grow just when a
// stroke is first cached.
TEST(StrennicDrawing, CachedStrokesBlendExactlyAsDirectStrokes)
{
    StartToolkit();
    // The cache is shared by the whole process. Strokes left by another test would already be kept
    // and upset the counting.
    GStrokeCache::Clear();
    const QPen round(QColor(255, 140, 40, 220), 3.0, Qt::SolidLine, Qt::RoundCap);
    const QPen square(QColor(90, 200, 110, 210), 2.5, Qt::SolidLine, Qt::SquareCap);
    const QRectF box(4.5, 5.0, 52.0, 52.0);
    const QPen hairline(QColor(230, 230, 240, 200), 1.0);
    // Lines with square caps and hairlines are drawn by Qt in ways a kept picture cannot match.
    struct Stroke {
        const char* name;
        QPen pen;
        // Whether the cache may hold this stroke at all; the setting must allow it too.
        bool kept;
        std::function<void(QPainter&)> direct;
        std::function<void(QPainter&)> cached;
    };
    // Qt counts arc angles in sixteenths of a degree, and a negative span runs clockwise. The
    // lambdas refer to the pens and the box above, which outlive the table.
    const Stroke strokes[] = {
        { "arc", round, true, [&](QPainter& p) { p.drawArc(box, 250 * 16, -200 * 16); },
            [&](QPainter& p) { GStrokeCache::DrawArc(p, round, box, 250 * 16, -200 * 16); } },
        { "full turn", round, true, [&](QPainter& p) { p.drawArc(box, 90 * 16, 360 * 16); },
            [&](QPainter& p) { GStrokeCache::DrawArc(p, round, box, 90 * 16, 360 * 16); } },
        { "fader bar", round, true, [&](QPainter& p) { p.drawLine(QPointF(12, 111), QPointF(12, 40.3)); },
            [&](QPainter& p) { GStrokeCache::DrawLine(p, round, QPointF(12, 111), QPointF(12, 40.3)); } },
        { "slanted", round, true, [&](QPainter& p) { p.drawLine(QPointF(3.3, 2.7), QPointF(50.2, 41.9)); },
            [&](QPainter& p) { GStrokeCache::DrawLine(p, round, QPointF(3.3, 2.7), QPointF(50.2, 41.9)); } },
        { "square caps", square, false, [&](QPainter& p) { p.drawLine(QPointF(3.3, 2.7), QPointF(50.2, 41.9)); },
            [&](QPainter& p) { GStrokeCache::DrawLine(p, square, QPointF(3.3, 2.7), QPointF(50.2, 41.9)); } },
        { "hairline arc", hairline, false, [&](QPainter& p) { p.drawArc(box, 0, 270 * 16); },
            [&](QPainter& p) { GStrokeCache::DrawArc(p, hairline, box, 0, 270 * 16); } },
    };
    // Whole-pixel shifts, clipped or not, come from the cache; anything that
    // changes the blend goes straight to the painter.
    struct Setting {
        const char* name;
        std::function<void(QPainter&)> apply;
        bool kept;
    };
    const Setting settings[] = {
        { "shifted", [](QPainter& p) { p.translate(37, 21); }, true },
        { "clipped",
            [](QPainter& p) {
                p.translate(60, 4);
                // The clip is given in shifted coordinates, so on the image it covers 30 by 25
                // pixels from 70, 14 and cuts through the strokes.
                p.setClipRect(QRect(10, 10, 30, 25));
            },
            true },
        { "half a pixel off", [](QPainter& p) { p.translate(10.5, 3); }, false },
        { "scaled", [](QPainter& p) { p.scale(1.5, 1.5); }, false },
        { "faded", [](QPainter& p) { p.setOpacity(0.45); }, false },
    };
    for (const Stroke& stroke : strokes) {
        // Set once the stroke has been kept. The shifted setting comes first and adds one image;
        // the clipped one must reuse it although its offset differs.
        bool seen = false;
        for (const Setting& setting : settings) {
            QImage expected = Backdrop();
            QImage actual = Backdrop();
            {
                // The inner block ends the painter before the image is compared. The direct path
                // sets antialiasing and the pen itself, while the cached calls get the pen as an
                // argument.
                QPainter painter(&expected);
                setting.apply(painter);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setPen(stroke.pen);
                stroke.direct(painter);
            }
            const std::size_t before = GStrokeCache::GetImageCount();
            {
                QPainter painter(&actual);
                setting.apply(painter);
                stroke.cached(painter);
            }
            EXPECT_TRUE(actual == expected) << stroke.name << ", " << setting.name;
            const bool kept = stroke.kept && setting.kept;
            EXPECT_EQ(GStrokeCache::GetImageCount(), before + (kept && !seen ? 1 : 0))
                << stroke.name << ", " << setting.name;
            seen = seen || kept;
        }
    }
}

TEST(StrennicDrawing, StrokeCacheStaysWithinItsLimit)
{
    StartToolkit();
    GStrokeCache::Clear();
    QImage target(120, 120, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    const QPen pen(QColor(40, 120, 255, 210), 3.0, Qt::SolidLine, Qt::RoundCap);
    auto bar = [&](int x) { GStrokeCache::DrawLine(painter, pen, QPointF(x, 10), QPointF(x, 90)); };
    bar(10);
    const std::size_t one = GStrokeCache::GetByteCount();
    ASSERT_GT(one, 0u);
    // Room for two and a half bars: two fit, a third does not. The former limit comes back as the
    // result and is restored at the end, since other tests share the cache.
    const std::size_t old = GStrokeCache::SetByteLimit(2 * one + one / 2);
    // Bars at different x are separate entries of the same size, so after five more of them
    // exactly two images remain.
    for (int x = 20; x <= 60; x += 10)
        bar(x);
    EXPECT_EQ(GStrokeCache::GetImageCount(), 2u);
    EXPECT_EQ(GStrokeCache::GetByteCount(), 2 * one);
    // A limit of zero empties the cache at once, and the bar drawn afterwards is not kept either.
    GStrokeCache::SetByteLimit(0);
    EXPECT_EQ(GStrokeCache::GetImageCount(), 0u);
    bar(10);
    EXPECT_EQ(GStrokeCache::GetByteCount(), 0u);
    GStrokeCache::SetByteLimit(old);
}

TEST(StrennicMain, InitNestsAndAnswersSuccess)
{
    // Other tests may have started the toolkit already, so the count is compared with its value
    // here and not with zero.
    const long before = GMain::GetInitCount();
    EXPECT_EQ(GMain::Init(GInitInfo { nullptr, "Tolvarin", nullptr }), 1);
    EXPECT_EQ(GMain::Init(GInitInfo {}), 1);
    EXPECT_EQ(GMain::GetInitCount(), before + 2);
    // One Term for each Init above, which brings the count back to where it began.
    GMain::Term();
    GMain::Term();
    EXPECT_EQ(GMain::GetInitCount(), before);
    EXPECT_STRNE(GMain::GetStrennicVersionName(), "");
}
