// The editor's knob laws, hit tests, strip-toggle steps and redraw key, on an
// editor object whose callables read and write a plain parameter array. No X
// server is needed.
#include <gtest/gtest.h>

#include "controls.h"
#include "gui.h"
#include "input.h"
#include "layout.h"

#include <cmath>
#include <string>
#include <vector>

using namespace mvgui;

namespace {

// Design-space points as window pixels at a width.
struct Px {
    double x, y;
};
Px panelPx(int w, double X, double Y) {
    const double s = w / 1800.0;
    return {X * s, Y * s};
}
Px stripPx(int w, double X, double Y) {
    const double s = w / 1800.0, t = w / 1200.0;
    return {X * t, 260 * s + Y * t};
}

// An editor bound to a parameter array with the plugin's defaults.
struct Bench {
    double v[N_PARAMS] = {0, 5, 0, 0, 0, 5, 5, 5, 5, 5, 1, 0, 5, 5, 5, 1, 0, 100, 1, 0, 0, 0, 0};
    std::vector<std::pair<int, double>> writes;
    std::string status = "CPU 3 % of one core";
    Gui g;
    explicit Bench(int width = 1400) {
        g.width = width;
        g.getParam = [this](int id) { return v[id]; };
        g.setParam = [this](int id, double x) {
            writes.push_back({id, x});
            v[id] = x;
        };
        g.status = [this] { return status; };
    }
};

const int WIDTHS[] = {700, 1400, 1800, 2600};

} // namespace

// ---- knob laws ---------------------------------------------------------------------

TEST(KnobLaw, ParametersOfTheKnobs) {
    const int want[N_KNOBS] = {1, 5, 6, 7, 8, 9, 12, 13, 14, 17, 19};
    for (int k = 0; k < N_KNOBS; ++k) EXPECT_EQ(knobParam(k), want[k]) << k;
    EXPECT_EQ(knobParam(-1), -1);
    EXPECT_EQ(knobParam(11), -1);
}

TEST(KnobLaw, PositionsLandOnEachKnobsResolution) {
    struct Case {
        int k;
        double position, value;
    };
    const Case cases[] = {
        {0, 5.0, 5.0},   {0, 7.26, 7.3}, {0, 7.24, 7.2},   {0, 10.0, 10.0},   {0, 12.0, 10.0}, {0, -3.0, 0.0},
        {3, 0.05, 0.1}, // halves away from zero
        {9, 0.0, 1.0},   {9, 10.0, 5000}, {9, 5.0, 71.0},   // 5000^0.5 = 70.71 mV
        {9, 5.406910566064481 + 2, 549}, // INPUT dragged 40 strip units up from 100 mV
        {9, 20.0, 5000}, {10, 0.0, -36}, {10, 10.0, 24},    {10, 6.0, 0.0},
        {10, 6.2, 1.0},  // one wheel step up from 0 dB: 1.2 dB on a 0.5 dB grid
        {10, 6.25, 1.5}, {10, 6.125, 1.0}, // 0.75 dB rounds half away from zero
    };
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(valueAt(c.k, c.position), c.value) << c.k << " @ " << c.position;
}

TEST(KnobLaw, ReadingAValueBackGivesItsPosition) {
    // On each knob's grid, position and value are inverse to each other.
    for (int k = 0; k < 9; ++k)
        for (int i = 0; i <= 100; ++i) EXPECT_DOUBLE_EQ(valueAt(k, positionOf(k, i / 10.0)), i / 10.0);
    for (double mv : {1.0, 2.0, 37.0, 100.0, 549.0, 1000.0, 4999.0, 5000.0})
        EXPECT_DOUBLE_EQ(valueAt(KNOB_INPUT, positionOf(KNOB_INPUT, mv)), mv);
    for (double db = -36; db <= 24; db += 0.5) EXPECT_DOUBLE_EQ(valueAt(KNOB_OUTPUT, positionOf(KNOB_OUTPUT, db)), db);
    // INPUT is logarithmic: each factor of 5000^(1/10) is one position.
    EXPECT_NEAR(positionOf(KNOB_INPUT, 100), 10 * std::log(100.0) / std::log(5000.0), 1e-12);
    EXPECT_NEAR(positionOf(KNOB_INPUT, 0.001), 0, 1e-12); // below the range reads as 0
}

