// The editor under a real pointer: what the user does with the mouse reaches
// the host as CLAP gesture and value events, and the window is repainted only
// when what it shows changes.
#include "desk.h"
#include "input.h"
#include "layout.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

using namespace desk;

namespace {

using Events = std::vector<Sent>;

// Joins expected event lists in order, so a case can write the empty gesture of a press followed
// by the events of a reset.
Events concat(std::initializer_list<Events> parts) {
    Events all;
    for (const Events &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The value events of a drag that was sent as one begin, values, one end.
std::vector<double> dragValues(const Events &got, clap_id p) {
    // Needs at least two events, with begin on p first and end on p last. Otherwise it records a
    // failure and returns no values, so a caller's size check fails instead of reading bad events.
    // Every event in between must be a value event on p, and the values are collected in order.
    std::vector<double> values;
    if (got.size() < 2 || !(got.front() == begin(p)) || !(got.back() == end(p))) {
        ADD_FAILURE() << "not one gesture on parameter " << p << ": " << ::testing::PrintToString(got);
        return values;
    }
    for (size_t i = 1; i + 1 < got.size(); ++i) {
        EXPECT_EQ(got[i].type, CLAP_EVENT_PARAM_VALUE) << i;
        EXPECT_EQ(got[i].param, p) << i;
        values.push_back(got[i].value);
    }
    return values;
}

} // namespace

// Adds window coordinates for knobs, switches and strip points to the Desk fixture's window,
// instance and captured events.
class Pointer : public Desk {
  protected:
    // Window pixels of a panel knob's centre, a panel switch, a strip point.
    std::pair<double, double> knob(int k) {
        // The two strip knobs take their x from KN_X, counted from the first strip knob, at strip
        // y 72. Panel knobs use the panel scale for both coordinates.
        if (k == mvgui::KNOB_INPUT || k == mvgui::KNOB_OUTPUT) return {sx(mvgui::KN_X[k - 9]), sy(72)};
        return {px(mvgui::MVKNOB[k].x), px(mvgui::MVKNOB[k].y)};
    }
    // A panel switch is aimed at its column and panel y 122, the middle of its lever zone.
    std::pair<double, double> panelSwitch(int i) { return {px(mvgui::MVSW[i].x), px(122)}; }
    std::pair<double, double> strip(double X, double Y) { return {sx(X), sy(Y)}; }

};

// ---- drags ---------------------------------------------------------------------------

TEST_F(Pointer, DragSendsOneBeginItsValuesAndOneEnd) {
    // VOLUME starts at 5, and each 25 panel units up is one position. Five steps reach 10, and
    // steps six and seven add no value event because the knob stays at its top.
    auto [kx, ky] = knob(0); // VOLUME at 5
    moveTo(kx, ky);
    button(Button1, true);
    tick();
    Events got = flushed();
    EXPECT_EQ(got, Events{begin(1)}); // the gesture opens at the press
    // 25 panel units up per step: one position each. The last steps leave the
    // window upwards, which the button's implicit grab still reports.
    for (int step = 1; step <= 7; ++step) {
        moveTo(kx + step, ky - px(25) * step);
        tick();
    }
    button(Button1, false);
    tick();
    for (const Sent &e : flushed()) got.push_back(e);
    std::vector<double> values = dragValues(got, 1);
    ASSERT_EQ(values.size(), 5u); // 6, 7, 8, 9, 10; further motion keeps it at 10
    // Each value only has to land within one 0.1 grid step of its whole position.
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], 6.0 + double(i), 0.1001) << i;
    EXPECT_EQ(values.back(), 10.0);
    // After the release, the instance holds the last value and neither the editor nor the plugin
    // keeps a drag or a gesture open.
    EXPECT_EQ(inst->paramValue(1), 10.0);
    EXPECT_EQ(guiOf(P)->dragKnob, -1);
    EXPECT_EQ(P->gestureParam, -1);
}

