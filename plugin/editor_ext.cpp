// The "clap.gui" extension: the editor as an X11 child window inside a window of the
// host, and the size it takes.
//
// Everything here runs on the host's main thread. The instance owns the editor
// (mvgui::Editor): its display connection is opened by the first create and kept until
// the plugin is destroyed, so that closing and reopening the editor does not reconnect to
// the X server. guiMutex guards it.
#include "editor_ext.h"

#include "editor_port.h"
#include "entry.h"
#include "events.h"
#include "instance.h"
#include "timer.h"

#include "gui/editor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

const clap_host_timer_support_t *hostTimers(Plugin *P) {
  return static_cast<const clap_host_timer_support_t *>(hostExtension(P, CLAP_EXT_TIMER_SUPPORT));
}

bool isX11(const char *api) { return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0; }

double heightOf(double width) { return width * mvgui::RATIO_H / mvgui::RATIO_W; }

// The largest width that fits the screen, or 0 without a connection.
double screenWidth(const Plugin *P) { return P->editor ? P->editor->screenWidth() : 0; }

// The widths the editor takes at the current scale: from the scaled minimum
// (or less when the screen holds no more) to the scaled maximum.
std::pair<double, double> widthRange(const Plugin *P) {
  const double scale = P->editorScale, fit = screenWidth(P);
  const double lo = fit > 0 ? std::min(mvgui::MIN_W * scale, fit) : mvgui::MIN_W * scale;
  return {std::round(lo), std::round(mvgui::MAX_W * scale)};
}

// The size the editor opens at: the width the user chose, else the default,
// times the scale, and no larger than the screen.
void openingSize(Plugin *P) {
  const double chosen = P->editorChosenWidth > 0 ? P->editorChosenWidth : mvgui::DEFAULT_W;
  double w = std::round(chosen * P->editorScale);
  if (const double fit = screenWidth(P); fit > 0) w = std::min(w, fit);
  const auto [lo, hi] = widthRange(P);
  P->editorWidth = std::clamp(w, lo, hi);
  P->editorHeight = heightOf(P->editorWidth);
}

bool editorOpen(const Plugin *P) { return P->editor && P->editor->isOpen(); }

}  // namespace

bool g_supported(const clap_plugin_t *, const char *api, bool is_floating) { return isX11(api) && !is_floating; }

bool g_preferred(const clap_plugin_t *, const char **api, bool *is_floating) {
  if (api) *api = CLAP_WINDOW_API_X11;
  if (is_floating) *is_floating = false;
  return true;
}

bool g_create(const clap_plugin_t *plugin, const char *api, bool is_floating) {
  if (!isX11(api) || is_floating) return false;
  Plugin *P = toPlugin(plugin);
  {
    std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
    if (!P->editor) {
      P->editor = mvgui::Editor::connect().release();
      if (!P->editor) return false;
    }
    if (!P->editor->isOpen()) {
      try {
        if (!P->editor->open(newEditorPort(P))) return false;
      } catch (...) {
        return false;  // out of memory: no editor, the host hears false
      }
    }
    // Without a scale from the host (which may still come), the X server's.
    if (!P->editorScaleSet) P->editorScale = P->editor->serverScale();
    openingSize(P);
  }
  const clap_host_timer_support_t *timers = hostTimers(P);
  if (timers && timers->register_timer && P->timerId == CLAP_INVALID_ID) {
    // A refused registration leaves no id behind to unregister later.
    clap_id id = CLAP_INVALID_ID;
    if (timers->register_timer(P->host, TIMER_MS, &id)) P->timerId = id;
  }
  return true;
}

void g_destroy(const clap_plugin_t *plugin) {
  Plugin *P = toPlugin(plugin);
  // A drag cut short by the editor's closing still ends its gesture.
  guiCloseGesture(P);
  const clap_host_timer_support_t *timers = hostTimers(P);
  if (timers && timers->unregister_timer && P->timerId != CLAP_INVALID_ID) {
    timers->unregister_timer(P->host, P->timerId);
    P->timerId = CLAP_INVALID_ID;
  }
  std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
  if (P->editor) P->editor->close();
}

