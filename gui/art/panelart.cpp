// Generator of the front-panel picture: the amplifier's face as the editor
// shows it behind the live pointers, levers and LEDs.
//
//   mvpanelart OUT.jpg [PREVIEW.png]
//
// Everything that moves (knob pointers, switch levers, LED colours, the hole of
// the input jack) is drawn by the editor on top of this picture, at the
// positions of gui/layout.h; the picture supplies the fixed parts around them.
// The output is deterministic: the texture comes from a fixed-seed generator.
#include "layout.h"

#include <cairo.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace mvgui;

namespace {

// The canvas size in pixels. The texture, the JPEG conversion and every fixed coordinate below,
// from the screws to the grooves, are laid out for exactly this size.
constexpr int W = 1800, H = 260;
constexpr double PI = 3.14159265358979323846;
// The distance of the scale dots from the knob centre, the same for every knob whatever its
// radius. The dots are drawn first, so a skirt wider than about this radius would paint over them.
constexpr double DOT_R = 49.5; // radius of the knob scale dots

// Small deterministic generator (xorshift) for the brushed texture.
struct Rng {
    // A fixed seed makes the texture the same on every run. The state must not be zero: the shifts
    // and xors would then keep it zero and every draw would return -1.
    uint64_t s = 0x9e3779b97f4a7c15ull;
    double next() { // uniform in [-1, 1)
        s ^= s << 13; s ^= s >> 7; s ^= s << 17;
        // The top 53 bits, divided by 2^52, lie in [0, 2); subtracting 1 gives [-1, 1). For
        // example, s >> 11 equal to 2^52 gives 1.0 - 1 = 0.
        return double(s >> 11) / double(1ull << 52) - 1.0;
    }
};

// Scales 0..255 components to cairo's 0..1 range; the alpha defaults to opaque.
void rgb(cairo_t *cr, int r, int g, int b, double a = 1) { cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a); }

// Four quarter arcs, clockwise from the top right. Each cairo_arc joins the previous point with a
// straight line, and those lines form the edges. The new sub-path keeps a line from being drawn
// out of any earlier current point. r should not exceed half of w or h.
void roundRect(cairo_t *cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
    cairo_arc(cr, x + r, y + r, r, PI, 1.5 * PI);
    cairo_close_path(cr);
}

// Text with extra letter spacing; align -1 left, 0 centred, +1 right at x.
void spaced(cairo_t *cr, const std::string &s, double x, double y, double track, int align) {
    // First pass: measure each character on its own, so the tracking can be added between
    // characters and the total width is known before anything is drawn.
    std::vector<double> adv;
    double total = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        cairo_text_extents_t e;
        std::string ch = s.substr(i, 1);
        cairo_text_extents(cr, ch.c_str(), &e);
        adv.push_back(e.x_advance);
        // No tracking after the last character, so centring and right alignment use the visible
        // extent. For example, "AB" with advances 8 and 9 and track 2 has a total of 19; centred
        // at x = 100, it starts at 90.5.
        total += e.x_advance + (i + 1 < s.size() ? track : 0);
    }
    double pos = align < 0 ? x : align == 0 ? x - total / 2 : x - total;
    for (size_t i = 0; i < s.size(); ++i) {
        std::string ch = s.substr(i, 1);
        cairo_move_to(cr, pos, y);
        cairo_show_text(cr, ch.c_str());
        pos += adv[i] + track;
    }
}