TEST_F(Pointer, StripKnobDragReachesTheHostThroughProcess) {
    // The events are expected in process()'s output list, so the instance is activated and started
    // before the drag.
    ASSERT_TRUE(inst->activate(48000, 1, 256));
    ASSERT_TRUE(inst->startProcessing());
    mvhost::AudioBuffers audio(64);
    auto [kx, ky] = knob(mvgui::KNOB_OUTPUT); // 0 dB
    moveTo(kx, ky);
    button(Button1, true);
    // Downwards lowers it: 20 strip units are one position, 6 dB.
    moveTo(kx, ky + sx(10));
    moveTo(kx, ky + sx(20));
    button(Button1, false);
    tick();
    mvhost::OutputEvents out;
    inst->process(audio, nullptr, &out);
    Events got;
    // Converts the output events into Sent records so dragValues can check the gesture shape.
    for (const auto &e : out.events) got.push_back({e.type(), e.param, e.value});
    EXPECT_EQ(dragValues(got, 19), (std::vector<double>{-3.0, -6.0}));
    EXPECT_TRUE(flushed().empty()); // nothing is sent twice
}

TEST_F(Pointer, ClosingTheEditorMidDragEndsTheGesture) {
    // BI-AMP FREQ. (parameter 12) starts at 5. Fifty panel units up is two positions, so it
    // reaches 7. The editor is destroyed before the release, and the gesture must still end.
    auto [kx, ky] = knob(6);
    moveTo(kx, ky);
    button(Button1, true);
    moveTo(kx, ky - px(50));
    tick();
    gui->destroy(plugin);
    button(Button1, false);
    EXPECT_EQ(flushed(), (Events{begin(12), value(12, 7.0), end(12)}));
}

// ---- double clicks -------------------------------------------------------------------

TEST_F(Pointer, SecondPressWithinAThirdOfASecondRestoresTheDefault) {
    struct Case {
        const char *what;
        int first, second; // knobs pressed
        clap_id id;
        double preset;    // value set by the host before
        unsigned long gapMs;
        Events want;
    };
    const Case cases[] = {
        {"double click", 0, 0, 1, 7.0, 300, concat({{begin(1), end(1)}, bracket(1, 5.0)})},
        {"too slow", 0, 0, 1, 7.0, 350, {begin(1), end(1), begin(1), end(1)}},
        {"other knob", 3, 4, 7, 5.0, 300, {begin(7), end(7), begin(8), end(8)}},
        {"already at default", 2, 2, 6, 5.0, 100, {begin(6), end(6)}},
        {"INPUT to 100 mV", 9, 9, 17, 300, 200, concat({{begin(17), end(17)}, bracket(17, 100)})},
        {"OUTPUT to 0 dB", 10, 10, 19, -6, 200, concat({{begin(19), end(19)}, bracket(19, 0)})},
    };
    // Button timestamps are given explicitly, so the double-click window is judged on event times
    // and not on wall time. A 300 ms gap counts as a double click and 350 ms does not. Each case
    // starts 10000 ms after the last, so it never pairs with the previous case's presses.
    unsigned long t = 100000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hostSets(c.id, c.preset);
        t += 10000; // far from the previous case
        auto [x1, y1] = knob(c.first);
        auto [x2, y2] = knob(c.second);
        sendButton(x1, y1, Button1, true, t);
        sendButton(x1, y1, Button1, false, t + 50);
        sendButton(x2, y2, Button1, true, t + c.gapMs);
        sendButton(x2, y2, Button1, false, t + c.gapMs + 50);
        tick();
        EXPECT_EQ(flushed(), c.want);
        // Every case, reset or not, must leave no drag and no open gesture behind.
        EXPECT_EQ(guiOf(P)->dragKnob, -1);
        EXPECT_EQ(P->gestureParam, -1);
    }
}