bool g_set_scale(const clap_plugin_t *plugin, double scale) {
  if (!std::isfinite(scale) || scale < mvgui::MIN_SCALE || scale > mvgui::MAX_SCALE) return false;
  Plugin *P = toPlugin(plugin);
  std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
  const double before = P->editorScale;
  P->editorScale = scale;
  P->editorScaleSet = true;
  if (!editorOpen(P) || scale == before) return true;
  openingSize(P);
  // A scale that changes while the window is open (the window moved to another
  // screen): the host is asked for the new size; when it agrees, the editor
  // resizes itself, otherwise the window keeps its size until the host sets one.
  mvgui::Editor *e = P->editor;
  if (!e->hasWindow()) return true;
  const uint32_t w = uint32_t(std::lround(P->editorWidth)), h = uint32_t(std::lround(P->editorHeight));
  auto hostGui = static_cast<const clap_host_gui_t *>(hostExtension(P, CLAP_EXT_GUI));
  if (hostGui && hostGui->request_resize && hostGui->request_resize(P->host, w, h)) {
    e->resize(w, h);
  } else {
    P->editorWidth = e->width();
    P->editorHeight = e->height();
  }
  return true;
}

bool g_get_size(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height) {
  Plugin *P = toPlugin(plugin);
  if (width) *width = uint32_t(std::lround(P->editorWidth));
  if (height) *height = uint32_t(std::lround(P->editorHeight));
  return true;
}

bool g_can_resize(const clap_plugin_t *) { return true; }

bool g_resize_hints(const clap_plugin_t *, clap_gui_resize_hints_t *hints) {
  if (!hints) return false;
  hints->can_resize_horizontally = true;
  hints->can_resize_vertically = true;
  hints->preserve_aspect_ratio = true;
  hints->aspect_ratio_width = mvgui::RATIO_W;
  hints->aspect_ratio_height = mvgui::RATIO_H;
  return true;
}

bool g_adjust_size(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height) {
  if (!width || !height) return false;
  const auto [lo, hi] = widthRange(toPlugin(plugin));
  const double w = std::clamp(double(*width), lo, hi);
  *width = uint32_t(w);
  *height = uint32_t(std::lround(heightOf(w)));
  return true;
}

bool g_set_size(const clap_plugin_t *plugin, uint32_t width, uint32_t height) {
  Plugin *P = toPlugin(plugin);
  std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
  P->editorWidth = width;
  P->editorHeight = height;
  // The size the user chose, in pixels at scale 1, for the state and the next opening.
  if (width > 0) P->editorChosenWidth = width / P->editorScale;
  if (P->editor) P->editor->resize(width, height);
  return true;
}

bool g_set_parent(const clap_plugin_t *plugin, const clap_window_t *window) {
  Plugin *P = toPlugin(plugin);
  std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
  if (!editorOpen(P) || !window) return false;
  return P->editor->attach(window->x11, int(std::lround(P->editorWidth)), int(std::lround(P->editorHeight)));
}

bool g_set_transient(const clap_plugin_t *, const clap_window_t *) { return false; }

void g_suggest_title(const clap_plugin_t *, const char *) {}

bool g_show(const clap_plugin_t *plugin) {
  Plugin *P = toPlugin(plugin);
  std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
  return P->editor && P->editor->show();
}

bool g_hide(const clap_plugin_t *plugin) {
  Plugin *P = toPlugin(plugin);
  std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
  return P->editor && P->editor->hide();
}

const clap_plugin_gui_t EXT_GUI = {
    g_supported,   g_preferred, g_create,     g_destroy,       g_set_scale,     g_get_size, g_can_resize, g_resize_hints,
    g_adjust_size, g_set_size,  g_set_parent, g_set_transient, g_suggest_title, g_show,     g_hide,
};

void closeEditor(Plugin *P) {
  std::lock_guard<std::recursive_mutex> lock(P->guiMutex);
  delete P->editor;
  P->editor = nullptr;
}
