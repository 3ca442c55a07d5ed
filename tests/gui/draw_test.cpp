// The editor frame drawn offscreen: pointers, levers, LEDs, toggles, meters and
// the panel picture where the design puts them, at more than one window width.
#include "frame.h"
#include "gui.h"
#include "layout.h"
#include "widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using frametest::defaults;
using frametest::dist;
using frametest::Frame;
using frametest::Px;

namespace {

constexpr double PI = 3.14159265358979323846;
const int WIDTHS[] = {1400, 1800};

bool bright(Px p) { return p.r > 200 && p.g > 200 && p.b > 200; }
bool dark(Px p) { return p.r < 110 && p.g < 110 && p.b < 110; }

// The pixel at radius rad from a centre, at an angle in degrees (0 = up, clockwise).
template <class Space>
Px polar(Space space, double x, double y, double rad, double deg) {
    double a = deg * PI / 180;
    return space(x + rad * std::sin(a), y - rad * std::cos(a));
}

class AtWidth : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(AtWidth, PanelKnobPointersFollowTheirParameters) {
    for (double value : {0.0, 5.0, 10.0}) {
        mvgui::Snapshot snap = defaults();
        for (int id : mvgui::KPARAM) snap.params[id] = value;
        snap.params[11] = 1; // bi-amp on: every knob has its effect and none is shaded
        Frame f(snap, GetParam());
        ASSERT_TRUE(f.ok());
        auto panel = [&](double x, double y) { return f.panel(x, y); };
        const double on = value * 30 - 150; // 0..10 spans -150..+150 degrees
        for (int k = 0; k < 9; ++k) {
            const mvgui::KnobPos &kp = mvgui::MVKNOB[k];
            SCOPED_TRACE(testing::Message() << "knob " << k << " at " << value);
            EXPECT_TRUE(bright(polar(panel, kp.x, kp.y, 0.6 * kp.r, on)));
            EXPECT_TRUE(bright(polar(panel, kp.x, kp.y, 0.85 * kp.r, on)));
            // The pointer is nowhere else: a quarter turn away the cap is dark.
            EXPECT_TRUE(dark(polar(panel, kp.x, kp.y, 0.6 * kp.r, on + 90)));
            EXPECT_TRUE(dark(polar(panel, kp.x, kp.y, 0.6 * kp.r, on - 90)));
        }
    }
}

TEST_P(AtWidth, StripKnobPointersUseTheirLevelLaws) {
    struct Case {
        double mv, db, inDeg, outDeg;
    };
    // INPUT: position ln(mV) / ln 5000; OUTPUT: (dB + 36) / 60; 300 degrees of travel.
    const Case cases[] = {
        {1, -36, -150, -150},
        {100, 0, std::log(100.0) / std::log(5000.0) * 300 - 150, 30},
        {5000, 24, 150, 150},
    };
    for (const Case &c : cases) {
        mvgui::Snapshot snap = defaults();
        snap.params[17] = c.mv;
        snap.params[19] = c.db;
        Frame f(snap, GetParam());
        auto strip = [&](double x, double y) { return f.strip(x, y); };
        SCOPED_TRACE(testing::Message() << c.mv << " mV, " << c.db << " dB");
        EXPECT_TRUE(bright(polar(strip, mvgui::KN_X[0], mvgui::KN_Y, 13, c.inDeg)));
        EXPECT_TRUE(dark(polar(strip, mvgui::KN_X[0], mvgui::KN_Y, 13, c.inDeg + 90)));
        EXPECT_TRUE(bright(polar(strip, mvgui::KN_X[1], mvgui::KN_Y, 13, c.outDeg)));
        EXPECT_TRUE(dark(polar(strip, mvgui::KN_X[1], mvgui::KN_Y, 13, c.outDeg + 90)));
    }
}

TEST_P(AtWidth, BoostLedLightsWithTheFootswitchAndPowerLedAlways) {
    mvgui::Snapshot snap = defaults();
    snap.params[10] = 1;
    Frame lit(snap, GetParam());
    snap.params[10] = 0;
    Frame unlit(snap, GetParam());
    const auto led = mvgui::MVLED[0], power = mvgui::MVLED[1];
    auto red = [](Px p) { return p.r > 230 && p.g < 90 && p.b < 70; };
    auto green = [](Px p) { return p.g > 170 && p.r < 110 && p.b < 110; };

    EXPECT_TRUE(red(lit.panel(led.x, led.y)));
    EXPECT_LE(dist(unlit.panel(led.x, led.y), {58, 16, 16}), 8); // dark red, no glow over it
    // The glow reaches beyond the lens (radius 6) only when lit.
    Px glowOn = lit.panel(led.x + 7.5, led.y), glowOff = unlit.panel(led.x + 7.5, led.y);
    EXPECT_GT(glowOn.r - glowOn.g, glowOff.r - glowOff.g + 30);
    EXPECT_TRUE(green(lit.panel(power.x, power.y)));
    EXPECT_TRUE(green(unlit.panel(power.x, power.y)));
}

TEST_P(AtWidth, PanelLeversPointUpWhenTheirSwitchIsOn) {
    for (double value : {0.0, 1.0}) {
        mvgui::Snapshot snap = defaults();
        for (int id : mvgui::SWP) snap.params[id] = value;
        Frame f(snap, GetParam());
        for (int i = 0; i < 6; ++i) {
            const auto sw = mvgui::MVSW[i];
            const double d = value > 0.5 ? -1 : 1;
            SCOPED_TRACE(testing::Message() << "switch " << i << " at " << value);
            // The lever's light fill 30 units from the pivot on its side, none on the other.
            EXPECT_LE(dist(f.panel(sw.x, sw.y + 30 * d), {216, 218, 223}), 30);
            EXPECT_GT(dist(f.panel(sw.x, sw.y - 30 * d), {216, 218, 223}), 60);
        }
    }
}

TEST_P(AtWidth, HighlightRingMarksTheHoveredKnob) {
    mvgui::Snapshot snap = defaults();
    mvgui::Gui g;
    g.width = GetParam();
    mvgui::bindSnapshot(g, snap);
    g.loadPanel();
    g.hoverItem = 3;
    cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.width, mvgui::heightFor(g.width));
    cairo_t *cr = cairo_create(img);
    g.drawTo(cr);
    cairo_destroy(cr);
    const double s = g.width / 1800.0;
    auto px = [&](double x, double y) {
        auto *d = cairo_image_surface_get_data(img);
        uint32_t v = reinterpret_cast<uint32_t *>(d + int(y * s) * cairo_image_surface_get_stride(img))[int(x * s)];
        return Px{int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
    };
    const Px RING{255, 211, 77};
    const auto k3 = mvgui::MVKNOB[3], k2 = mvgui::MVKNOB[2];
    EXPECT_LE(dist(px(k3.x, k3.y + 1.08 * k3.r), RING), 40);
    EXPECT_GT(dist(px(k2.x, k2.y + 1.08 * k2.r), RING), 100);
    cairo_surface_destroy(img);
}

INSTANTIATE_TEST_SUITE_P(Widths, AtWidth, ::testing::ValuesIn(WIDTHS));

// ---- strip ------------------------------------------------------------------------

TEST(StripToggles, LightTheSelectedPosition) {
    struct Case {
        int param;
        double value;
        double x; // toggle centre in strip units
        int positions;
        int lit; // 0 = top
    };
    const Case cases[] = {
        {16, 1, 60, 2, 0},  {16, 0, 60, 2, 1},                       // SPEAKER: ON on top
        {18, 0, 170, 3, 0}, {18, 1, 170, 3, 1}, {18, 2, 170, 3, 2}, // OVERSAMPLING 1x 2x 4x
        {20, 0, 282, 2, 0}, {20, 1, 282, 2, 1},                      // OUTPUT: SPEAKER on top
        {15, 1, 394, 2, 0}, {15, 0, 394, 2, 1},                      // POWER AMPS: CLIP on top
        {21, 0, 506, 3, 0}, {21, 1, 506, 3, 1}, {21, 2, 506, 3, 2}, // POT TAPER
    };
    const Px LIT{255, 217, 138}, UNLIT{80, 83, 90};
    for (int width : WIDTHS) {
        for (const Case &c : cases) {
            mvgui::Snapshot snap = defaults();
            snap.params[c.param] = c.value;
            Frame f(snap, width);
            SCOPED_TRACE(testing::Message() << "width " << width << " param " << c.param << " = " << c.value);
            for (int i = 0; i < c.positions; ++i) {
                double y = c.positions == 3 ? 61 + 27 * i : 61 + 54 * i;
                EXPECT_LE(dist(f.strip(c.x + 13, y), i == c.lit ? LIT : UNLIT), 30) << "dot " << i;
            }
            // The lever's ball sits at the lit end; a middle position is the lever seen end-on.
            const Px ballTop = f.strip(c.x, 57), ballBottom = f.strip(c.x, 119);
            const bool middle = c.positions == 3 && c.lit == 1;
            EXPECT_EQ(bright(ballTop) || ballTop.r > 150, !middle && c.lit == 0);
            EXPECT_EQ(bright(ballBottom) || ballBottom.r > 150, !middle && c.lit == c.positions - 1);
        }
    }
}

TEST(DriveMeters, BarColourAndLengthFollowTheReading) {
    struct Case {
        int row;
        double value;
        double fill; // expected filled fraction of 168 units
        Px colour;
    };
    const Px GREEN{62, 194, 90}, AMBER{232, 178, 60}, RED{255, 59, 42};
    const Case cases[] = {
        {3, 100, 100.0 / 375, GREEN}, // 300 W amp at 100 W: a third of rated power
        {3, 250, 250.0 / 375, AMBER}, // above 70 % of rated power
        {3, 301, 301.0 / 375, RED},   // above rated power
        {4, 50, 50.0 / 125, GREEN},   {4, 120, 120.0 / 125, RED},
        {0, 0.5, 0.5 / 1.5, GREEN},   {1, 0.9, 0.9 / 1.5, AMBER},
        {2, 1.0, 1.0 / 1.5, RED},     // at the clipping level
        {2, 40, 1.0, RED},            // far above the scale: the bar is full
    };
    const Px BG{15, 17, 20};
    for (int width : WIDTHS) {
        for (const Case &c : cases) {
            mvgui::Snapshot snap = defaults();
            snap.meters[c.row] = c.value;
            snap.metersLive = true;
            Frame f(snap, width);
            const double y = 40 + 21 * c.row + 7.5;
            SCOPED_TRACE(testing::Message() << "width " << width << " row " << c.row << " at " << c.value);
            EXPECT_LE(dist(f.strip(746 + 168 * c.fill - 3, y), c.colour), 12);
            if (c.fill < 0.97) {
                EXPECT_LE(dist(f.strip(746 + 168 * c.fill + 3, y), BG), 12);
            }
            EXPECT_LE(dist(f.strip(750, y), c.colour), 12);
        }
    }
}

TEST(DriveMeters, NotLiveShowsMarksButNoBars) {
    mvgui::Snapshot snap = defaults();
    for (double &m : snap.meters) m = 200;
    snap.metersLive = false;
    Frame f(snap, 1200); // one strip unit is one pixel
    const Px BG{15, 17, 20};
    for (int r = 0; r < 5; ++r) {
        const double y = 40 + 21 * r + 7.5;
        EXPECT_LE(dist(f.strip(760, y), BG), 6) << "row " << r;
        // The white mark at the clipping level or the rated power (1 unit wide).
        const double mark = 746 + 168 * (r < 3 ? 1 / 1.5 : 0.8);
        int g = 0;
        for (double x = mark - 1; x <= mark + 1; x += 1) g = std::max(g, f.strip(x, y).g);
        EXPECT_GT(g, 50) << "row " << r;
    }
}

// ---- plot -------------------------------------------------------------------------

namespace {

// Brightest green over the rows around a plot y, at plot x.
int rowGreen(const Frame &f, double x, double y) {
    int best = 0;
    double wy = f.plotRow(y);
    for (int dy = -1; dy <= 1; ++dy) best = std::max(best, f.at(x * f.t(), wy + dy).g);
    return best;
}

double yOf(double level, double lo, double hi) { return 260 - (level - lo) * 224 / (hi - lo); }

mvgui::Curve flat(double level) { return mvgui::Curve(120, level); }

} // namespace

TEST(Plot, FixedAxisHoldsEverySettingAndStaysWhateverTheCurves) {
    struct Case {
        const char *what;
        mvgui::Curve now, ref;
    };
    mvgui::Curve deep = flat(-25);
    deep[0] = deep[1] = deep[2] = -105; // speaker with Lo Cut at 20 Hz
    deep[100] = 38;                     // Bass, Treble and Hi Boost up, mids down
    const Case cases[] = {{"no curves", {}, {}}, {"flat", flat(3), flat(3)}, {"deep and high", deep, flat(-2)}};
    for (const Case &c : cases) {
        mvgui::Snapshot snap = defaults();
        snap.curveNow = c.now;
        snap.curveRef = c.ref;
        Frame f(snap, 1200);
        SCOPED_TRACE(c.what);
        // -110..+40 dB with a line every 10 dB, the 0 dB line the brighter one.
        EXPECT_GT(rowGreen(f, 90, yOf(0, -110, 40)), 55);
        for (double level = -110; level <= 40; level += 10) {
            if (level == 0) continue;
            const int g = rowGreen(f, 90, yOf(level, -110, 40));
            EXPECT_GT(g, 30) << level;
            EXPECT_LT(g, 50) << level;
        }
        EXPECT_LT(rowGreen(f, 90, yOf(-45, -110, 40)), 26);
    }
    // Both extremes of the deep curve are inside the plot, in the curve colour.
    mvgui::Snapshot snap = defaults();
    snap.curveNow = deep;
    Frame f(snap, 1200);
    EXPECT_LE(dist(f.plot(58 + 1124 * 100 / 119.0, yOf(38, -110, 40)), {77, 163, 255}), 40);
    EXPECT_LE(dist(f.plot(58 + 1124 / 119.0, yOf(-105, -110, 40)), {77, 163, 255}), 40);
}

TEST(Plot, EmptyCurvesGiveTheDefaultFittedGrid) {
    for (int width : WIDTHS) {
        mvgui::Snapshot snap = defaults();
        snap.plotFit = true;
        Frame f(snap, width);
        const double x = 90; // between the 20 Hz line and the 30 Hz minor line
        SCOPED_TRACE(testing::Message() << "width " << width);
        // -25..+15 dB in 5 dB steps; the 0 dB line is the brighter one.
        EXPECT_GT(rowGreen(f, x, yOf(0, -25, 15)), 55);
        for (double level : {-25.0, -10.0, 5.0, 15.0}) {
            int g = rowGreen(f, x, yOf(level, -25, 15));
            EXPECT_GT(g, 30) << level;
            EXPECT_LT(g, 50) << level;
        }
        // Half-way between two grid levels is the bare background.
        EXPECT_LT(rowGreen(f, x, yOf(-2.5, -25, 15)), 26);
        // No curve anywhere: the middle of the plot has no curve colour.
        for (double y = 40; y < 258; y += 2) EXPECT_GT(dist(f.plot(600, y), {77, 163, 255}), 60) << y;
    }
}

TEST(Plot, CurveReachingMinus60WidensTheFittedAxisToTenDecibelSteps) {
    mvgui::Snapshot snap = defaults();
    snap.plotFit = true;
    snap.curveNow = flat(-30);
    snap.curveNow[60] = -60;
    snap.curveRef = flat(-31);
    const double lo = -65, hi = 15; // 5 * floor((-60 - 3) / 5) = -65
    for (int width : WIDTHS) {
        Frame f(snap, width);
        const double x = 90;
        SCOPED_TRACE(testing::Message() << "width " << width);
        for (double level : {-65.0, -55.0, -5.0, 5.0, 15.0}) {
            int g = rowGreen(f, x, yOf(level, lo, hi));
            EXPECT_GT(g, 30) << level;
            EXPECT_LT(g, 50) << level;
        }
        // 0 dB is not on the 10 dB grid: no line there.
        EXPECT_LT(rowGreen(f, x, yOf(0, lo, hi)), 26);
        EXPECT_LT(rowGreen(f, x, yOf(-10, lo, hi)), 26);
        // The current curve at its dip, in the current-setting colour.
        const double xDip = 58 + 1124 * 60 / 119.0;
        EXPECT_LE(dist(f.plot(xDip, yOf(-60, lo, hi) - 1), {77, 163, 255}), 40);
    }
}

TEST(Plot, BrokenPointsSpoilNeitherTheAxisNorTheFrame) {
    mvgui::Snapshot snap = defaults();
    snap.curveNow = flat(0);
    snap.curveRef = flat(0);
    snap.curveNow[0] = NAN;
    snap.curveNow[1] = INFINITY;
    snap.curveRef[5] = -INFINITY;
    snap.plotFit = true;
    Frame f(snap, 1200);
    ASSERT_TRUE(f.ok());
    // The axis stays at its default range and the rest of the curve is drawn.
    EXPECT_GT(rowGreen(f, 90, yOf(-25, -25, 15)), 30);
    EXPECT_LE(dist(f.plot(600, yOf(0, -25, 15)), {77, 163, 255}), 40);
}

// ---- legibility and controls without effect ------------------------------------------------

TEST(StripCaptions, StayApartAndLegibleFromTheSmallestToTheLargestWidth) {
    // Every caption a toggle can show: the defaults, then the other texts
    // (direct output, linear power amps, a factor being switched to).
    mvgui::Snapshot other = defaults();
    other.params[20] = 1;
    other.params[15] = 0;
    other.params[18] = 2;
    for (const mvgui::Snapshot &snap : {defaults(), other})
        for (int width : {700, 1000, 1400, 2600}) {
            Frame f(snap, width);
            SCOPED_TRACE(testing::Message() << "width " << width << (&snap == &other ? ", other texts" : ""));
            const Px band{25, 27, 31};
            auto ink = [&](double x, int row) { return frametest::dist(f.at(x, row), band) > 30; };
            // The caption row: strip y 132..150.
            const int top = int(f.plotRow(-150 + 132)), bottom = int(f.plotRow(-150 + 150)) - 1;
            // The first caption keeps clear of the window's left edge.
            for (int y = top; y <= bottom; ++y) EXPECT_FALSE(ink(0, y) || ink(1, y)) << y;
            for (int i = 0; i < 5; ++i) {
                // At least 6 pixels of ink height: a legible size.
                int rows = 0;
                for (int y = top; y <= bottom; ++y) {
                    bool any = false;
                    for (double x = (mvgui::TOGGLE_X[i] - 50) * f.t(); x < (mvgui::TOGGLE_X[i] + 50) * f.t(); ++x)
                        any = any || ink(x, y);
                    rows += any;
                }
                EXPECT_GE(rows, 6) << "caption " << i;
                if (i == 4) break;
                // A clear column between this caption and the next.
                bool gap = false;
                for (double x = (mvgui::TOGGLE_X[i] + 20) * f.t(); x < (mvgui::TOGGLE_X[i + 1] - 20) * f.t() && !gap; ++x) {
                    bool clear = true;
                    for (int y = top; y <= bottom && clear; ++y) clear = !ink(x, y);
                    gap = clear;
                }
                EXPECT_TRUE(gap) << "captions " << i << " and " << i + 1 << " touch";
            }
        }
}

TEST(Inactive, ControlsWithoutEffectAreDimmedAndTheOthersAreNot) {
    // Brightest pixel of a region (panel or strip units).
    auto brightest = [](const Frame &f, bool panel, double x0, double y0, double x1, double y1) {
        int best = 0;
        for (double y = y0; y < y1; y += 1)
            for (double x = x0; x < x1; x += 1) {
                const Px p = panel ? f.panel(x, y) : f.strip(x, y);
                best = std::max({best, p.r, p.g, p.b});
            }
        return best;
    };
    mvgui::Snapshot speaker = defaults(), direct = defaults();
    speaker.params[11] = 1; // bi-amp on: every panel control counts
    direct.params[11] = 1;
    direct.params[20] = 1;
    const Frame s(speaker, 1400), d(direct, 1400);
    // With the direct output the SPEAKER and POWER AMPS toggles fade to a third.
    for (double x : {60.0, 394.0}) {
        SCOPED_TRACE(x);
        // Plate, lever and labels (the titles of the neighbours reach into the title row).
        const int lit = brightest(s, false, x - 25, 50, x + 45, 148), dim = brightest(d, false, x - 25, 50, x + 45, 148);
        EXPECT_GT(lit, 200);
        EXPECT_LT(dim, 0.5 * lit);
    }
    // ... and so do everything after the EQ on the panel: BOOST knob, footswitch,
    // bi-amp switch, crossover and masters; the EQ knobs stay as they are.
    for (double x : {1150.0, 1245.0, 1335.0, 1420.0, 1545.0, 1660.0}) {
        SCOPED_TRACE(x);
        EXPECT_LT(brightest(d, true, x - 20, 70, x + 20, 150), 0.6 * brightest(s, true, x - 20, 70, x + 20, 150));
    }
    for (double x : {290.0, 690.0, 1020.0})
        EXPECT_EQ(brightest(d, true, x - 20, 70, x + 20, 150), brightest(s, true, x - 20, 70, x + 20, 150)) << x;
    // The OVERSAMPLING toggle is never dimmed.
    EXPECT_EQ(brightest(d, false, 145, 50, 215, 148), brightest(s, false, 145, 50, 215, 148));
}

// ---- picture ------------------------------------------------------------------------

TEST(Picture, EmbeddedPanelIsABaselineJpegOfTheDesignSize) {
    const unsigned char *j = mvgui::MVPANEL_JPG;
    const size_t n = mvgui::MVPANEL_JPG_LEN;
    ASSERT_GT(n, 1000u);
    EXPECT_EQ(j[0], 0xFF);
    EXPECT_EQ(j[1], 0xD8);
    // Walk the markers up to the frame header: baseline (SOF0), 3 components.
    size_t i = 2;
    int sof = -1, comps = 0, w = 0, h = 0;
    while (i + 4 < n && j[i] == 0xFF) {
        int m = j[i + 1];
        size_t len = size_t(j[i + 2]) << 8 | j[i + 3];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            sof = m;
            h = j[i + 5] << 8 | j[i + 6];
            w = j[i + 7] << 8 | j[i + 8];
            comps = j[i + 9];
            break;
        }
        i += 2 + len;
    }
    EXPECT_EQ(sof, 0xC0);
    EXPECT_EQ(w, 1800);
    EXPECT_EQ(h, 260);
    EXPECT_EQ(comps, 3);

