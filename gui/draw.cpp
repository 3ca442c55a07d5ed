// One editor frame: the front panel with its moving parts, the control strip
// with toggles, drive meters and level knobs, then the response plot (plot.cpp).
#include "gui.h"
#include "controls.h"
#include "input.h"
#include "layout.h"
#include "widgets.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace mvgui {

using qvw::Align;
using qvw::Rgb;
using qvw::setColour;

namespace {

constexpr double PI = 3.14159265358979323846;

constexpr Rgb BACKGROUND{10, 10, 10};
constexpr Rgb POINTER{242, 242, 242};
constexpr Rgb STRIP_POINTER{242, 242, 238};
constexpr Rgb HIGHLIGHT{255, 211, 77};
constexpr Rgb LEVER_FILL{216, 218, 223};
constexpr Rgb LEVER_LINE{74, 77, 82};
constexpr Rgb BOOST_OFF{58, 16, 16};
constexpr Rgb BOOST_ON{255, 59, 42};
constexpr Rgb POWER_ON{62, 194, 90};
constexpr Rgb STRIP_BAND{25, 27, 31};
constexpr Rgb STRIP_LINE{42, 45, 51};
constexpr Rgb VERSION{108, 112, 121};
constexpr Rgb STATUS = qvw::TEXT_DIM;
constexpr Rgb TITLE = qvw::TEXT_BRIGHT;
constexpr Rgb LABEL{154, 158, 166};
constexpr Rgb VALUE{207, 209, 214};
constexpr Rgb OVER{255, 179, 168};
constexpr Rgb METER_BG = qvw::WELL;
constexpr Rgb METER_BORDER{46, 49, 56};
constexpr Rgb METER_GREEN{62, 194, 90};
constexpr Rgb METER_AMBER{232, 178, 60};
constexpr Rgb METER_RED{255, 59, 42};
constexpr Rgb KNOB_BODY{12, 12, 12};
constexpr Rgb KNOB_RING{69, 71, 76};
// Opacity of the shade over a panel control without effect.
constexpr double SHADE = 0.6;
// Where the description of the dragged or hovered control starts, in strip units.
constexpr double DESCRIPTION_X = 190;

double rad(double deg) { return deg * PI / 180; }

// Pointer angle of a knob position in radians: 0..10 spans -150..+150 degrees,
// 0 = straight up, clockwise positive.
double pointerAngle(double position) { return rad(position * (300 / KNOB_MAX) - 150); }

// Starts a fresh path so the circle is not joined to a path left open before, then adds a full
// circle for the caller to fill or stroke.
void disc(cairo_t *cr, double x, double y, double r) {
    cairo_new_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * PI);
}

void ring(cairo_t *cr, double x, double y, double r, double width) {
    setColour(cr, HIGHLIGHT);
    cairo_set_line_width(cr, width);
    disc(cr, x, y, r);
    cairo_stroke(cr);
}

// LED lens of radius 6, then its glow (r, g, b of the glow colour) over and around it.
void led(cairo_t *cr, double x, double y, Rgb lens, const double *glow) {
    setColour(cr, lens);
    disc(cr, x, y, 6);
    cairo_fill(cr);
    if (glow) {
        // The glow fades from half opacity at radius 4 to transparent at radius 14, so it begins
        // inside the lens and spreads past it.
        cairo_pattern_t *p = cairo_pattern_create_radial(x, y, 4, x, y, 14);
        cairo_pattern_add_color_stop_rgba(p, 0, glow[0], glow[1], glow[2], 0.5);
        cairo_pattern_add_color_stop_rgba(p, 1, glow[0], glow[1], glow[2], 0);
        cairo_set_source(cr, p);
        disc(cr, x, y, 14);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }
}

