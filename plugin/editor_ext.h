// The seam between the plugin shell and its editor: the "clap.gui" functions (their table
// EXT_GUI is declared with the other extension tables in entry.h), the instance's
// EditorPort, and the editor's teardown at the instance's destruction. The only part of
// the shell that knows the editor, and only through gui/editor.h. Main thread.
#pragma once

#include "clapdefs.h"

#include <memory>

class EditorPort;
struct Plugin;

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

// The instance as the editor sees it (editor_port.cpp).
std::unique_ptr<EditorPort> newEditorPort(Plugin *P);

// For the plugin's destruction (after its timer is unregistered): destroys the editor
// window and object, then closes the display connection.
void closeEditor(Plugin *P);