    cairo_surface_t *p = qvw::decodeJpeg(j, n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cairo_image_surface_get_format(p), CAIRO_FORMAT_RGB24);
    EXPECT_EQ(cairo_image_surface_get_width(p), 1800);
    EXPECT_EQ(cairo_image_surface_get_height(p), 260);
    cairo_surface_destroy(p);
}

TEST(Picture, AtWidth1800ThePanelIsDrawnOneToOne) {
    cairo_surface_t *p = qvw::decodeJpeg(mvgui::MVPANEL_JPG, mvgui::MVPANEL_JPG_LEN);
    ASSERT_NE(p, nullptr);
    Frame f(defaults(), 1800);
    auto *d = cairo_image_surface_get_data(p);
    int stride = cairo_image_surface_get_stride(p);
    // Places with nothing drawn over the picture: corners, captions, empty panel.
    const int spots[][2] = {{22, 22}, {1778, 238}, {100, 236}, {600, 220}, {1300, 30}, {345, 200}};
    for (auto &sp : spots) {
        uint32_t v = reinterpret_cast<uint32_t *>(d + sp[1] * stride)[sp[0]];
        Px want{int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
        EXPECT_LE(dist(f.at(sp[0] + 0.5, sp[1] + 0.5), want), 1) << sp[0] << "," << sp[1];
    }
    cairo_surface_destroy(p);
}

TEST(Picture, CorruptDataDecodesToNothing) {
    std::vector<unsigned char> junk(mvgui::MVPANEL_JPG, mvgui::MVPANEL_JPG + 200);
    EXPECT_EQ(qvw::decodeJpeg(junk.data(), junk.size()), nullptr);
    EXPECT_EQ(qvw::decodeJpeg(nullptr, 0), nullptr);
}

TEST(Frame, IsAPureFunctionOfItsData) {
    mvgui::Snapshot snap = defaults();
    snap.status = "CPU 7 % of one core \u00b7 2x oversampling \u00b7 48000 Hz";
    snap.meters[3] = 120;
    snap.metersLive = true;
    Frame a(snap, 1400), b(snap, 1400);
    ASSERT_EQ(a.height(), 727);
    const size_t bytes = size_t(cairo_image_surface_get_stride(a.surface())) * a.height();
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(a.surface()), cairo_image_surface_get_data(b.surface()), bytes), 0);
}