// The picture, scaled to the window once per width and then only copied.
void drawPicture(Gui &g, cairo_t *cr, double s) {
    // Without a decoded picture the panel area keeps the background painted in drawTo.
    if (!g.panel) return;
    // The scaled copy is rebuilt only when the scale, and so the window width, changes; ceil
    // rounds its pixel size up so no partial row or column of the picture is lost.
    if (!g.panelCache || g.panelCacheScale != s) {
        if (g.panelCache) cairo_surface_destroy(g.panelCache);
        g.panelCache = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(std::ceil(DESIGN_W * s)),
                                                  int(std::ceil(PANEL_H * s)));
        cairo_t *pc = cairo_create(g.panelCache);
        cairo_scale(pc, s, s);
        cairo_set_source_surface(pc, g.panel, 0, 0);
        cairo_rectangle(pc, 0, 0, DESIGN_W, PANEL_H);
        cairo_fill(pc);
        cairo_destroy(pc);
        g.panelCacheScale = s;
    }
    cairo_save(cr);
    // Clipping to the exact scaled panel size keeps the cache's rounded-up extra pixel off the
    // strip below.
    cairo_rectangle(cr, 0, 0, DESIGN_W * s, PANEL_H * s);
    cairo_clip(cr);
    cairo_set_source_surface(cr, g.panelCache, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Moving parts over the picture, in panel space.
void drawOverlay(const Gui &g, cairo_t *cr, const double *v) {
    // Hole of the input jack.
    cairo_set_source_rgb(cr, 32 / 255.0, 32 / 255.0, 32 / 255.0);
    disc(cr, JACK_X, JACK_Y, JACK_R);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 138 / 255.0, 138 / 255.0, 138 / 255.0);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);

    static const double BOOST_GLOW[3] = {1.0, 0.3, 0.2};
    static const double POWER_GLOW[3] = {0.3, 0.9, 0.2};
    // The boost LED follows parameter 10 and has no glow while off; the power LED is always lit.
    bool boost = v[10] > 0.5;
    led(cr, MVLED[0].x, MVLED[0].y, boost ? BOOST_ON : BOOST_OFF, boost ? BOOST_GLOW : nullptr);
    led(cr, MVLED[1].x, MVLED[1].y, POWER_ON, POWER_GLOW);

    for (int k = 0; k < 9; ++k) {
        const KnobPos &kp = MVKNOB[k];
        cairo_save(cr);
        cairo_translate(cr, kp.x, kp.y);
        // Each pointer is a stroke from 25 % to 92 % of the radius along the rotated up direction.
        // pointerAngle maps position 0 to -150 degrees and KNOB_MAX to +150, so a knob at half of
        // KNOB_MAX points straight up.
        cairo_rotate(cr, pointerAngle(positionOf(k, v[knobParam(k)])));
        setColour(cr, POINTER);
        cairo_set_line_width(cr, 4.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, 0, -0.25 * kp.r);
        cairo_line_to(cr, 0, -0.92 * kp.r);
        cairo_stroke(cr);
        cairo_restore(cr);
        if (g.dragKnob == k || g.hoverItem == k) ring(cr, kp.x, kp.y, 1.08 * kp.r, 3);
    }

    // Switch levers: up when on.
    for (int i = 0; i < 6; ++i) {
        const double x = MVSW[i].x, y = MVSW[i].y;
        // d = -1 turns the lever upward (smaller y) for an on switch. The lever runs 40 units from
        // its pivot and ends in a curve whose middle reaches 44 units, giving a rounded tip.
        const double d = v[SWP[i]] > 0.5 ? -1 : 1;
        cairo_new_path(cr);
        cairo_move_to(cr, x - 6, y);
        cairo_line_to(cr, x - 8, y + 40 * d);
        cairo_curve_to(cr, x - 8 + 16.0 / 3, y + (136.0 / 3) * d, x + 8 - 16.0 / 3, y + (136.0 / 3) * d,
                       x + 8, y + 40 * d);
        cairo_line_to(cr, x + 6, y);
        cairo_close_path(cr);
        setColour(cr, LEVER_FILL);
        cairo_fill_preserve(cr);
        setColour(cr, LEVER_LINE);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        // Hover ids 20 to 25 stand for the six panel switches here.
        if (g.hoverItem == 20 + i) ring(cr, x, y, 26, 3);
    }

    // Controls without effect in this setting are shaded, with their labels.
    cairo_set_source_rgba(cr, BACKGROUND.r / 255.0, BACKGROUND.g / 255.0, BACKGROUND.b / 255.0, SHADE);
    // All shades go into one path filled once, so an area where rectangles overlap is still
    // darkened only once at SHADE opacity. The rectangles reach down to y 200 so the labels under
    // each control are covered too.
    cairo_new_path(cr);
    for (int k = 0; k < 9; ++k)
        if (inactive(KPARAM[k], v)) qvw::roundedRect(cr, MVKNOB[k].x - 48, MVKNOB[k].y - 62, MVKNOB[k].x + 48, 200, 8);
    for (int i = 0; i < 6; ++i)
        if (inactive(SWP[i], v)) qvw::roundedRect(cr, MVSW[i].x - 38, 54, MVSW[i].x + 38, 200, 8);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