// Only the upright slant is used; size is in user units, which here are pixels.
void font(cairo_t *cr, const char *family, bool bold, double size) {
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Printed text with a faint dark shadow below it, as silk-screen on metal looks.
void printed(cairo_t *cr, const std::string &s, double x, double y, double track, int align, int grey, double a = 1) {
    // The shadow sits 0.6 px right and 1 px down at 0.55 of the text's alpha. The text itself is
    // drawn after it, with blue raised by 3 for a slightly cool grey.
    rgb(cr, 0, 0, 0, 0.55 * a);
    spaced(cr, s, x + 0.6, y + 1.0, track, align);
    rgb(cr, grey, grey, grey + 3, a);
    spaced(cr, s, x, y, track, align);
}

// Brushed charcoal: white noise smeared along x, a faint vertical shading and
// a fine grain, written straight into the image surface.
void brushed(cairo_surface_t *surf) {
    // Direct pixel access needs cairo's pending drawing flushed first, and mark_dirty at the end
    // tells cairo that the memory changed behind its back. drawPanel calls this before anything
    // else, since every pixel is overwritten.
    cairo_surface_flush(surf);
    unsigned char *data = cairo_image_surface_get_data(surf);
    int stride = cairo_image_surface_get_stride(surf);
    Rng rng;
    // row holds one scanline of noise; tmp receives each blur pass.
    std::vector<double> row(W), tmp(W);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) row[x] = rng.next();
        // Three passes of a long box blur give soft horizontal streaks.
        for (int pass = 0; pass < 3; ++pass) {
            // Box blur of width 81 using a running sum: the first loop sums positions -40..40, and
            // each step adds the entering sample and drops the leaving one. The indices wrap
            // modulo W, so the ends blend into each other; at x = 0 the leaving index is (-40 +
            // 1800) % 1800 = 1760.
            const int k = 40;
            double acc = 0;
            for (int x = -k; x <= k; ++x) acc += row[(x + W) % W];
            for (int x = 0; x < W; ++x) {
                tmp[x] = acc / (2 * k + 1);
                acc += row[(x + k + 1) % W] - row[(x - k + W) % W];
            }
            // After the swap, row holds the pass's result for the next pass, and after three
            // passes it holds the final streaks.
            row.swap(tmp);
        }
        // The order of the draws (W for the noise, one here, then one per pixel) fixes the whole
        // texture. Reordering them keeps the output deterministic but changes the picture.
        double rowTone = rng.next() * 1.4; // some rows catch more light
        // Runs from 44 on the top row to about 31.05 on the bottom row, 44 - 13 * 259 / 260.
        double shade = 44 - 13.0 * y / H;  // lighter at the top
        uint32_t *px = reinterpret_cast<uint32_t *>(data + y * stride);
        for (int x = 0; x < W; ++x) {
            // For example, shade 44, rowTone 0 and a streak value of 0.1 give 49.5, plus at most
            // 1.6 either way of grain.
            double v = shade + rowTone + row[x] * 55.0 + rng.next() * 1.6;
            // Within 120 px of either end, darkening grows quadratically up to 6. At x = 0 it
            // subtracts 6; at x = 60, edge is 0.5 and it subtracts 1.5.
            double edge = std::min({x, W - 1 - x}) / 120.0; // darker towards the ends
            if (edge < 1) v -= (1 - edge) * (1 - edge) * 6;
            int g = int(std::lround(std::clamp(v, 0.0, 255.0)));
            // Red one below and blue two above the grey give the charcoal a cool tint, kept within
            // 0..255.
            int r = std::max(0, g - 1), b = std::min(255, g + 2);
            // Packs 0xAARRGGBB words, which is how cairo's RGB24 format stores a pixel; the top
            // byte is unused in that format.
            px[x] = 0xff000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    }
    cairo_surface_mark_dirty(surf);
}

void border(cairo_t *cr) {
    // Darker rim outside the printed frame, a light line and an inner shadow.
    cairo_set_line_width(cr, 6);
    rgb(cr, 8, 8, 9, 0.7);
    cairo_rectangle(cr, 0, 0, W, H);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1.6);
    rgb(cr, 176, 178, 184, 0.85);
    // Coordinates on .5 place thin lines on pixel centres. The light line is drawn first and the
    // dark one 2 px inside it, forming the inner shadow.
    roundRect(cr, 7.5, 7.5, W - 15, H - 15, 9);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1);
    rgb(cr, 0, 0, 0, 0.6);
    roundRect(cr, 9.5, 9.5, W - 19, H - 19, 8);
    cairo_stroke(cr);
}

