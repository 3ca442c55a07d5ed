// The plot of mv520tx response as a picture, drawn by the editor's own plot code.
#include "response.h"

#ifdef MV_WITH_GUI
#include "gui/gui.h"

#include <cairo.h>
#endif

namespace mvtool {

#ifdef MV_WITH_GUI

namespace {

// The editor's plot space: 1200 x 300 units, drawn here at one pixel a unit.
constexpr int WIDTH = 1200, HEIGHT = 300;

}  // namespace

bool writePlotPng(const std::string &path, const PlotData &d, std::string *why) {
  mvgui::Gui g;  // no window: only the plot's fields are used
  g.curveNow = d.now;
  g.curveRef = d.ref;
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, WIDTH, HEIGHT);
  cairo_t *cr = cairo_create(s);
  g.drawPlot(cr, d.params);
  cairo_destroy(cr);
  const cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) {
    *why = "cannot write " + path + ": " + cairo_status_to_string(st);
    return false;
  }
  return true;
}

#else

bool writePlotPng(const std::string &, const PlotData &, std::string *why) {
  *why = "this build has no editor, so it cannot draw the plot";
  return false;
}

#endif

}  // namespace mvtool