// Rounds a selector value to the nearest of three positions within 0..2: 1.6 gives 2, 7 gives 2
// and -1 gives 0.
int nearestIndex(double v) { return int(std::clamp(std::lround(v), 0L, 2L)); }

void drawToggles(const Gui &g, cairo_t *cr, const double *v) {
    static const char *const SPEAKER[] = {"ON", "OFF"};
    static const char *const OS[] = {"1x", "2x", "4x"};
    static const char *const OUTPUT[] = {"SUMMED", "SPLIT", "DIRECT"};
    static const char *const OUTPUT_CAPTION[] = {"amps summed", "300 W L, 100 W R", "EQ, no amps"};
    static const char *const POWER[] = {"CLIP", "LINEAR"};
    static const char *const TAPER[] = {"LOG 15 %", "LOG 10 %", "LINEAR"};

    // TOGGLE_X and TOGGLE_PARAM list them in this order.
    // Captions are kept short enough to stay legible side by side at the
    // smallest editor size. A toggle the setting leaves without effect is dimmed.
    const double *x = TOGGLE_X;
    qvw::toggle(cr, x[0], 2, v[16] > 0.5 ? 0 : 1, "SPEAKER", SPEAKER, "15\" TQ410", inactive(16, v));
    const int os = nearestIndex(v[18]);
    // While the amp for a newly chosen factor is still being built, the running
    // one differs from the selection; nothing switches while nothing runs. Its caption
    // is the offline-quality switch (a click toggles it). While an offline render runs
    // at 4x, the running factor differs from the selection without a switch.
    const bool offline4x = v[P_OFFLINE_4X] > 0.5;
    // With the selection at 2x (os 1) and the amp running at 1x (osRunning 0), the caption reads
    // switching. With offline 4x set and the amp at 4x, the mismatch is expected and is not shown
    // as a switch.
    const bool switching = g.running && g.osRunning != os && !(offline4x && g.osRunning == 2);
    qvw::toggle(cr, x[1], 3, os, "OVERSAMPLING", OS,
                switching ? "switching ..." : offline4x ? "offline: 4x" : "offline: as live");
    // outputPosition derives the three-way position from the output and split parameters, and that
    // index also picks the caption.
    const int out = outputPosition(v[20], v[P_SPLIT_OUT]);
    qvw::toggle(cr, x[2], 3, out, "OUTPUT", OUTPUT, OUTPUT_CAPTION[out]);
    const bool clip = v[15] > 0.5;
    qvw::toggle(cr, x[3], 2, clip ? 0 : 1, "POWER AMPS", POWER, clip ? "rated limit" : "no limit", inactive(15, v));
    qvw::toggle(cr, x[4], 3, nearestIndex(v[21]), "POT TAPER", TAPER, "volume 50KA");
}