TEST(KnobLaw, DefaultsAreTheCentresAnd100mVAnd0dB) {
    for (int k = 0; k < 9; ++k) EXPECT_EQ(defaultPosition(k), 5);
    EXPECT_NEAR(defaultPosition(KNOB_INPUT), 5.406910566064481, 1e-12);
    EXPECT_EQ(valueAt(KNOB_INPUT, defaultPosition(KNOB_INPUT)), 100);
    EXPECT_EQ(defaultPosition(KNOB_OUTPUT), 6);
    EXPECT_EQ(valueAt(KNOB_OUTPUT, defaultPosition(KNOB_OUTPUT)), 0);
}

TEST(KnobLaw, EditorReadsAndWritesThroughItsCallables) {
    Bench b;
    b.v[19] = -6;
    EXPECT_DOUBLE_EQ(b.g.knobVal(KNOB_OUTPUT), 5);
    b.g.setKnob(KNOB_OUTPUT, 5.2);
    b.g.setKnob(4, 3.33);
    b.g.setKnob(KNOB_INPUT, -1);
    const std::vector<std::pair<int, double>> want = {{19, -5.0}, {8, 3.3}, {17, 1.0}};
    EXPECT_EQ(b.writes, want);
}

// ---- hit tests ----------------------------------------------------------------------

TEST(HitTest, KnobsAtEveryWidth) {
    for (int w : WIDTHS) {
        SCOPED_TRACE(w);
        for (int k = 0; k < 9; ++k) {
            const double x = MVKNOB[k].x, y = MVKNOB[k].y;
            Px c = panelPx(w, x, y);
            EXPECT_EQ(knobAt(w, c.x, c.y), k);
            // The hit circle is 1.3 times the knob: 54.6 panel units.
            Px in = panelPx(w, x + 54.5, y), out = panelPx(w, x, y - 54.8);
            EXPECT_EQ(knobAt(w, in.x, in.y), k);
            EXPECT_EQ(knobAt(w, out.x, out.y), -1);
            Px diag = panelPx(w, x + 38.5, y + 38.5); // 54.45 away
            EXPECT_EQ(knobAt(w, diag.x, diag.y), k);
        }
        for (int i = 0; i < 2; ++i) {
            const int k = KNOB_INPUT + i;
            Px c = stripPx(w, KN_X[i], 72), in = stripPx(w, KN_X[i] - 31.9, 72), out = stripPx(w, KN_X[i], 72 + 32.2);
            EXPECT_EQ(knobAt(w, c.x, c.y), k);
            EXPECT_EQ(knobAt(w, in.x, in.y), k);
            EXPECT_EQ(knobAt(w, out.x, out.y), -1);
        }
    }
    EXPECT_EQ(knobAt(0, 0, 0), -1);
}

TEST(HitTest, PanelSwitchesTakeTheirColumnAndLeverZone) {
    for (int w : WIDTHS) {
        SCOPED_TRACE(w);
        for (int i = 0; i < 6; ++i) {
            const double x = MVSW[i].x;
            struct Case {
                double dx, dy;
                int want;
            };
            const Case cases[] = {{0, 0, i}, {31.9, 51.9, i}, {-31.9, -51.9, i}, {32.2, 0, -1},
                                  {0, 52.2, -1}, {0, -52.2, -1}};
            for (const Case &c : cases) {
                Px p = panelPx(w, x + c.dx, 122 + c.dy);
                EXPECT_EQ(switchAt(w, p.x, p.y), c.want) << "switch " << i << " +" << c.dx << ", +" << c.dy;
            }
        }
        Px knob = panelPx(w, 290, 118);
        EXPECT_EQ(switchAt(w, knob.x, knob.y), -1);
    }
}

