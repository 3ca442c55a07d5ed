// Small cairo helpers of the editor: colours, text placed by its ink, the
// strip's toggle switch and the decoding of the panel picture.
#pragma once

#include <cairo.h>

#include <cstddef>

namespace qvw {

// A colour with 8-bit components.
struct Rgb { int r, g, b; };

void setColour(cairo_t *cr, Rgb c, double alpha = 1);

enum class Align { Left, Centre, Right };

// Sets the "Sans" face, normal or bold, at the given size.
void font(cairo_t *cr, double size, bool bold = false);

// Shows text with its ink left at, centred on or ending at x; y is the baseline.
void text(cairo_t *cr, const char *s, double x, double y, Align align);

// One strip toggle switch centred on strip x: positions is 2 or 3, selected
// the lit position (0 = top), labels one text per position; title and
// caption may be null.
void toggle(cairo_t *cr, double x, int positions, int selected, const char *title,
            const char *const *labels, const char *caption);

// Decodes a JPEG into a new RGB24 image surface; null when it cannot be decoded.
cairo_surface_t *decodeJpeg(const unsigned char *data, std::size_t len);

} // namespace qvw
