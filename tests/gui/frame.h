// Offscreen frames for the editor tests: render a snapshot and read pixels in
// the panel, strip and plot coordinate spaces.
#pragma once

#include "render.h"

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace frametest {

struct Px {
    int r, g, b;
};

// Parameter defaults of the plugin, by id.
inline constexpr double DEFAULTS[25] = {0, 5, 0, 0, 0, 5, 5, 5, 5, 5, 1, 0, 5, 5, 5, 1, 0, 100, 1, 0, 0, 0, 0, 0, 0};

// Builds a snapshot whose 25 parameters hold DEFAULTS, so a test can change only the ones it
// checks before rendering.
inline mvgui::Snapshot defaults() {
    mvgui::Snapshot s;
    for (int i = 0; i < 25; ++i) s.params[i] = DEFAULTS[i];
    return s;
}

class Frame {
  public:
    Frame(const mvgui::Snapshot &snap, int width)
        : img_(mvgui::renderImage(snap, width), cairo_surface_destroy), w_(width) {}

    bool ok() const { return img_ && cairo_surface_status(img_.get()) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(img_.get()); }
    int height() const { return cairo_image_surface_get_height(img_.get()); }
    // s maps panel units, 1800 across, to pixels; t maps strip and plot units, 1200 across. At
    // width 900, s = 0.5 and t = 0.75.
    double s() const { return w_ / 1800.0; }
    double t() const { return w_ / 1200.0; }

    // Outside the image it returns {-1, -1, -1}, which no real colour matches. Inside, it reads
    // the pixel as one native 32-bit word and takes red, green and blue from bits 16, 8 and 0, the
    // layout of cairo's ARGB32 and RGB24 surfaces; alpha is ignored.
    Px at(double x, double y) const {
        int ix = int(std::floor(x)), iy = int(std::floor(y));
        if (ix < 0 || iy < 0 || ix >= width() || iy >= height()) return {-1, -1, -1};
        auto *data = cairo_image_surface_get_data(img_.get());
        int stride = cairo_image_surface_get_stride(img_.get());
        uint32_t v = reinterpret_cast<const uint32_t *>(data + iy * stride)[ix];
        return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
    }
    Px panel(double x, double y) const { return at(x * s(), y * s()); }
    // The strip starts 260 panel units down, and the plot starts 150 strip units below that. At
    // width 1800 (s = 1, t = 1.5), plot(0, 0) reads row 260 + 225 = 485.
    Px strip(double x, double y) const { return at(x * t(), 260 * s() + y * t()); }
    Px plot(double x, double y) const { return at(x * t(), 260 * s() + (150 + y) * t()); }
    // Window y of a plot y, for scanning rows.
    double plotRow(double y) const { return 260 * s() + (150 + y) * t(); }

    cairo_surface_t *surface() const { return img_.get(); }

  private:
    // The surface is owned here and destroyed with the Frame, so a Frame can be moved but not
    // copied.
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t *)> img_;
    int w_;
};

// Returns the largest difference of any one channel, used as a colour tolerance.
inline int dist(Px a, Px b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

} // namespace frametest