void screw(cairo_t *cr, double x, double y, double angle) {
    // The drop shadow is offset 1 right and 2 down, fading from 0.6 alpha at radius 6 to nothing
    // at 11.
    cairo_pattern_t *p = cairo_pattern_create_radial(x, y, 6, x + 1, y + 2, 11);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.6);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
    cairo_set_source(cr, p);
    cairo_arc(cr, x + 1, y + 2, 11, 0, 2 * PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);

    // The head gets its highlight towards the top left. fill_preserve keeps the circle so the same
    // path can be outlined.
    p = cairo_pattern_create_radial(x - 2.5, y - 3, 0.5, x, y, 8);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.93, 0.93, 0.94);
    cairo_pattern_add_color_stop_rgb(p, 0.55, 0.62, 0.63, 0.65);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.30, 0.31, 0.33);
    cairo_set_source(cr, p);
    cairo_arc(cr, x, y, 7.5, 0, 2 * PI);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    rgb(cr, 20, 20, 22);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);

    // Cross recess.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // angle turns the recess, so each screw is set differently.
    cairo_rotate(cr, angle);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int k = 0; k < 2; ++k) {
        cairo_set_line_width(cr, 1.9);
        rgb(cr, 40, 40, 44);
        cairo_move_to(cr, -4.4, 0);
        cairo_line_to(cr, 4.4, 0);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 0.7);
        rgb(cr, 235, 235, 238, 0.55);
        cairo_move_to(cr, -4.2, 1.2);
        cairo_line_to(cr, 4.2, 1.2);
        cairo_stroke(cr);
        cairo_rotate(cr, PI / 2);
    }
    cairo_restore(cr);
}

// Soft shadow under a round part: concentric discs of falling alpha.
void shadow(cairo_t *cr, double x, double y, double r, double strength) {
    // Discs are drawn from the largest (r + 9) to the smallest (r + 0.9), each at strength * 0.11,
    // so the centre collects ten layers and the rim one. At strength 0.55 each layer is about
    // 0.06.
    for (int i = 10; i >= 1; --i) {
        double rr = r + i * 0.9;
        rgb(cr, 0, 0, 0, strength * 0.11);
        cairo_arc(cr, x, y, rr, 0, 2 * PI);
        cairo_fill(cr);
    }
}

