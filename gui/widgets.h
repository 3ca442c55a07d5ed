// Small cairo helpers of the editor: colours, text placed by its ink, the
// strip's toggle switch and the decoding of the panel picture.
#pragma once

#include <cairo.h>

#include <cstddef>

namespace qvw {

// A colour with 8-bit components.
struct Rgb { int r, g, b; };

// The strip's shared palette: bright text, secondary text, the lit amber of a
// selected position, and the dark well behind meters and boxes.
inline constexpr Rgb TEXT_BRIGHT{220, 222, 226};
inline constexpr Rgb TEXT_DIM{141, 145, 154};
inline constexpr Rgb LIT_AMBER{255, 217, 138};
inline constexpr Rgb WELL{15, 17, 20};

void setColour(cairo_t *cr, Rgb c, double alpha = 1);

enum class Align { Left, Centre, Right };

// Sets the "Sans" face, normal or bold, at the given size.
void font(cairo_t *cr, double size, bool bold = false);
// The same, but never smaller than MIN_TEXT_PX device pixels, for small texts
// that must stay legible in a small editor.
inline constexpr double MIN_TEXT_PX = 9;
void legibleFont(cairo_t *cr, double size, bool bold = false);

// Shows text with its ink left at, centred on or ending at x; y is the baseline.
void text(cairo_t *cr, const char *s, double x, double y, Align align);

// Adds a rectangle from (x0, y0) to (x1, y1) with corners of radius r to the path.
void roundedRect(cairo_t *cr, double x0, double y0, double x1, double y1, double r);

// One strip toggle switch centred on strip x: positions is 2 or 3, selected
// the lit position (0 = top), labels one text per position; title and
// caption may be null. A dimmed toggle is drawn faintly (the setting leaves it
// without effect).
void toggle(cairo_t *cr, double x, int positions, int selected, const char *title,
            const char *const *labels, const char *caption, bool dimmed = false);

// Decodes a JPEG into a new RGB24 image surface; null when it cannot be decoded.
cairo_surface_t *decodeJpeg(const unsigned char *data, std::size_t len);

} // namespace qvw