TEST(HitTest, StripTogglesAndTheInputLine) {
    struct Case {
        double X, Y;
        int toggle;
    };
    const Case cases[] = {
        {28.1, 26.1, 16},   {115.9, 147.9, 16}, {27.8, 80, -1}, {116.2, 80, -1}, {60, 25.8, -1}, {60, 148.2, -1},
        {138.1, 88, 18},    {225.9, 88, 18},    {250.1, 88, 20}, {337.9, 88, 20}, {362.1, 88, 15}, {449.9, 88, 15},
        {474.1, 88, 21},    {561.9, 88, 21},    {600, 88, -1},   {1020, 72, -1},
    };
    for (int w : WIDTHS) {
        SCOPED_TRACE(w);
        for (const Case &c : cases) {
            Px p = stripPx(w, c.X, c.Y);
            EXPECT_EQ(toggleAt(w, p.x, p.y), c.toggle) << c.X << ", " << c.Y;
        }
        // The reference line under the INPUT knob: |X - 1020| < 85, 136 < Y < 154.
        const std::pair<Px, bool> line[] = {
            {stripPx(w, 1020, 145), true},   {stripPx(w, 935.2, 137), true}, {stripPx(w, 1104.8, 153.8), true},
            {stripPx(w, 934.8, 145), false}, {stripPx(w, 1020, 135.8), false}, {stripPx(w, 1020, 154.2), false},
        };
        for (auto &[p, want] : line) EXPECT_EQ(onInputLine(w, p.x, p.y), want) << p.x << ", " << p.y;
        EXPECT_NEAR(stripY(w, stripPx(w, 0, 88).y), 88, 1e-9);
    }
}

// ---- strip toggles --------------------------------------------------------------------