// A black knob without pointer: knurled skirt, domed cap, scale of 11 dots.
void knob(cairo_t *cr, const KnobPos &k) {
    const double x = k.x, y = k.y, r = k.r;

    // Scale: 11 dots over -150..+150 degrees (0 = straight up), larger at 0, 5 and 10.
    for (int i = 0; i <= 10; ++i) {
        // Steps of 30 degrees from -150. Since y grows downwards, dy = y - R cos a puts i = 5
        // straight up and i = 0 at the lower left, with dx = x - 0.5 R and dy = y + 0.87 R.
        double a = (i * 30 - 150) * PI / 180;
        double dx = x + DOT_R * std::sin(a), dy = y - DOT_R * std::cos(a);
        double dr = (i == 0 || i == 5 || i == 10) ? 2.6 : 1.8;
        rgb(cr, 0, 0, 0, 0.5);
        cairo_arc(cr, dx + 0.5, dy + 0.8, dr, 0, 2 * PI);
        cairo_fill(cr);
        rgb(cr, 222, 223, 227);
        cairo_arc(cr, dx, dy, dr, 0, 2 * PI);
        cairo_fill(cr);
    }

    // Drawn after the dots and before the skirt, so the skirt covers the shadow's centre and only
    // its offset edge shows.
    shadow(cr, x + 2, y + 4, r + 1, 0.55);

    // Skirt: a bevelled ring lit from the top left.
    cairo_pattern_t *p = cairo_pattern_create_linear(x - r, y - r, x + r, y + r);
    // A diagonal gradient from grey at the top left to near black gives the lit bevel.
    cairo_pattern_add_color_stop_rgb(p, 0, 0.33, 0.33, 0.35);
    cairo_pattern_add_color_stop_rgb(p, 0.5, 0.10, 0.10, 0.11);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.03, 0.03, 0.035);
    cairo_set_source(cr, p);
    cairo_arc(cr, x, y, r + 1.5, 0, 2 * PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);

    // Knurling: fine ribs around the edge of the skirt.
    cairo_set_line_width(cr, 1.1);
    // 72 dark ribs, 5 degrees apart, each followed by a light rib half a step on. The light rib's
    // alpha, 0.05 to 0.21, peaks at 225 degrees, which with y downwards points to the upper left.
    // The ribs span r - 5 to r + 1; the cap drawn later covers everything inside r - 6.
    for (int i = 0; i < 72; ++i) {
        double a = i * 2 * PI / 72;
        double light = 0.5 + 0.5 * std::cos(a + PI * 0.75); // brighter towards the top left
        rgb(cr, 0, 0, 0, 0.55);
        cairo_move_to(cr, x + (r - 5) * std::cos(a), y + (r - 5) * std::sin(a));
        cairo_line_to(cr, x + (r + 1) * std::cos(a), y + (r + 1) * std::sin(a));
        cairo_stroke(cr);
        double b = a + PI / 72;
        rgb(cr, 255, 255, 255, 0.05 + 0.16 * light);
        cairo_move_to(cr, x + (r - 5) * std::cos(b), y + (r - 5) * std::sin(b));
        cairo_line_to(cr, x + (r + 1) * std::cos(b), y + (r + 1) * std::sin(b));
        cairo_stroke(cr);
    }
    rgb(cr, 0, 0, 0, 0.8);
    cairo_set_line_width(cr, 1.2);
    cairo_arc(cr, x, y, r + 1.5, 0, 2 * PI);
    cairo_stroke(cr);

    // Cap: slightly domed, with a rim highlight at the top left.
    const double rc = r - 6;
    // The radial gradient's focus is set off towards the top left, so the cap looks domed and lit
    // from there.
    p = cairo_pattern_create_radial(x - 0.35 * rc, y - 0.45 * rc, 2, x, y, rc);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.24, 0.24, 0.255);
    cairo_pattern_add_color_stop_rgb(p, 0.6, 0.085, 0.085, 0.09);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.04, 0.04, 0.045);
    cairo_set_source(cr, p);
    cairo_arc(cr, x, y, rc, 0, 2 * PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);

    // The rim is white at the top left and dark at the bottom right, matching the light direction
    // of the skirt.
    p = cairo_pattern_create_linear(x - rc, y - rc, x + rc, y + rc);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 0.02);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0.6);
    cairo_set_source(cr, p);
    cairo_set_line_width(cr, 1.3);
    cairo_arc(cr, x, y, rc - 0.6, 0, 2 * PI);
    cairo_stroke(cr);
    cairo_pattern_destroy(p);

    // Faint concentric machining on the cap.
    cairo_set_line_width(cr, 0.6);
    // Rings every 3.2 px from radius 5 until rc - 3. For example, r = 40 gives rc = 34 and nine
    // rings, from 5 up to 30.6.
    for (double rr = 5; rr < rc - 3; rr += 3.2) {
        rgb(cr, 255, 255, 255, 0.018);
        cairo_arc(cr, x, y, rr, 0, 2 * PI);
        cairo_stroke(cr);
    }
}

