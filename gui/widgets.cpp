/*
 * Holds the cairo helpers the editor draws with: colours scaled from 8-bit components, fonts with
 * a device-pixel floor, text placed by its ink extents, rounded rectangles, a strip toggle switch
 * and JPEG decoding into an RGB24 surface through stb_image. toggle draws in fixed strip units,
 * with rows from y 40 down to 144 around a column x, so callers set the context's transform
 * beforehand. It wraps itself in save/restore, so colour, font and line width do not leak to later
 * drawing.
 */
#include "widgets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace qvw {

namespace {
constexpr double PI = 3.14159265358979323846;
constexpr Rgb TITLE = TEXT_BRIGHT;
constexpr Rgb LABEL{154, 158, 166};
constexpr Rgb LIT = LIT_AMBER;
constexpr Rgb UNLIT_DOT{80, 83, 90};
constexpr Rgb UNLIT_TEXT = TEXT_DIM;
// Opacity of a dimmed toggle.
constexpr double DIMMED_ALPHA = 0.35;
} // namespace

// Each component is divided by 255 to get cairo's 0..1 range, so 255 becomes 1.0.
void setColour(cairo_t *cr, Rgb c, double alpha) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

void font(cairo_t *cr, double size, bool bold) {
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// A unit x vector is mapped to device space, and its length is the scale; hypot keeps this right
// under rotation. At scale 0.5 the floor is 9 / 0.5 = 18 units, so size 12 becomes 18 and renders
// at 9 pixels.
void legibleFont(cairo_t *cr, double size, bool bold) {
    // Device pixels per unit of the current drawing space.
    double ux = 1, uy = 0;
    cairo_user_to_device_distance(cr, &ux, &uy);
    const double perUnit = std::hypot(ux, uy);
    // A zero scale (a degenerate matrix) keeps the requested size instead of dividing by zero.
    font(cr, perUnit > 0 ? std::max(size, MIN_TEXT_PX / perUnit) : size, bold);
}

void text(cairo_t *cr, const char *s, double x, double y, Align align) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s, &e);
    // Subtracting x_bearing puts the ink's left edge, not the glyph origin, at x. Centred text 40
    // wide at x 100 with bearing 1 starts at 100 - 1 - 20 = 79.
    double x0 = x - e.x_bearing;
    if (align == Align::Centre) x0 -= e.width / 2;
    if (align == Align::Right) x0 -= e.width;
    cairo_move_to(cr, x0, y);
    cairo_show_text(cr, s);
}

void roundedRect(cairo_t *cr, double x0, double y0, double x1, double y1, double r) {
    // The new sub-path keeps a line from joining any earlier current point. The four quarter arcs
    // then run clockwise from the top-right corner.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - r, y0 + r, r, -PI / 2, 0);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, PI / 2);
    cairo_arc(cr, x0 + r, y1 - r, r, PI / 2, PI);
    cairo_arc(cr, x0 + r, y0 + r, r, PI, 1.5 * PI);
    cairo_close_path(cr);
}

namespace {

void polygon(cairo_t *cr, std::initializer_list<double> xy) {
    // The path is cleared first, so the first line_to acts as a move_to. A trailing unpaired value
    // is ignored.
    cairo_new_path(cr);
    const double *p = xy.begin();
    for (size_t i = 0; i + 1 < xy.size(); i += 2) cairo_line_to(cr, p[i], p[i + 1]);
    cairo_close_path(cr);
}

// The y of each position (dots and lever tips use the same rows).
double dotY(int positions, int i) { return positions == 3 ? 61 + 27 * i : 61 + 54 * i; }
// Label baselines sit 5 units below the dots: 66, 93 and 120 for three positions, or 66 and 120
// for two.
double labelY(int positions, int i) { return positions == 3 ? 66 + 27 * i : 66 + 54 * i; }

// Draws a shadow, then a shaded shaft from the nut centre (y 88) to tip, then a ball at tip. d is
// -1 for an upward lever and 1 for a downward one.
void lever(cairo_t *cr, double x, double tip, double d) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    // The shadow is offset to the right and slightly past the tip.
    polygon(cr, {x - 2, 88, x + 6, tip + 3, x + 12, tip + 3, x + 5, 88});
    cairo_fill(cr);