TEST_F(Pointer, RealDoubleClickResetsAndAPauseDoesNot) {
    // These clicks carry the server's own timestamps. Two quick clicks reset HI MASTER (parameter
    // 13) from 8 to 5. Clicks 400 ms apart fall outside the window and leave it at 8; each press
    // then sends only an empty begin and end.
    hostSets(13, 8.0);
    auto [kx, ky] = knob(7); // HI MASTER
    click(kx, ky);
    click(kx, ky);
    tick();
    EXPECT_EQ(flushed(), concat({{begin(13), end(13)}, bracket(13, 5.0)}));

    hostSets(13, 8.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    click(kx, ky);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    click(kx, ky);
    tick();
    EXPECT_EQ(flushed(), (Events{begin(13), end(13), begin(13), end(13)}));
    EXPECT_EQ(inst->paramValue(13), 8.0);
}

// ---- wheel, switches, toggles ----------------------------------------------------------

TEST_F(Pointer, WheelStepsKnobsAndLevers) {
    struct Case {
        const char *what;
        double x, y;
        clap_id preset;
        double presetValue;
        unsigned button; // 4 up, 5 down
        Events want;
    };
    const auto [vx, vy] = knob(0);
    const auto [bx, by] = knob(4);
    const auto [ox, oy] = knob(mvgui::KNOB_OUTPUT);
    const auto [ix, iy] = knob(mvgui::KNOB_INPUT);
    const auto [os_x, os_y] = strip(170, 88);
    const auto [spx, spy] = strip(60, 60);
    const auto [outx, outy] = strip(282, 120);
    const auto [swx, swy] = panelSwitch(0);
    // Wheel steps are 0.2 on the 0–10 knobs. OUTPUT up from 0 dB asks for 1.2 dB and lands on 1.0.
    // INPUT down from 100 mV lands on 84. A step past a range end sends nothing.
    const Case cases[] = {
        {"VOLUME up", vx, vy, 1, 5.0, Button4, bracket(1, 5.2)},
        {"BASS down", bx, by, 8, 5.0, Button5, bracket(8, 4.8)},
        {"OUTPUT up from 0 dB", ox, oy, 19, 0.0, Button4, bracket(19, 1.0)},
        {"INPUT down from 100 mV", ix, iy, 17, 100, Button5, bracket(17, 84)},
        {"VOLUME up at the top", vx, vy, 1, 10.0, Button4, {}},
        {"OVERSAMPLING up at 1x", os_x, os_y, 18, 0, Button4, {}},
        {"OVERSAMPLING down from 1x", os_x, os_y, 18, 0, Button5, bracket(18, 1)},
        {"OVERSAMPLING down from 2x", os_x, os_y, 18, 1, Button5, bracket(18, 2)},
        {"OVERSAMPLING down at 4x", os_x, os_y, 18, 2, Button5, {}},
        {"SPEAKER up", spx, spy, 16, 0, Button4, bracket(16, 1)},
        {"SPEAKER up when on", spx, spy, 16, 1, Button4, {}},
        // OUTPUT: summed, split, direct from top to bottom.
        {"OUTPUT down to split", outx, outy, 20, 0, Button5, bracket(23, 1)},
        {"OUTPUT down from split to direct", outx, outy, 20, 0, Button5, bracket(20, 1)},
        {"OUTPUT down at direct", outx, outy, 20, 1, Button5, {}},
        {"OUTPUT up from direct to split", outx, outy, 20, 1, Button4, bracket(20, 0)},
        {"OUTPUT up from split to summed", outx, outy, 20, 0, Button4, bracket(23, 0)},
        {"panel switch ignores the wheel", swx, swy, 0, 0, Button4, {}},
        {"empty panel", px(1850 / 2.0), px(20), 1, 5.0, Button5, {}},
    };
    // hostSets presets one parameter only. The OUTPUT cases also rely on parameter 23 as the case
    // before left it: "down to split" sets 23 to 1, which is why the next case, also starting from
    // 20 = 0, goes on to direct. Reordering the cases changes their results.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hostSets(c.preset, c.presetValue);
        click(c.x, c.y, c.button);
        tick();
        EXPECT_EQ(flushed(), c.want);
    }
}