// Chrome bushing of a toggle switch: washer, hex nut and threaded sleeve.
void bushing(cairo_t *cr, const SwitchPos &s) {
    const double x = s.x, y = s.y;
    // The parts are stacked outwards to inwards: a washer of radius 18, a hex nut with a corner
    // radius of 14.5, a sleeve of 8.5, and a dark bore of 5.5.
    shadow(cr, x + 1.5, y + 2.5, 17, 0.5);

    cairo_pattern_t *p = cairo_pattern_create_linear(x - 18, y - 18, x + 18, y + 18);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.62, 0.63, 0.65);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.22, 0.23, 0.25);
    cairo_set_source(cr, p);
    cairo_arc(cr, x, y, 18, 0, 2 * PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    rgb(cr, 12, 12, 14, 0.9);
    cairo_set_line_width(cr, 1);
    cairo_arc(cr, x, y, 18, 0, 2 * PI);
    cairo_stroke(cr);

    cairo_new_path(cr);
    // After cairo_new_path there is no current point, so the first line_to acts as a move_to. The
    // six corners at 0, 60 ... 300 degrees give a nut with flat top and bottom edges.
    for (int k = 0; k < 6; ++k) {
        double a = (k * 60) * PI / 180;
        cairo_line_to(cr, x + 14.5 * std::cos(a), y + 14.5 * std::sin(a));
    }
    cairo_close_path(cr);
    p = cairo_pattern_create_linear(x - 14, y - 14, x + 14, y + 14);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.90, 0.90, 0.91);
    cairo_pattern_add_color_stop_rgb(p, 0.5, 0.60, 0.61, 0.63);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.34, 0.35, 0.37);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    rgb(cr, 30, 31, 34);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    p = cairo_pattern_create_radial(x - 2, y - 3, 1, x, y, 9);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.80, 0.81, 0.83);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.36, 0.37, 0.39);
    cairo_set_source(cr, p);
    cairo_arc(cr, x, y, 8.5, 0, 2 * PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    rgb(cr, 28, 28, 31);
    cairo_arc(cr, x, y, 5.5, 0, 2 * PI);
    cairo_fill(cr);
}

// Chrome bezel of an LED; the lens itself is drawn by the editor.
void ledBezel(cairo_t *cr, const LedPos &l) {
    // A ring of radius 11 with a reversed gradient at 8.2 inside it reads as a recessed step. The
    // dark 6.8 disc is left for the lens.
    shadow(cr, l.x + 1, l.y + 2, 11, 0.4);
    cairo_pattern_t *p = cairo_pattern_create_linear(l.x - 11, l.y - 11, l.x + 11, l.y + 11);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.92, 0.92, 0.93);
    cairo_pattern_add_color_stop_rgb(p, 0.5, 0.58, 0.59, 0.61);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.28, 0.29, 0.31);
    cairo_set_source(cr, p);
    cairo_arc(cr, l.x, l.y, 11, 0, 2 * PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    p = cairo_pattern_create_linear(l.x - 8, l.y - 8, l.x + 8, l.y + 8);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.25, 0.26, 0.28);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.75, 0.76, 0.78);
    cairo_set_source(cr, p);
    cairo_arc(cr, l.x, l.y, 8.2, 0, 2 * PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    rgb(cr, 18, 10, 10);
    cairo_arc(cr, l.x, l.y, 6.8, 0, 2 * PI);
    cairo_fill(cr);
}