TEST(Toggle, StepsAsItsLabelsRead) {
    struct Case {
        int param;
        double from;
        int dir;
        double want;
    };
    const Case cases[] = {
        // Three positions: a click steps down and stays at the bottom; up/down move one step.
        {18, 0, -1, 0}, {18, 0, +1, 1}, {18, 1, +1, 2}, {18, 2, +1, 2}, {18, 2, -1, 1}, {18, 0, 0, 1},
        {18, 2, 0, 2},  {18, 1.4, +1, 2},
        {21, 1, -1, 0}, // click on the upper half at "LOG 10 %" selects "LOG 15 %"
        {21, 1, +1, 2}, // the lower half selects "LINEAR"
        // OUTPUT positions: summed (0) on top, split (1), direct (2) below.
        {20, 0, 0, 1}, {20, 1, 0, 2}, {20, 0, +1, 1}, {20, 1, -1, 0}, {20, 1, +1, 2}, {20, 2, +1, 2}, {20, 0, -1, 0},
        // POWER AMPS and SPEAKER: the top label is value 1.
        {15, 1, 0, 0}, {15, 0, 0, 1}, {15, 0, -1, 1}, {15, 1, +1, 0}, {16, 0, -1, 1}, {16, 1, -1, 1}, {16, 1, +1, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(toggleMoved(c.param, c.from, c.dir), c.want)
        << "param " << c.param << " from " << c.from << " dir " << c.dir;

    Bench b;
    b.v[18] = 0;
    b.g.moveSwitch(18, +1);
    b.g.moveSwitch(18, +1);
    b.g.moveSwitch(18, +1);
    EXPECT_EQ(b.v[18], 2);

    // OUTPUT writes two parameters: the direct output (20) and the split outputs (23),
    // which keeps its choice while the direct output is selected.
    struct Step {
        int dir;
        double direct, split;
    };
    for (const Step &s : {Step{+1, 0, 1}, Step{+1, 1, 1}, Step{+1, 1, 1}, Step{-1, 0, 1}, Step{-1, 0, 0}}) {
        b.g.moveSwitch(20, s.dir);
        EXPECT_EQ(b.v[20], s.direct);
        EXPECT_EQ(b.v[23], s.split);
    }
}

// ---- redraw key -----------------------------------------------------------------------

TEST(Signature, ChangesWithEverythingAFrameShows) {
    Bench b;
    const std::string base = b.g.signature();
    EXPECT_EQ(b.g.signature(), base); // steady inputs, steady key
    EXPECT_NE(base.find("CPU 3 % of one core"), std::string::npos);

    struct Change {
        const char *what;
        void (*apply)(Bench &);
    };
    const Change changes[] = {
        {"parameter", [](Bench &x) { x.v[12] = 5.1; }},
        {"last parameter", [](Bench &x) { x.v[22] = 1; }},
        {"input peak", [](Bench &x) { x.g.inputPeakDb = -12.3; }},
        {"meter", [](Bench &x) { x.g.meterHold[4] = 50; }},
        {"meters live", [](Bench &x) { x.g.metersLive = true; }},
        {"oversampling", [](Bench &x) { x.g.osRunning = 2; }},
        {"drag", [](Bench &x) { x.g.dragKnob = 3; }},
        {"hover", [](Bench &x) { x.g.hoverItem = 21; }},
        {"hovering", [](Bench &x) { x.g.hovering = true; }},
        {"width", [](Bench &x) { x.g.width = 1401; }},
        {"status", [](Bench &x) { x.status = "CPU 4 % of one core"; }},
    };
    for (const Change &c : changes) {
        Bench x;
        c.apply(x);
        EXPECT_NE(x.g.signature(), base) << c.what;
    }
}

TEST(Signature, TinyChangesDrawNothing) {
    Bench b;
    b.g.meterHold[0] = 0.5;
    b.g.inputPeakDb = -6.02;
    const std::string base = b.g.signature();
    b.v[1] = 5.00001;          // below %.4g
    b.g.inputPeakDb = -6.04;   // same tenth of a dB
    b.g.meterHold[0] = 0.5001; // well inside a 1/60 decade step of 1 + m
    b.g.meterHold[1] = 1e-4;
    EXPECT_EQ(b.g.signature(), base);
    b.g.meterHold[0] = 0.6; // 60 log10(1.6) = 12.2 against 10.6 at 0.5
    EXPECT_NE(b.g.signature(), base);
    // Far above the scale, the meters stop moving the key.
    Bench loud;
    loud.g.meterHold[3] = 2000;
    const std::string top = loud.g.signature();
    loud.g.meterHold[3] = 400000;
    EXPECT_EQ(loud.g.signature(), top);
}

TEST(Signature, HeldBackCurveRequestTicksEveryTenthOfASecond) {
    Bench b;
    b.g.plotPending = true;
    const std::string first = b.g.signature();
    // Within one tenth the key may change once at most; across two it must change.
    const double start = steadySeconds();
    std::string last = first;
    int changes = 0;
    while (steadySeconds() - start < 0.25) {
        std::string now = b.g.signature();
        if (now != last) ++changes, last = now;
    }
    EXPECT_GE(changes, 2);
    EXPECT_LE(changes, 3);
    b.g.plotPending = false;
    EXPECT_EQ(b.g.signature(), b.g.signature());
}

TEST(Signature, IsBoundedWhateverTheStatus) {
    Bench b;
    b.status = std::string(2000, 'x');
    const std::string key = b.g.signature();
    EXPECT_EQ(key.size(), 511u);
    EXPECT_EQ(key.back(), 'x');
    b.g.getParam = nullptr; // an editor without callables still has a key
    b.g.status = nullptr;
    EXPECT_FALSE(b.g.signature().empty());
}

// ---- what the editor says about its controls ---------------------------------------------

namespace {

// Parameter defaults by id, with changes.
std::vector<double> values(std::initializer_list<std::pair<int, double>> changes) {
    std::vector<double> v = {0, 5, 0, 0, 0, 5, 5, 5, 5, 5, 1, 0, 5, 5, 5, 1, 0, 100, 1, 0, 0, 0, 0};
    for (auto [id, x] : changes) v[size_t(id)] = x;
    return v;
}

} // namespace

TEST(Describe, KnobsAndSwitchesReadTheirValueAndMeaning) {
    struct Case {
        int item;
        std::vector<double> v;
        std::string text;
    };
    const std::string DOT = "\u00b7";
    const Case cases[] = {
        {0, values({}), "VOLUME  5.0  (pot 15 %, log 15 %)"},
        {0, values({{21, 1}}), "VOLUME  5.0  (pot 10 %, log 10 %)"},
        {0, values({{21, 2}, {1, 7.5}}), "VOLUME  7.5  (pot 75 %, linear)"},
        {0, values({{1, 10}}), "VOLUME  10.0  (pot 100 %, log 15 %)"},
        {0, values({{1, 0}}), "VOLUME  0.0  (pot 0 %, log 15 %)"},
        {6, values({}), "BI-AMP FREQ.  5.0  (crossover about 395 Hz)"},
        {6, values({{12, 2.5}}), "BI-AMP FREQ.  2.5  (crossover about 238 Hz)"},
        {6, values({{12, 10}}), "BI-AMP FREQ.  10.0  (crossover about 1029 Hz)"},
        {6, values({{12, 0}}), "BI-AMP FREQ.  0.0  (crossover about 78 Hz)"},
        {4, values({{8, 7.3}}), "BASS  7.3  (pot 73 %, linear)"},
        {mvgui::KNOB_INPUT, values({}), "INPUT  100 mV " + DOT + " -20.8 dBu"},
        {mvgui::KNOB_OUTPUT, values({{19, -3.5}}), "OUTPUT  -3.5 dB"},
        {mvgui::SWITCH_ITEM + 0, values({}), "-10 dB: OUT"},
        {mvgui::SWITCH_ITEM + 2, values({{3, 1}}), "MID CONTOUR: IN"},
        {mvgui::SWITCH_ITEM + 4, values({}), "BOOST (footswitch): ON"},
        {mvgui::SWITCH_ITEM + 4, values({{10, 0}}), "BOOST (footswitch): OFF (preset level, about -20 dB)"},
        {mvgui::SWITCH_ITEM + 5, values({}), "BI-AMP: FULL RANGE"},
        {mvgui::SWITCH_ITEM + 5, values({{11, 1}}), "BI-AMP: BI-AMP"},
        {-1, values({}), ""},
        {11, values({}), ""},
    };
    for (const Case &c : cases) EXPECT_EQ(mvgui::knobText(c.item, c.v.data()), c.text) << c.item;
}

TEST(Describe, ControlsTheSettingLeavesWithoutEffect) {
    struct Case {
        const char *what;
        std::vector<double> v;
        std::vector<int> inactive; // parameter ids
    };
    const Case cases[] = {
        {"defaults: bi-amp off", values({}), {12}},
        {"bi-amp on", values({{11, 1}}), {}},
        {"footswitch off", values({{11, 1}, {10, 0}}), {9}},
        {"direct output", values({{20, 1}}), {9, 10, 11, 12, 13, 14, 15, 16}},
        {"direct output, everything on", values({{20, 1}, {11, 1}, {10, 1}, {16, 1}}), {9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const Case &c : cases) {
        std::vector<int> got;
        for (int id = 0; id < 23; ++id)
            if (mvgui::inactive(id, c.v.data())) got.push_back(id);
        EXPECT_EQ(got, c.inactive) << c.what;
    }
}
