// The editor object and the X connection of an instance, or null while it has none.
#pragma once

#include "gui/editor.h"
#include "plugin/instance.h"

inline mvgui::Gui *guiOf(const Plugin *P) { return P->editor ? P->editor->gui() : nullptr; }
inline Display *displayOf(const Plugin *P) { return P->editor ? P->editor->display() : nullptr; }
