/*
 * Moves parameter values in both directions. Host events pass the paramEvent filter, are clamped,
 * stored into the atomic params, and raise paramsDirty for the audio thread. The editor's
 * producers store values the same way, queue gesture steps into guiQueue and ask the host to
 * flush. emit_gui then drains those steps as CLAP events at the next process or flush.
 * gestureParam records the open editor gesture, so a new one first closes it.
 */
#include "events.h"

#include "instance.h"
#include "render.h"
#include "lifecycle.h"

#include <cmath>

namespace {

// The value a parameter event carries for this plugin, or false for any other event.
bool paramEvent(const clap_event_header_t *h, clap_id &id, double &value) {
  // A null header, another event space or any other event type is skipped, not treated as an
  // error.
  if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) return false;
  // The size is checked before the cast so that a short event is never read past its end.
  if (h->size < sizeof(clap_event_param_value_t)) return false;  // too short to hold a value
  auto *ev = reinterpret_cast<const clap_event_param_value_t *>(h);
  // A NaN would survive clamping and reach the circuit; it carries no value to keep.
  if (ev->param_id >= uint32_t(N_PARAMS) || std::isnan(ev->value)) return false;
  id = ev->param_id;
  value = ev->value;
  return true;
}

}  // namespace

// Starting at index 0 with no time limit applies every parameter event of the list.
void apply_events(Plugin *P, const clap_input_events_t *in) {
  uint32_t next = 0;
  apply_events_until(P, in, next, UINT32_MAX);
}

uint32_t apply_events_until(Plugin *P, const clap_input_events_t *in, uint32_t &next, uint32_t until) {
  // A missing list or callback counts as an empty list.
  if (!in || !in->size || !in->get) return UINT32_MAX;
  const uint32_t n = in->size(in);
  for (; next < n; ++next) {
    const clap_event_header_t *h = in->get(in, next);
    clap_id id;
    double value;
    if (!paramEvent(h, id, value)) continue;
    // Returns without advancing next, so a later call resumes at this event. Example: events at
    // times 0, 64 and 200 with until 127 apply the first two, return 200 and leave next on the
    // third.
    if (h->time > until) return h->time;
    // The value is stored before the dirty flag is raised, and clamping keeps out-of-range values
    // away from the audio thread.
    P->params[id].exchange(clampParam(int(id), value));
    P->paramsDirty.exchange(true);
  }
  return UINT32_MAX;
}

void emit_gui(Plugin *P, const clap_output_events_t *out) {
  // With nowhere to send the steps they are dropped, so the ring does not fill while the host
  // keeps passing null.
  if (!out || !out->try_push) {
    P->guiQueue.discard();
    return;
  }
  P->guiQueue.drain([&](const GuiQueue::Step &e) {
    if (e.kind == GuiQueue::Step::VALUE) {
      clap_event_param_value_t ev{};
      // The header is size, time 0, space, type and flags 0; the -1 fields below match any note,
      // port, channel and key.
      ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      ev.param_id = clap_id(e.param);
      ev.cookie = nullptr;
      ev.note_id = -1;
      ev.port_index = -1;
      ev.channel = -1;
      ev.key = -1;
      ev.value = e.value;
      out->try_push(out, &ev.header);  // a refused event is lost
    } else {
      clap_event_param_gesture_t ev{};
      uint16_t type = e.kind == GuiQueue::Step::BEGIN ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
      ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
      ev.param_id = clap_id(e.param);
      out->try_push(out, &ev.header);
    }
  });
}

void par_flush(const clap_plugin_t *plugin, const clap_input_events_t *in, const clap_output_events_t *out) {
  Plugin *P = toPlugin(plugin);
  // Host events go in before the editor's steps go out; askRebuild runs last, after both have
  // updated params.
  apply_events(P, in);
  emit_gui(P, out);
  askRebuild(P);
}

namespace {

void requestFlush(Plugin *P) {
  auto *hp = static_cast<const clap_host_params_t *>(hostExtension(P, CLAP_EXT_PARAMS));
  // Without the host's params extension or request_flush the steps wait for the next process.
  if (hp && hp->request_flush) hp->request_flush(P->host);
}

bool validId(int id) { return id >= 0 && id < N_PARAMS; }

}  // namespace

void guiSetValue(Plugin *P, int id, double value) {
  if (!validId(id) || std::isnan(value)) return;
  value = clampParam(id, value);
  // Compared after clamping: with Volume at 10, an editor value of 12 clamps to 10 and nothing is
  // queued.
  if (value == P->params[id].load()) return;
  P->params[id].exchange(value);
  P->paramsDirty.exchange(true);
  if (id == P->gestureParam) {
    P->guiQueue.value(id, value);
  } else {
    P->guiQueue.begin(id);
    P->guiQueue.value(id, value);
    P->guiQueue.end(id);
  }
  requestFlush(P);
  // Calling pl_main directly starts the rebuild for the new factor now, not at the next
  // main-thread callback.
  if (id == P_OVERSAMPLING) pl_main(&P->clap);
}

void guiBeginGesture(Plugin *P, int id) {
  if (!validId(id)) return;
  if (P->gestureParam >= 0) P->guiQueue.end(P->gestureParam);
  P->gestureParam = id;
  P->guiQueue.begin(id);
  requestFlush(P);
}

void guiEndGesture(Plugin *P, int id) {
  if (!validId(id) || id != P->gestureParam) return;
  P->gestureParam = -1;
  P->guiQueue.end(id);
  requestFlush(P);
}

void guiCloseGesture(Plugin *P) {
  if (P->gestureParam < 0) return;
  P->guiQueue.end(P->gestureParam);
  P->gestureParam = -1;
  requestFlush(P);
}

void guiResetPeak(Plugin *P) {
  // Both peaks are zeroed before the request is raised, so the audio thread learns again from 0.
  P->inPeak.exchange(0.0);
  P->peakStart.exchange(0.0);
  P->peakResetReq.exchange(true);
}

// Invalid ids read as 0.
double guiValue(const Plugin *P, int id) { return validId(id) ? P->params[id].load() : 0.0; }
