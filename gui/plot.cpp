// The small-signal frequency-response plot at the bottom of every frame, and
// the policy that decides when to ask the plugin for new curves.
#include "gui.h"
#include "layout.h"
#include "widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mvgui {

using qvw::Align;
using qvw::Rgb;
using qvw::setColour;

namespace {

constexpr double PI = 3.14159265358979323846;

constexpr Rgb PLOT_BG{20, 22, 26};
constexpr Rgb PLOT_TEXT{200, 204, 212};
constexpr Rgb MINOR_GRID{35, 38, 43};
constexpr Rgb LEVEL_GRID{42, 45, 51};
constexpr Rgb ZERO_LINE{90, 94, 102};
constexpr Rgb FREQ_LINE{58, 62, 70};
constexpr Rgb LABEL{154, 158, 166};
constexpr Rgb REF_CURVE{141, 145, 154};
constexpr Rgb NOW_CURVE{77, 163, 255};
constexpr Rgb HI_CURVE{255, 166, 77};  // the 100 W amp's curve of split outputs

// Plot area in plot units: 20 Hz .. 20 kHz across x 58..1182, levels over y 36..260.
constexpr double X0 = 58, X1 = 1182, YTOP = 36, YBOT = 260;
// The fixed level range, dB: the deepest roll-off (speaker with Lo Cut at 20 Hz)
// and the highest lift (Bass, Treble and Hi Boost up, mids down) of any setting.
constexpr double FIXED_LO = -110, FIXED_HI = 40;
// What the dashed curve is: the reference setting heard through the same output
// path (speaker outputs, with or without the speaker, or the direct output) and
// the same Volume taper as the current setting.
constexpr const char *REFERENCE_NAME = "knobs at 5, boost on, other switches off, same output";
constexpr const char *STRINGS_NOTE = "B, E: open low strings of a bass (30.9 Hz, 41.2 Hz)";
// Curves are asked for at most this often (seconds).
constexpr double PLOT_INTERVAL = 0.1;

double xOf(double f) { return X0 + (X1 - X0) * std::log(f / 20) / std::log(1000.0); }

// The points of a curve that can be drawn: a curve holds its levels at
// frequencies in equal ratios from 20 Hz to 20 kHz, so it needs two at least.
int pointsOf(const Curve &c) { return c.size() >= 2 ? int(c.size()) : 0; }

void line(cairo_t *cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

} // namespace

void Gui::requestPlot(const double *v) {
    // Only these parameters change the small-signal response.
    static const int IDS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 20, 21, P_SPLIT_OUT};
    char key[320];
    size_t n = 0;
    key[0] = 0;
    for (int id : IDS) {
        int k = std::snprintf(key + n, sizeof key - n, "%.4g|", v[id]);
        if (k < 0) break;
        n = std::min(n + size_t(k), sizeof key - 1);
    }

    if (!curves || plotKey == key) {
        plotPending = false;
        return;
    }
    const double now = steadySeconds();
    if (now - plotAskedAt > PLOT_INTERVAL || curveNow.empty()) {
        curves(curveNow, curveRef);
        plotKey = key;
        plotAskedAt = now;
        plotPending = false;
    } else {
        plotPending = true;
    }
}