    cairo_pattern_t *p = cairo_pattern_create_linear(x - 6, 0, x + 6, 0);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.5, 0.51, 0.53);
    cairo_pattern_add_color_stop_rgb(p, 0.45, 0.97, 0.97, 0.98);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.45, 0.46, 0.48);
    cairo_set_source(cr, p);
    polygon(cr, {x - 3.5, 88, x - 5.5, tip, x + 5.5, tip, x + 3.5, 88});
    cairo_fill(cr);
    cairo_pattern_destroy(p);

    // The highlight centre is tip + 1 for d = -1 and tip - 3 for d = 1.
    p = cairo_pattern_create_radial(x - 2, tip - 2 * d - 1, 1, x, tip, 7.5);
    cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(p, 0.6, 0.78, 0.79, 0.81);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.45, 0.46, 0.48);
    cairo_set_source(cr, p);
    cairo_new_path(cr);
    cairo_arc(cr, x, tip, 7, 0, 2 * PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// A three-position lever in the middle, seen end-on.
void leverEndOn(cairo_t *cr, double x) {
    cairo_pattern_t *p = cairo_pattern_create_radial(x - 3, 85, 1, x, 88, 10);
    cairo_pattern_add_color_stop_rgb(p, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(p, 0.6, 0.75, 0.76, 0.78);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.42, 0.43, 0.45);
    cairo_set_source(cr, p);
    cairo_new_path(cr);
    cairo_arc(cr, x, 88, 9, 0, 2 * PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

} // namespace

void toggle(cairo_t *cr, double x, int positions, int selected, const char *title,
            const char *const *labels, const char *caption, bool dimmed) {
    cairo_save(cr);
    // Drawing into a group lets the whole switch fade as one layer, so overlapping parts do not
    // show through each other.
    if (dimmed) cairo_push_group(cr);
    if (title) {
        setColour(cr, TITLE);
        font(cr, 14, true);
        text(cr, title, x, 40, Align::Centre);
    }

    // Plate.
    cairo_pattern_t *p = cairo_pattern_create_linear(0, 52, 0, 124);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.17, 0.18, 0.20);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.08, 0.085, 0.095);
    // The plate is 38 units wide and spans y 52 to 124, centred on the nut at y 88.
    roundedRect(cr, x - 19, 52, x + 19, 124, 6);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    setColour(cr, {62, 65, 72});
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);

    for (int i = 0; i < positions; ++i) {
        setColour(cr, i == selected ? LIT : UNLIT_DOT);
        cairo_new_path(cr);
        cairo_arc(cr, x + 13, dotY(positions, i), 2, 0, 2 * PI);
        cairo_fill(cr);
    }

    // Hexagonal nut with its hole.
    cairo_new_path(cr);
    for (int k = 0; k < 6; ++k) {
        // The vertices lie at 30 + 60k degrees on radius 13, which puts points at the top and
        // bottom and flats at the sides.
        double a = (30 + 60 * k) * PI / 180;
        cairo_line_to(cr, x + 13 * std::cos(a), 88 + 13 * std::sin(a));
    }
    cairo_close_path(cr);
    p = cairo_pattern_create_linear(x - 13, 75, x + 13, 101);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.9, 0.9, 0.91);
    cairo_pattern_add_color_stop_rgb(p, 0.5, 0.62, 0.63, 0.65);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.38, 0.39, 0.41);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    setColour(cr, {43, 44, 48});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    setColour(cr, {27, 28, 31});
    // The stroke above cleared the path, so the hole's arc starts a fresh one.
    cairo_arc(cr, x, 88, 7.5, 0, 2 * PI);
    cairo_fill(cr);

    // The middle of three positions is shown end-on. Otherwise the lever points to the top (tip
    // 57) for position 0 and to the bottom (tip 119) for any other position. An out-of-range
    // selected draws no lever and lights no dot.
    if (positions == 3 && selected == 1) {
        leverEndOn(cr, x);
    } else if (selected >= 0 && selected < positions) {
        bool top = selected == 0;
        lever(cr, x, top ? 57 : 119, top ? -1 : 1);
    }

    for (int i = 0; i < positions; ++i) {
        bool lit = i == selected;
        setColour(cr, lit ? LIT : UNLIT_TEXT);
        font(cr, 12.5, lit);
        // labels must hold at least positions entries.
        text(cr, labels[i], x + 24, labelY(positions, i), Align::Left);
    }

    if (caption) {
        setColour(cr, LABEL);
        // Neighbouring toggles stand 112 units apart: the captions are short
        // enough to stay apart at the smallest size too.
        legibleFont(cr, 12);
        text(cr, caption, x, 144, Align::Centre);
    }
    if (dimmed) {
        // Popping the group makes it the source, and painting it at DIMMED_ALPHA composites the
        // switch faintly before restore.
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, DIMMED_ALPHA);
    }
    cairo_restore(cr);
}

cairo_surface_t *decodeJpeg(const unsigned char *data, std::size_t len) {
    // stb_image takes an int length, so lengths beyond int range are rejected, as are null and
    // empty input.
    if (!data || len == 0 || len > 0x7fffffff) return nullptr;
    int w = 0, h = 0, n = 0;
    // Three channels are requested whatever the source has; n receives the source's own count.
    unsigned char *px = stbi_load_from_memory(data, int(len), &w, &h, &n, 3);
    if (!px) return nullptr;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        stbi_image_free(px);
        return nullptr;
    }
    // Flushing before writing the data directly, and marking the surface dirty after, keeps
    // cairo's view of the pixels consistent.
    cairo_surface_flush(s);
    unsigned char *dst = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // cairo's RGB24 pixel is a native 32-bit word 0xFFRRGGBB (in memory on a
    // little-endian machine: blue, green, red, 255); rows start at the stride.
    for (int y = 0; y < h; ++y) {
        // stb rows are packed at w * 3 bytes, while cairo rows start stride bytes apart.
        const unsigned char *in = px + size_t(y) * w * 3;
        uint32_t *out = reinterpret_cast<uint32_t *>(dst + size_t(y) * stride);
        for (int x = 0; x < w; ++x)
            out[x] = 0xff000000u | uint32_t(in[3 * x]) << 16 | uint32_t(in[3 * x + 1]) << 8 | in[3 * x + 2];
    }
    cairo_surface_mark_dirty(s);
    // The decoded buffer is freed after copying, and the caller owns the returned surface.
    stbi_image_free(px);
    return s;
}

} // namespace qvw