// Input jack: knurled chrome nut around a dark hole at the jack position.
void jack(cairo_t *cr) {
    // The jack is stacked outwards to inwards: a chrome nut of radius 21 with 48 knurl ticks, two
    // discs of radius 15 and 13, and the hole of radius JACK_R. The hole is drawn last, so a
    // JACK_R of 13 or more hides the inner chrome.
    const double x = JACK_X, y = JACK_Y;
    shadow(cr, x + 2, y + 3, 21, 0.55);
    cairo_pattern_t *p = cairo_pattern_create_linear(x - 21, y - 21, x + 21, y + 21);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.88, 0.88, 0.89);
    cairo_pattern_add_color_stop_rgb(p, 0.5, 0.55, 0.56, 0.58);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.25, 0.26, 0.28);
    cairo_set_source(cr, p);
    cairo_arc(cr, x, y, 21, 0, 2 * PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_set_line_width(cr, 1);
    for (int i = 0; i < 48; ++i) {
        double a = i * 2 * PI / 48;
        rgb(cr, 0, 0, 0, 0.35);
        cairo_move_to(cr, x + 17.5 * std::cos(a), y + 17.5 * std::sin(a));
        cairo_line_to(cr, x + 21 * std::cos(a), y + 21 * std::sin(a));
        cairo_stroke(cr);
    }
    rgb(cr, 15, 15, 17);
    cairo_arc(cr, x, y, 21, 0, 2 * PI);
    cairo_stroke(cr);

    // This gradient runs opposite to the outer nut's, so the ring reads as a step down.
    p = cairo_pattern_create_linear(x - 15, y - 15, x + 15, y + 15);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.30, 0.31, 0.33);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.85, 0.86, 0.87);
    cairo_set_source(cr, p);
    cairo_arc(cr, x, y, 15, 0, 2 * PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    p = cairo_pattern_create_radial(x - 3, y - 4, 1, x, y, 13);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.95, 0.95, 0.96);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.48, 0.49, 0.51);
    cairo_set_source(cr, p);
    cairo_arc(cr, x, y, 13, 0, 2 * PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    rgb(cr, 32, 32, 32);
    cairo_arc(cr, x, y, JACK_R, 0, 2 * PI);
    cairo_fill_preserve(cr);
    rgb(cr, 138, 138, 138);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

// Group header with a rule under it, spanning x0..x1.
void header(cairo_t *cr, const char *text, double x0, double x1) {
    // The text is centred between x0 and x1 on baseline 36. The light rule at y = 44 is drawn over
    // the dark one at y = 45, leaving about 1.4 px of dark below it as its shadow.
    font(cr, "DejaVu Sans", true, 12.5);
    double xc = (x0 + x1) / 2;
    printed(cr, text, xc, 36, 3.2, 0, 214);
    rgb(cr, 0, 0, 0, 0.6);
    cairo_rectangle(cr, x0, 45, x1 - x0, 1.6);
    cairo_fill(cr);
    rgb(cr, 200, 202, 207, 0.85);
    cairo_rectangle(cr, x0, 44, x1 - x0, 1.2);
    cairo_fill(cr);
}

// Engraved vertical groove between sections.
void groove(cairo_t *cr, double x) {
    // A dark 1-px line with a light line just right of it. Both gradients span the rectangle's own
    // 24..236, so each line fades out over its top and bottom fifth, about 42 px.
    cairo_pattern_t *p = cairo_pattern_create_linear(0, 24, 0, 236);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(p, 0.2, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(p, 0.8, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, x, 24, 1, 212);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    p = cairo_pattern_create_linear(0, 24, 0, 236);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(p, 0.2, 1, 1, 1, 0.10);
    cairo_pattern_add_color_stop_rgba(p, 0.8, 1, 1, 1, 0.10);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, x + 1, 24, 1, 212);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void drawPanel(cairo_t *cr) {
    // The texture overwrites every pixel directly, so it must come first; everything after it is
    // painted on top.
    brushed(cairo_get_target(cr));
    border(cr);
    screw(cr, 22, 22, 0.3);
    screw(cr, W - 22, 22, 1.1);
    screw(cr, 22, H - 22, 0.8);
    screw(cr, W - 22, H - 22, 0.1);

    // Section dividers at fixed x positions; they are not taken from layout.h.
    for (double x : {362.0, 615.0, 1087.0, 1212.0, 1484.0, 1722.0}) groove(cr, x);

    // Model name, top left.
    font(cr, "DejaVu Sans", true, 31);
    // The name is drawn twice: a dark copy offset 1.5 px down and right, then the near-white text.
    rgb(cr, 0, 0, 0, 0.6);
    spaced(cr, "MV 520TX", 43.5, 47.5, 1.5, -1);
    rgb(cr, 246, 246, 248);
    spaced(cr, "MV 520TX", 42, 46, 1.5, -1);
    font(cr, "DejaVu Sans", false, 10.5);
    printed(cr, "BASS AMPLIFIER SIMULATION", 43, 238, 2.6, -1, 168);

    // Input.
    jack(cr);
    font(cr, "DejaVu Sans", true, 12);
    printed(cr, "INPUT", JACK_X, 94, 2.2, 0, 226);

    header(cr, "FILTERS", 378, 602);
    header(cr, "EQUALIZATION", 648, 1062);
    header(cr, "MASTERS", 1503, 1702);

    // Label k is printed centred under MVKNOB[k], so this order follows that table.
    static const char *KLABEL[9] = {"VOLUME", "TREBLE", "HI MID", "LO MID", "BASS",
                                    "BOOST", "FREQ.", "HI MASTER", "LO MASTER"};
    for (int k = 0; k < 9; ++k) {
        knob(cr, MVKNOB[k]);
        font(cr, "DejaVu Sans", true, 12);
        printed(cr, KLABEL[k], MVKNOB[k].x, 189, 1.6, 0, 228);
    }

    static const char *SLABEL[6] = {"-10 dB", "LO CUT", "CONTOUR", "HI BOOST", "BOOST", "BI-AMP"};
    for (int i = 0; i < 6; ++i) {
        bushing(cr, MVSW[i]);
        font(cr, "DejaVu Sans", true, 11.5);
        // The label goes above the switch on baseline 66. ON and OFF are left-aligned 21 px right
        // of its centre, on baselines 91 and 161.
        printed(cr, SLABEL[i], MVSW[i].x, 66, 1.4, 0, 228);
        // Small position marks beside the lever: up is on, down is off.
        font(cr, "DejaVu Sans", false, 8.5);
        printed(cr, "ON", MVSW[i].x + 21, 91, 0.8, -1, 150);
        printed(cr, "OFF", MVSW[i].x + 21, 161, 0.8, -1, 150);
    }

    // Every LED gets a bezel, but only MVLED[1] gets a label.
    for (const LedPos &l : MVLED) ledBezel(cr, l);
    font(cr, "DejaVu Sans", true, 11);
    printed(cr, "POWER", MVLED[1].x, 158, 1.6, 0, 226);

    font(cr, "DejaVu Sans", false, 10.5);
    // Right-aligned so the text ends 52 px from the right edge, on the same baseline as the
    // caption at the left.
    printed(cr, "300 W + 100 W BI-AMP", W - 52, 238, 2.6, 1, 168);
}

// Converts cairo's 32-bit pixels to packed 3-byte RGB, dropping the unused top byte. Rows are read
// through the stride because a cairo row may be longer than W pixels. Quality 92; false when stb
// cannot write the file.
bool writeJpeg(cairo_surface_t *surf, const char *path) {
    cairo_surface_flush(surf);
    const unsigned char *data = cairo_image_surface_get_data(surf);
    int stride = cairo_image_surface_get_stride(surf);
    std::vector<unsigned char> rgbBuf(size_t(W) * H * 3);
    for (int y = 0; y < H; ++y) {
        const uint32_t *px = reinterpret_cast<const uint32_t *>(data + y * stride);
        for (int x = 0; x < W; ++x) {
            unsigned char *o = &rgbBuf[(size_t(y) * W + x) * 3];
            o[0] = (px[x] >> 16) & 0xff;
            o[1] = (px[x] >> 8) & 0xff;
            o[2] = px[x] & 0xff;
        }
    }
    return stbi_write_jpg(path, W, H, 3, rgbBuf.data(), 92) != 0;
}

} // namespace

int main(int argc, char **argv) {
    // Without an output path, prints the usage and exits with 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.jpg [PREVIEW.png]\n", argv[0]);
        return 2;
    }
    // RGB24 has no alpha, which suits an opaque panel and matches the pixel packing in brushed and
    // writeJpeg.
    cairo_surface_t *surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t *cr = cairo_create(surf);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    drawPanel(cr);
    // The context is released before writing, but the surface stays alive until both files are
    // written. writeJpeg flushes it first.
    cairo_destroy(cr);
    bool ok = writeJpeg(surf, argv[1]);
    // The PNG preview is tried only when the JPEG succeeded, and any write failure ends with exit
    // code 1.
    if (ok && argc > 2) ok = cairo_surface_write_to_png(surf, argv[2]) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surf);
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write the picture\n", argv[0]);
        return 1;
    }
    return 0;
}