void Gui::drawPlot(cairo_t *cr, const double *v) const {
    cairo_save(cr);
    setColour(cr, PLOT_BG);
    cairo_rectangle(cr, 0, 0, STRIP_W, PLOT_H);
    cairo_fill(cr);

    setColour(cr, PLOT_TEXT);
    qvw::font(cr, 13, true);
    const char *title = v[20] > 0.5    ? "FREQUENCY RESPONSE  (small signal, direct out, re 1 kHz)"
                        : v[16] <= 0.5 ? "FREQUENCY RESPONSE  (small signal, speaker outputs, re 1 kHz)"
                                       : "FREQUENCY RESPONSE  (small signal, re 1 kHz, with speaker)";
    qvw::text(cr, title, X0, 22, Align::Left);

    // Level axis: a fixed range that holds the curves of every setting, so that
    // curves can be compared by eye; or, at the user's choice, at least
    // -25..+15 dB widened to the curves with 3 dB of room.
    double lo = FIXED_LO, hi = FIXED_HI;
    const int nNow = pointsOf(curveNow), nRef = pointsOf(curveRef), nHi = pointsOf(curveHi);
    if (plotFit) {
        lo = -25, hi = 15;
        double mn = INFINITY, mx = -INFINITY;
        for (const Curve *c : {&curveNow, &curveRef, &curveHi})
            for (int i = 0; i < pointsOf(*c); ++i)
                if (std::isfinite((*c)[i])) {
                    mn = std::min(mn, (*c)[i]);
                    mx = std::max(mx, (*c)[i]);
                }
        if (mn <= mx) {
            lo = std::min(5 * std::floor((mn - 3) / 5), -25.0);
            hi = std::max(5 * std::ceil((mx + 3) / 5), 15.0);
        }
    }
    auto yOf = [&](double L) { return YBOT - (L - lo) * (YBOT - YTOP) / (hi - lo); };
    const double step = hi - lo > 60 ? 10 : 5;
    // Labels stand at least 20 units apart.
    const double labelStep = step * std::ceil(20 / (step * (YBOT - YTOP) / (hi - lo)));

    cairo_set_line_width(cr, 1);
    setColour(cr, MINOR_GRID);
    for (double mult : {10.0, 100.0, 1000.0, 10000.0})
        for (int k = 1; k <= 9; ++k) {
            double f = k * mult;
            if (f < 20) continue;
            if (f > 20000) break;
            line(cr, xOf(f), YTOP, xOf(f), YBOT);
        }

    qvw::font(cr, 12);
    for (double L = lo; L <= hi + 1e-9; L += step) {
        const double y = yOf(L);
        setColour(cr, L == 0 ? ZERO_LINE : LEVEL_GRID);
        line(cr, X0, y, X1, y);
        // Every line is labelled, or only those on multiples of labelStep.
        if (labelStep > step && std::fmod(std::fabs(L), labelStep) > 1e-9) continue;
        char label[16];
        if (L == 0)
            std::snprintf(label, sizeof label, "0");
        else
            std::snprintf(label, sizeof label, "%+.0f", L);
        setColour(cr, LABEL);
        qvw::text(cr, label, 50, y + 4, Align::Right);
    }

    static const double FREQS[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    static const char *const FLABELS[] = {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"};
    for (int i = 0; i < 10; ++i) {
        const double x = xOf(FREQS[i]);
        setColour(cr, FREQ_LINE);
        line(cr, x, YTOP, x, YBOT);
        setColour(cr, LABEL);
        qvw::text(cr, FLABELS[i], x, 277, Align::Centre);
    }

    // The open low strings of a bass: E 41.2 Hz and B 30.9 Hz, explained under the axis.
    static const double DASH_MARK[] = {2, 4};
    for (auto [f, name] : {std::pair{41.2, "E"}, std::pair{30.9, "B"}}) {
        const double x = xOf(f);
        setColour(cr, REF_CURVE, 0.8);
        cairo_set_dash(cr, DASH_MARK, 2, 0);
        line(cr, x, YTOP, x, YBOT);
        cairo_set_dash(cr, nullptr, 0, 0);
        qvw::font(cr, 12, true);
        qvw::text(cr, name, x + 4, 50, Align::Left);
    }
    setColour(cr, REF_CURVE);
    qvw::font(cr, 12);
    qvw::text(cr, STRINGS_NOTE, X0, 294, Align::Left);

    setColour(cr, LABEL);
    qvw::font(cr, 12);
    qvw::text(cr, "Hz", 620, 294, Align::Centre);
    cairo_save(cr);
    cairo_translate(cr, 18, 148);
    cairo_rotate(cr, -PI / 2);
    // A click on the axis switches its range.
    qvw::text(cr, plotFit ? "dB fitted \u00b7 click to fix" : "dB \u00b7 click to fit", 0, 4, Align::Centre);
    cairo_restore(cr);

    // Curves: the reference dashed below, the current setting solid on top.
    static const double DASH_REF[] = {8, 6};
    auto curve = [&](const Curve &c, int n) {
        cairo_new_path(cr);
        bool pen = false;
        for (int i = 0; i < n; ++i) {
            if (std::isnan(c[i])) {
                pen = false;
                continue;
            }
            const double x = X0 + (X1 - X0) * i / (n - 1);
            const double y = std::clamp(yOf(c[i]), YTOP, YBOT);
            if (pen)
                cairo_line_to(cr, x, y);
            else
                cairo_move_to(cr, x, y);
            pen = true;
        }
        cairo_stroke(cr);
    };
    if (nRef > 0) {
        setColour(cr, REF_CURVE);
        cairo_set_line_width(cr, 2);
        cairo_set_dash(cr, DASH_REF, 2, 0);
        curve(curveRef, nRef);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    if (nNow > 0) {
        setColour(cr, NOW_CURVE);
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        curve(curveNow, nNow);
    }
    if (nHi > 0) {
        setColour(cr, HI_CURVE);
        cairo_set_line_width(cr, 3);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        curve(curveHi, nHi);
    }

    // Legend, top right; split outputs name the two amps' curves.
    qvw::font(cr, 12);
    const char *nowName = nHi > 0 ? "300 W amp (left)" : "current setting";
    cairo_text_extents_t eRef, eNow, eHi;
    cairo_text_extents(cr, REFERENCE_NAME, &eRef);
    cairo_text_extents(cr, nowName, &eNow);
    cairo_text_extents(cr, "100 W amp (right)", &eHi);
    const double R = X1 - eRef.x_advance;
    const double L = R - 44 - eNow.x_advance - 40;
    setColour(cr, NOW_CURVE);
    cairo_set_line_width(cr, 3);
    line(cr, L, 18, L + 30, 18);
    setColour(cr, PLOT_TEXT);
    qvw::text(cr, nowName, L + 38, 22, Align::Left);
    if (nHi > 0) {
        const double H = L - 40 - eHi.x_advance - 38;
        setColour(cr, HI_CURVE);
        line(cr, H, 18, H + 30, 18);
        setColour(cr, PLOT_TEXT);
        qvw::text(cr, "100 W amp (right)", H + 38, 22, Align::Left);
    }
    setColour(cr, REF_CURVE);
    cairo_set_line_width(cr, 2);
    cairo_set_dash(cr, DASH_REF, 2, 0);
    line(cr, R - 38, 18, R - 8, 18);
    cairo_set_dash(cr, nullptr, 0, 0);
    setColour(cr, PLOT_TEXT);
    qvw::text(cr, REFERENCE_NAME, R, 22, Align::Left);
    cairo_restore(cr);
}

} // namespace mvgui
