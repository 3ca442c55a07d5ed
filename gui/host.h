// The editor's side of the plugin: the "clap.gui" functions (their table
// EXT_GUI is declared with the other extension tables in plugin/entry.h) and
// the editor teardown of the plugin's destruction.
#pragma once

#include "plugin/clapdefs.h"

struct Plugin;
namespace mvgui {
struct PresetRow;
}

bool g_supported(const clap_plugin_t *plugin, const char *api, bool is_floating);
bool g_preferred(const clap_plugin_t *plugin, const char **api, bool *is_floating);
bool g_create(const clap_plugin_t *plugin, const char *api, bool is_floating);
void g_destroy(const clap_plugin_t *plugin);
bool g_set_scale(const clap_plugin_t *plugin, double scale);
bool g_get_size(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);
bool g_can_resize(const clap_plugin_t *plugin);
bool g_resize_hints(const clap_plugin_t *plugin, clap_gui_resize_hints_t *hints);
bool g_adjust_size(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);
bool g_set_size(const clap_plugin_t *plugin, uint32_t width, uint32_t height);
bool g_set_parent(const clap_plugin_t *plugin, const clap_window_t *window);
bool g_set_transient(const clap_plugin_t *plugin, const clap_window_t *window);
void g_suggest_title(const clap_plugin_t *plugin, const char *title);
bool g_show(const clap_plugin_t *plugin);
bool g_hide(const clap_plugin_t *plugin);

// Binds the preset row's callables to the instance (presetbind.cpp).
void bindPresetRow(mvgui::PresetRow &row, Plugin *P);

// For the plugin's destruction (after its timer is unregistered): destroys the
// editor window and object, then syncs, unregisters and closes the display
// connection. Main thread.
void g_teardown(Plugin *P);
