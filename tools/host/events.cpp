/*
 * InputEvents copies each event into its own aligned block and serves the blocks through a
 * clap_input_events_t whose ctx points back at the object. OutputEvents does the same for
 * try_push, decoding each accepted event into an Event. Both records hold `this`, which is why
 * copying is deleted.
 */
#include "events.h"

#include <cstring>

namespace mvhost {

InputEvents::InputEvents() {
  rec_.ctx = this;
  // Captureless lambdas convert to the plain function pointers the record needs; ctx leads back to
  // the object.
  rec_.size = [](const clap_input_events_t *list) {
    return uint32_t(static_cast<const InputEvents *>(list->ctx)->events_.size());
  };
  // An index past the end gives null instead of reading outside events_.
  rec_.get = [](const clap_input_events_t *list, uint32_t index) -> const clap_event_header_t * {
    auto &evs = static_cast<const InputEvents *>(list->ctx)->events_;
    return index < evs.size() ? reinterpret_cast<const clap_event_header_t *>(evs[index].data()) : nullptr;
  };
}

void InputEvents::raw(const void *event, size_t size) {
  // Rounds size up to whole max_align_t elements and adds one. With a 16-byte max_align_t, 56
  // bytes gives 4 + 1 = 5 elements (80 bytes). The elements are value-initialised, so the bytes
  // past size are zero, and size 0 still gets one element.
  std::vector<std::max_align_t> store((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t) + 1);
  std::memcpy(store.data(), event, size);
  events_.push_back(std::move(store));
}

void InputEvents::paramValue(clap_id id, double value, uint32_t time, uint16_t space) {
  clap_event_param_value_t ev{};
  ev.header = {sizeof ev, time, space, CLAP_EVENT_PARAM_VALUE, 0};
  ev.param_id = id;
  // -1 is the wildcard for note id, port, channel and key.
  ev.note_id = -1;
  ev.port_index = -1;
  ev.channel = -1;
  ev.key = -1;
  ev.value = value;
  raw(&ev, sizeof ev);
}

void InputEvents::gesture(clap_id id, bool begin, uint32_t time) {
  clap_event_param_gesture_t ev{};
  // Gestures always go in the core event space.
  uint16_t type = begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
  ev.header = {sizeof ev, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
  ev.param_id = id;
  raw(&ev, sizeof ev);
}

OutputEvents::OutputEvents() {
  rec_.ctx = this;
  rec_.try_push = tryPush;
}

// pushes is counted before the refuse and null checks, so refused calls count too. An event that
// is too short, or of another type or space, is kept with only its header and default fields.
bool OutputEvents::tryPush(const clap_output_events_t *list, const clap_event_header_t *event) {
  auto *self = static_cast<OutputEvents *>(list->ctx);
  ++self->pushes;
  if (self->refuse || !event) return false;
  Event e;
  e.header = *event;
  if (event->space_id == CLAP_CORE_EVENT_SPACE_ID) {
    if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof(clap_event_param_value_t)) {
      clap_event_param_value_t v;
      // Copying avoids assuming the plugin's event pointer is aligned for the full struct.
      std::memcpy(&v, event, sizeof v);
      e.param = v.param_id;
      e.value = v.value;
      e.noteId = v.note_id;
      e.port = v.port_index;
      e.channel = v.channel;
      e.key = v.key;
      e.cookie = v.cookie;
    } else if ((event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) &&
               event->size >= sizeof(clap_event_param_gesture_t)) {
      clap_event_param_gesture_t g;
      std::memcpy(&g, event, sizeof g);
      e.param = g.param_id;
    }
  }
  self->events.push_back(e);
  return true;
}

}  // namespace mvhost
