#include "events.h"

#include "instance.h"
#include "render.h"
#include "lifecycle.h"

#include <cmath>

void apply_events(Plugin *P, const clap_input_events_t *in) {
  if (!in || !in->size || !in->get) return;
  uint32_t n = in->size(in);
  for (uint32_t i = 0; i < n; ++i) {
    const clap_event_header_t *h = in->get(in, i);
    if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) continue;
    if (h->size < sizeof(clap_event_param_value_t)) continue;  // too short to hold a value
    auto *ev = reinterpret_cast<const clap_event_param_value_t *>(h);
    // A NaN would survive clamping and reach the circuit; it carries no value to keep.
    if (ev->param_id >= uint32_t(N_PARAMS) || std::isnan(ev->value)) continue;
    P->params[ev->param_id].exchange(clampParam(int(ev->param_id), ev->value));
    P->paramsDirty.exchange(true);
  }
}

void emit_gui(Plugin *P, const clap_output_events_t *out) {
  std::lock_guard<std::mutex> lock(P->guiEvMutex);
  if (P->guiEvents.empty()) return;
  if (!out || !out->try_push) {
    P->guiEvents.clear();
    return;
  }
  while (!P->guiEvents.empty()) {
    Plugin::GuiEv e = P->guiEvents.front();
    P->guiEvents.pop_front();
    if (e.kind == Plugin::GuiEv::VALUE) {
      clap_event_param_value_t ev{};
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
      uint16_t type = e.kind == Plugin::GuiEv::BEGIN ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
      ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
      ev.param_id = clap_id(e.param);
      out->try_push(out, &ev.header);
    }
  }
}

void par_flush(const clap_plugin_t *plugin, const clap_input_events_t *in, const clap_output_events_t *out) {
  Plugin *P = toPlugin(plugin);
  apply_events(P, in);
  emit_gui(P, out);
  if (P->active.load() && wantedFactor(P) != P->osFactor.load()) ask_main(P);
}

namespace {

void requestFlush(Plugin *P) {
  auto *hp = static_cast<const clap_host_params_t *>(hostExtension(P, CLAP_EXT_PARAMS));
  if (hp && hp->request_flush) hp->request_flush(P->host);
}

void queue(Plugin *P, int id, double value, int32_t kind) { P->guiEvents.push_back({id, value, kind}); }

bool validId(int id) { return id >= 0 && id < N_PARAMS; }

}  // namespace

void guiSetValue(Plugin *P, int id, double value) {
  if (!validId(id) || std::isnan(value)) return;
  value = clampParam(id, value);
  if (value == P->params[id].load()) return;
  P->params[id].exchange(value);
  P->paramsDirty.exchange(true);
  {
    std::lock_guard<std::mutex> lock(P->guiEvMutex);
    if (id == P->gestureParam) {
      queue(P, id, value, Plugin::GuiEv::VALUE);
    } else {
      queue(P, id, 0, Plugin::GuiEv::BEGIN);
      queue(P, id, value, Plugin::GuiEv::VALUE);
      queue(P, id, 0, Plugin::GuiEv::END);
    }
  }
  requestFlush(P);
  if (id == P_OVERSAMPLING) pl_main(&P->clap);
}

void guiBeginGesture(Plugin *P, int id) {
  if (!validId(id)) return;
  {
    std::lock_guard<std::mutex> lock(P->guiEvMutex);
    if (P->gestureParam >= 0) queue(P, P->gestureParam, 0, Plugin::GuiEv::END);
    P->gestureParam = id;
    queue(P, id, 0, Plugin::GuiEv::BEGIN);
  }
  requestFlush(P);
}

void guiEndGesture(Plugin *P, int id) {
  {
    std::lock_guard<std::mutex> lock(P->guiEvMutex);
    if (!validId(id) || id != P->gestureParam) return;
    P->gestureParam = -1;
    queue(P, id, 0, Plugin::GuiEv::END);
  }
  requestFlush(P);
}

void guiCloseGesture(Plugin *P) {
  {
    std::lock_guard<std::mutex> lock(P->guiEvMutex);
    if (P->gestureParam < 0) return;
    queue(P, P->gestureParam, 0, Plugin::GuiEv::END);
    P->gestureParam = -1;
  }
  requestFlush(P);
}

void guiResetPeak(Plugin *P) {
  P->inPeak.exchange(0.0);
  P->peakResetReq.exchange(true);
}

double guiValue(const Plugin *P, int id) { return validId(id) ? P->params[id].load() : 0.0; }
