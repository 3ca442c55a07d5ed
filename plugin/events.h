// Parameter values from host events and from the editor, and the queue that carries the
// editor's gestures back to the host as CLAP events.
#pragma once

#include "clapdefs.h"

#include <cstdint>

struct Plugin;

// Stores every core-space parameter value event of the list (null: nothing) into params,
// clamped to the parameter's range; the last event for an id wins. For flush, whose
// events have no place in a block.
void apply_events(Plugin *P, const clap_input_events_t *in);

// The same for the parameter events from index `next` on whose time is at most `until`,
// in list order (the host sorts them by time); `next` moves past them. Returns the time
// of the first parameter event left, UINT32_MAX when none is.
uint32_t apply_events_until(Plugin *P, const clap_input_events_t *in, uint32_t &next, uint32_t until);

// Sends the queued editor gesture steps to the host, in order; with a null list the queue
// is discarded. Lock-free: see GuiQueue.
void emit_gui(Plugin *P, const clap_output_events_t *out);

// flush of "clap.params": events in, editor gestures out; the amps see the changes at the
// next process.
void par_flush(const clap_plugin_t *plugin, const clap_input_events_t *in, const clap_output_events_t *out);

// Producers for the editor's callbacks, on the main thread only (the open gesture is the
// main thread's). Each queues what the host must hear and asks the host to flush.

// A value set by the editor: a complete gesture, or only the value while a gesture on
// the same parameter is open. Equal values are dropped. Id 18 starts the rebuild at once.
void guiSetValue(Plugin *P, int id, double value);
// Opens a gesture on id, first closing any gesture still open.
void guiBeginGesture(Plugin *P, int id);
// Closes the gesture on id; nothing when id is not the open one.
void guiEndGesture(Plugin *P, int id);
// Closes whatever gesture is open, when the editor goes away in the middle of a drag.
void guiCloseGesture(Plugin *P);
// Forgets the learned input peak.
void guiResetPeak(Plugin *P);
// The current value of id.
double guiValue(const Plugin *P, int id);