TEST_F(Pointer, ClicksFlipSwitchesAndMoveToggles) {
    struct Case {
        const char *what;
        double x, y;
        clap_id preset;
        double presetValue;
        Events want;
    };
    const auto [boostx, boosty] = panelSwitch(4);
    const auto [padx, pady] = panelSwitch(0);
    const auto [biampx, biampy] = panelSwitch(5);
    // As with the wheel, the OUTPUT cases depend on the split choice (23) carried over from the
    // previous case. The upper half at summed has no step left, so it sends nothing.
    const Case cases[] = {
        {"BOOST footswitch off", boostx, boosty, 10, 1, bracket(10, 0)},
        {"BOOST footswitch on", boostx, boosty + px(40), 10, 0, bracket(10, 1)},
        {"-10 dB pad in", padx, pady, 0, 0, bracket(0, 1)},
        {"BI-AMP in", biampx, biampy - px(50), 11, 0, bracket(11, 1)},
        {"SPEAKER on", sx(100), sy(140), 16, 0, bracket(16, 1)},
        {"OUTPUT upper half at summed", sx(282), sy(60), 20, 0, {}},
        {"OUTPUT lower half: split", sx(282), sy(120), 20, 0, bracket(23, 1)},
        {"OUTPUT lower half again: direct", sx(282), sy(120), 20, 0, bracket(20, 1)},
        {"OUTPUT upper half: back to split", sx(282), sy(60), 20, 1, bracket(20, 0)},
        {"offline caption: 4x offline", sx(170), sy(144), 24, 0, bracket(24, 1)},
        {"offline caption: as live", sx(210), sy(150), 24, 1, bracket(24, 0)},
        {"beside the offline caption", sx(226), sy(150), 24, 1, {}},
        {"POWER AMPS linear", sx(394), sy(120), 15, 1, bracket(15, 0)},
        {"POT TAPER upper half", sx(506), sy(70), 21, 1, bracket(21, 0)},
        {"POT TAPER lower half", sx(506), sy(100), 21, 1, bracket(21, 2)},
        {"OVERSAMPLING upper half", sx(170), sy(87), 18, 1, bracket(18, 0)},
        {"OVERSAMPLING lower half at 4x", sx(170), sy(89), 18, 2, {}},
        {"empty strip", sx(600), sy(100), 1, 5, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hostSets(c.preset, c.presetValue);
        click(c.x, c.y);
        tick();
        EXPECT_EQ(flushed(), c.want);
    }
}

// With parameter 22 at its preset 0 (automatic reference), a click on the line under INPUT only
// zeroes the learned peak and raises peakResetReq.
TEST_F(Pointer, InputReferenceLineResetsThePeakOrGoesBackToAuto) {
    // Automatic reference: the click forgets the learned peak and sends nothing.
    P->inPeak.store(0.3);
    P->peakResetReq.store(false);
    click(sx(1020), sy(146));
    tick();
    EXPECT_EQ(P->inPeak.load(), 0.0);
    EXPECT_TRUE(P->peakResetReq.load());
    EXPECT_TRUE(flushed().empty());

    // Fixed 0 dBFS reference: the click switches back to the automatic one.
    hostSets(22, 1);
    P->inPeak.store(0.3);
    P->peakResetReq.store(false);
    click(sx(950), sy(150));
    tick();
    EXPECT_EQ(flushed(), bracket(22, 0));
    EXPECT_EQ(P->inPeak.load(), 0.3);
    EXPECT_FALSE(P->peakResetReq.load());
}

// ---- redraw policy ---------------------------------------------------------------------

TEST_F(Pointer, QuietEditorDrawsNothingForASecond) {
    // Thirty ticks about 33 ms apart span roughly a second. With the pointer over nothing and no
    // input changing, no frame may be drawn.
    moveTo(px(900), px(20)); // inside, over nothing
    tick();
    resetPaints();
    for (int i = 0; i < 30; ++i) {
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    EXPECT_EQ(paints(), 0);
}

TEST_F(Pointer, HoverRepaintsOnceWhenTheTargetChanges) {
    struct Step {
        const char *what;
        double x, y;
        int hoverItem, paints;
    };
    // Each step ticks twice. Moving onto a new hover target repaints once, and moving within the
    // same target repaints nothing. A strip toggle is not highlighted (hoverItem -1), but leaving
    // the OUTPUT knob for it still repaints once.
    const Step steps[] = {
        {"onto HI MID", px(800), px(118), 2, 1},
        {"within HI MID", px(820), px(130), 2, 0},
        {"onto empty panel", px(900), px(20), -1, 1},
        {"within empty panel", px(950), px(25), -1, 0},
        {"onto LO CUT", px(405), px(122), 21, 1},
        {"onto the OUTPUT knob", sx(1130), sy(72), 10, 1},
        {"onto a strip toggle (not highlighted)", sx(60), sy(80), -1, 1},
        {"within the toggle", sx(70), sy(90), -1, 0},
        {"onto BASS", px(1020), px(118), 4, 1},
        {"out of the window", -30, -30, -1, 1},
        {"outside", -60, -40, -1, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        resetPaints();
        moveTo(s.x, s.y);
        tick();
        tick();
        EXPECT_EQ(guiOf(P)->hoverItem, s.hoverItem);
        EXPECT_EQ(guiOf(P)->hovering, s.hoverItem >= 0);
        EXPECT_EQ(paints(), s.paints);
    }
    EXPECT_TRUE(flushed().empty()); // hovering changes no parameter
}

// The button is released with no motion afterwards. Hover must still be recomputed from the
// release point at once, and exactly one frame drawn without the drag's ring. The final flushed()
// discards the drag's events so the next case starts empty.
TEST_F(Pointer, DragReleasedOffTheKnobHoversWhatIsUnderThePointerAtOnce) {
    struct Case {
        const char *what;
        int knob;
        double x, y; // where the drag ends and the button is released
        int hoverItem;
    };
    const Case cases[] = {
        {"onto empty panel", 2, px(800), px(20), -1},
        {"out of the window", 5, px(1150), -40, -1},
        {"onto another knob", 3, px(1020), px(118), 4},
        {"onto a panel switch", 1, px(585), px(122), 23},
        {"back onto the knob", 6, px(1420), px(118), 6},
        {"strip knob onto the strip", mvgui::KNOB_OUTPUT, sx(1130), sy(10), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto [kx, ky] = knob(c.knob);
        moveTo(kx, ky);
        tick();
        ASSERT_EQ(guiOf(P)->hoverItem, c.knob);
        button(Button1, true);
        tick();
        moveTo(c.x, c.y);
        tick();
        ASSERT_EQ(guiOf(P)->dragKnob, c.knob);
        resetPaints();
        button(Button1, false); // no motion after the release
        tick();
        tick();
        EXPECT_EQ(guiOf(P)->dragKnob, -1);
        EXPECT_EQ(guiOf(P)->hoverItem, c.hoverItem);
        EXPECT_EQ(guiOf(P)->hovering, c.hoverItem >= 0);
        EXPECT_EQ(paints(), 1); // the frame without the drag's ring
        flushed();
    }
}

// Dragging 75 panel units up is three positions, so VOLUME goes from 5 to 8, shown as pot 48 %
// under the log 15 % taper. OUTPUT at 0 dB reads with a sign, "+0.0 dB". When no text is expected,
// none of the four description prefixes may be shown.
TEST_F(Pointer, TheDraggedOrHoveredControlIsDescribed) {
    struct Step {
        const char *what;
        enum { Move, Press, Release } act;
        double x, y;
        const char *text; // the description the frame shows, null for none
    };
    auto [vx, vy] = knob(0);
    const Step steps[] = {
        {"hover VOLUME", Step::Move, vx, vy, "VOLUME  5.0  (pot 15 %, log 15 %)"},
        {"press", Step::Press, vx, vy, "VOLUME  5.0  (pot 15 %, log 15 %)"},
        {"drag up off the knob", Step::Move, vx, vy - px(75), "VOLUME  8.0  (pot 48 %, log 15 %)"},
        {"release there", Step::Release, vx, vy - px(75), nullptr},
        {"hover the crossover knob", Step::Move, px(1420), px(118), "BI-AMP FREQ.  5.0  (crossover about 395 Hz)"},
        {"hover the footswitch", Step::Move, px(1245), px(122), "BOOST (footswitch): ON"},
        {"hover the OUTPUT knob", Step::Move, sx(1130), sy(72), "OUTPUT  +0.0 dB"},
        {"leave the window", Step::Move, -30, -30, nullptr},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        moveTo(s.x, s.y);
        if (s.act != Step::Move) button(Button1, s.act == Step::Press);
        tick();
        tick();
        bool any = false;
        for (const char *name : {"VOLUME  ", "BI-AMP FREQ.  ", "BOOST (footswitch): ", "OUTPUT  "})
            any = any || shownContaining(name);
        if (s.text)
            EXPECT_NE(shown(s.text), nullptr) << ::testing::PrintToString([] {
                std::vector<std::string> t;
                for (const Drawn &d : shownTexts()) t.push_back(d.text);
                return t;
            }());
        else
            EXPECT_FALSE(any);
    }
    flushed();
}

TEST_F(Pointer, AClickOnTheLevelAxisSwitchesBetweenFixedAndFitted) {
    // Curves from -60 to -30 dB.
    guiOf(P)->curves = [](mvgui::Curve &now, mvgui::Curve &ref) {
        now.assign(120, -30.0);
        now[60] = -60;
        ref.assign(120, -31.0);
    };
    guiOf(P)->plotKey.clear();
    tick();
    EXPECT_FALSE(guiOf(P)->plotFit);
    auto labelled = [](std::initializer_list<const char *> texts) {
        for (const char *t : texts)
            if (!shown(t)) return false;
        return true;
    };
    // Fixed: -110..+40 dB, labels every 20 dB.
    EXPECT_TRUE(labelled({"+40", "+20", "0", "-20", "-100"}));
    EXPECT_FALSE(shown("+30") || shown("-110"));
    // Two clicks on the level axis switch to fitted and then back to fixed, each costing exactly
    // one paint and changing the caption.
    for (bool fitted : {true, false}) {
        resetPaints();
        click(sx(30), sy(150 + 148)); // the level axis, left of the plot
        tick();
        EXPECT_EQ(guiOf(P)->plotFit, fitted);
        EXPECT_EQ(paints(), 1);
        EXPECT_NE(shown(fitted ? "dB fitted \u00b7 click to fix" : "dB \u00b7 click to fit"), nullptr);
        // Fitted to the curves: -65..+15 dB, every 10 dB line labelled.
        if (fitted) {
            EXPECT_TRUE(labelled({"-65", "-55", "-25", "-5", "+5", "+15"}));
        }
    }
    // This click lands inside the plot, not on the axis, so plotFit stays as the loop left it.
    click(sx(70), sy(150 + 148)); // inside the plot: nothing
    tick();
    EXPECT_FALSE(guiOf(P)->plotFit);
    EXPECT_TRUE(flushed().empty()); // the axis is the editor's own, no parameter
}

TEST_F(Pointer, ReadingsRepaintOnlyWhenTheirDisplayChanges) {
    struct Step {
        const char *what;
        void (*apply)(Plugin *);
        int paints; // over two ticks
    };
    // A meter at 1e-4 stays below one display step, so nothing is drawn. A peak moving from 0.5 to
    // 0.5001 is 20 log10(1.0002) ≈ 0.002 dB, inside the same tenth of a dB, so no paint.
    const Step steps[] = {
        {"meter below one display step", [](Plugin *p) { p->meters[0].store(1e-4); }, 0},
        {"meter reading held", [](Plugin *p) { p->meters[0].store(0.5); }, 1},
        {"same reading again", [](Plugin *p) { p->meters[0].store(0.5); }, 0},
        {"the host activates", [](Plugin *p) { p->active.store(true); }, 1},
        {"input goes quiet", [](Plugin *p) { p->idle.store(true); }, 1},
        {"learned peak", [](Plugin *p) { p->inPeak.store(0.5); }, 1},
        {"peak within a tenth of a dB", [](Plugin *p) { p->inPeak.store(0.5001); }, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        resetPaints();
        s.apply(P);
        tick();
        tick();
        EXPECT_EQ(paints(), s.paints);
    }
    P->active.store(false); // the desk's instance was never activated through the host
    // The host's automation shows at the next tick, once.
    resetPaints();
    // A host change to parameter 9 must show within two ticks, with one paint.
    hostSets(9, 7.5);
    tick();
    tick();
    EXPECT_EQ(paints(), 1);
}

TEST_F(Pointer, ExposeAndDragRepaint) {
    resetPaints();
    // With zero width and height, XClearArea covers the whole window, and exposures set to True
    // makes the server send an Expose event.
    XClearArea(x, guiOf(P)->window, 0, 0, 0, 0, True); // the server asks for the window's contents
    tick();
    EXPECT_EQ(paints(), 1);

    auto [kx, ky] = knob(5);
    moveTo(kx, ky);
    tick();
    // The paint count is not reset again, so the press, the move and the release each add one. The
    // idle tick after them adds none.
    resetPaints();
    button(Button1, true);
    tick();
    EXPECT_EQ(paints(), 1); // the press
    moveTo(kx, ky - px(30));
    tick();
    EXPECT_EQ(paints(), 2); // the move
    button(Button1, false);
    tick();
    EXPECT_EQ(paints(), 3); // the release
    tick();
    EXPECT_EQ(paints(), 3);
}

TEST_F(Pointer, HostDestroyingItsWindowStopsThePainting) {
    // Destroying the host's window also destroys the editor's window inside it. top is zeroed
    // because that window no longer exists.
    XDestroyWindow(x, top);
    top = 0;
    XSync(x, False);
    resetPaints();
    tick();
    // After one tick the editor has dropped its window and surface, and no further tick paints.
    EXPECT_EQ(guiOf(P)->window, 0u);
    EXPECT_EQ(guiOf(P)->surface, nullptr);
    tick();
    EXPECT_EQ(paints(), 0);
    gui->destroy(plugin);
}