// Five drive meters: three stage drives as a share of clipping, two powers in watts.
void drawMeters(const Gui &g, cairo_t *cr) {
    static const char *const NAMES[5] = {"input stage", "EQ stages", "boost (J113)", "300 W amp", "100 W amp"};
    setColour(cr, TITLE);
    qvw::font(cr, 13, true);
    qvw::text(cr, "DRIVE", 640, 32, Align::Left);
    for (int r = 0; r < 5; ++r) {
        const double y = 40 + 21 * r;
        setColour(cr, LABEL);
        qvw::font(cr, 12);
        qvw::text(cr, NAMES[r], 640, y + 12, Align::Left);

        setColour(cr, METER_BG);
        cairo_rectangle(cr, 745, y, 170, 15);
        cairo_fill(cr);
        setColour(cr, METER_BORDER);
        cairo_set_line_width(cr, 1);
        cairo_rectangle(cr, 745.5, y + 0.5, 169, 14);
        cairo_stroke(cr);

        // A non-finite hold reads as zero so the bar and text can still be drawn.
        const double m = std::isfinite(g.meterHold[r]) ? g.meterHold[r] : 0;
        double f, mark;
        bool over, amber;
        char txt[32];
        if (r < 3) {
            // Stage bars span 0 to 150 % of clipping, with the white mark at 100 %. A drive of 0.9
            // fills 0.6 of the bar in amber; 1.0 or more turns it red.
            f = std::min(m / 1.5, 1.0);
            over = m >= 1.0;
            amber = m > 0.7;
            mark = 1 / 1.5;
            std::snprintf(txt, sizeof txt, "%.0f %%", m * 100);
        } else {
            const double P = r == 3 ? 300 : 100;
            // Power bars span 0 to 125 % of the rating, with the mark at the rating. 240 W on the
            // 300 W amp fills 240 / 300 / 1.25 = 0.64 and is amber, being above 210 W.
            f = std::min(m / P / 1.25, 1.0);
            over = m > P;
            amber = m > 0.7 * P;
            mark = 0.8;
            // Shows whole watts from 10 W, one decimal from 0.05 W, and a dash below that.
            if (m >= 10)
                std::snprintf(txt, sizeof txt, "%.0f W", m);
            else if (m >= 0.05)
                std::snprintf(txt, sizeof txt, "%.1f W", m);
            else
                std::snprintf(txt, sizeof txt, "-");
        }
        // Bars are drawn only while metersLive. The reference mark is drawn either way, and the
        // value text falls back to a dash.
        if (g.metersLive && f > 0) {
            setColour(cr, over ? METER_RED : amber ? METER_AMBER : METER_GREEN);
            cairo_rectangle(cr, 746, y + 1, 168 * f, 13);
            cairo_fill(cr);
        }
        cairo_set_source_rgba(cr, 1, 1, 1, 0.45);
        cairo_rectangle(cr, 746 + 168 * mark - 0.5, y, 1, 15);
        cairo_fill(cr);

        setColour(cr, over && g.metersLive ? OVER : VALUE);
        qvw::text(cr, g.metersLive ? txt : "-", 925, y + 12, Align::Left);
    }
}

void drawStripKnobs(const Gui &g, cairo_t *cr, const double *v) {
    for (int i = 0; i < 2; ++i) {
        const int knob = KNOB_INPUT + i;
        const double x = KN_X[i], y = KN_Y;

        setColour(cr, KNOB_BODY);
        disc(cr, x, y, 22);
        cairo_fill_preserve(cr);
        setColour(cr, KNOB_RING);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);

        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, pointerAngle(positionOf(knob, v[knobParam(knob)])));
        setColour(cr, STRIP_POINTER);
        cairo_set_line_width(cr, 4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, 0, -6);
        cairo_line_to(cr, 0, -19);
        cairo_stroke(cr);
        cairo_restore(cr);
        // Strip knobs take the same highlight ring, drawn outside their 22-unit body.
        if (g.dragKnob == knob || g.hoverItem == knob) ring(cr, x, y, 28, 3);

        setColour(cr, TITLE);
        qvw::font(cr, 13, true);
        qvw::text(cr, i == 0 ? "INPUT" : "OUTPUT", x, 114, Align::Centre);
        setColour(cr, VALUE);
        qvw::font(cr, 12);
        qvw::text(cr, stripValueText(knob, v).c_str(), x, 131, Align::Centre);
    }

    char ref[96];
    // Parameter 22 on selects the fixed 0 dBFS reference. Otherwise the reference is the learned
    // peak, which -999 (any value below -900) marks as not yet heard.
    if (v[22] > 0.5)
        std::snprintf(ref, sizeof ref, "at 0 dBFS (old) \u00b7 click: auto");
    else if (g.inputPeakDb >= -900)
        std::snprintf(ref, sizeof ref, "at your peak (%.1f dBFS) \u00b7 reset", g.inputPeakDb);
    else
        std::snprintf(ref, sizeof ref, "at your peak (not heard yet)");
    setColour(cr, LABEL);
    qvw::font(cr, 11);
    qvw::text(cr, ref, KN_X[0], 148, Align::Centre);
}

void drawStrip(const Gui &g, cairo_t *cr, const double *v) {
    setColour(cr, STRIP_BAND);
    cairo_rectangle(cr, 0, 0, STRIP_W, STRIP_H);
    cairo_fill(cr);
    setColour(cr, STRIP_LINE);
    cairo_rectangle(cr, 0, 0, STRIP_W, 1);
    cairo_fill(cr);

    setColour(cr, VERSION);
    qvw::font(cr, 12);
    qvw::text(cr, "PLUGIN VERSION 1.11", 16, 20, Align::Left);
    if (g.status) {
        // The status text is asked for afresh on every frame and right-aligned at x 1184.
        std::string st = g.status();
        setColour(cr, STATUS);
        qvw::text(cr, st.c_str(), 1184, 20, Align::Right);
    }
    // The control being dragged, else the one under the pointer, described.
    const int item = g.dragKnob >= 0 ? g.dragKnob : g.hovering ? g.hoverItem : -1;
    if (const std::string about = knobText(item, v); !about.empty()) {
        setColour(cr, HIGHLIGHT);
        qvw::legibleFont(cr, 12);
        qvw::text(cr, about.c_str(), DESCRIPTION_X, 20, Align::Left);
    }

    // The preset row comes before the toggles, meters and strip knobs; its open list is drawn
    // later in drawTo so it covers them.
    drawPresetRow(g, cr);
    drawToggles(g, cr, v);
    drawMeters(g, cr);
    drawStripKnobs(g, cr, v);
}

} // namespace

double steadySeconds() {
    using namespace std::chrono;
    // Counts from the steady clock's epoch, which is unspecified, so only differences between two
    // calls carry meaning.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Only surfaces are freed here; each pointer is checked because any of them may never have been
// created.
Gui::~Gui() {
    if (surface) cairo_surface_destroy(surface);
    if (panelCache) cairo_surface_destroy(panelCache);
    if (panel) cairo_surface_destroy(panel);
}

bool Gui::loadPanel() {
    // Decodes once; later calls reuse the surface and only report whether it exists.
    if (!panel) panel = qvw::decodeJpeg(MVPANEL_JPG, MVPANEL_JPG_LEN);
    return panel != nullptr;
}

void Gui::drawTo(cairo_t *cr) {
    const double w = width;
    // s scales panel units and t strip units to pixels, so both the picture and the strip fill the
    // window width; the panel's height in pixels is PANEL_H * s.
    const double s = w / DESIGN_W, t = w / STRIP_W;
    // Zero-filled so that a frame without getParam draws every control at value 0.
    double v[N_PARAMS] = {};
    if (getParam)
        for (int id = 0; id < N_PARAMS; ++id) v[id] = getParam(id);

    cairo_save(cr);
    setColour(cr, BACKGROUND);
    // Painting the whole surface first keeps earlier content from showing wherever the picture or
    // parts leave gaps.
    cairo_paint(cr);

    drawPicture(*this, cr, s);

    cairo_save(cr);
    cairo_scale(cr, s, s);
    drawOverlay(*this, cr, v);
    cairo_restore(cr);

    cairo_save(cr);
    // The strip starts right under the panel; the offset is in pixels because it is applied before
    // scaling by t.
    cairo_translate(cr, 0, PANEL_H * s);
    cairo_scale(cr, t, t);
    drawStrip(*this, cr, v);
    cairo_translate(cr, 0, STRIP_H);
    // The request comes before drawPlot within the same frame and uses the same snapshot v.
    requestPlot(v);
    drawPlot(cr, v);
    // Moving back to the strip's origin lets drawPresetList lay its list over both strip and plot
    // as the last thing drawn.
    cairo_translate(cr, 0, -STRIP_H);
    drawPresetList(*this, cr); // an open list lies over strip and plot
    cairo_restore(cr);

    cairo_restore(cr);
}

} // namespace mvgui
