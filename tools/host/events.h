// Event lists a host hands to process and flush: an input list the test fills, and an
// output list that records whatever the plugin pushes.
#pragma once

#include "plugin/clapdefs.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvhost {

class InputEvents {
 public:
  InputEvents();
  InputEvents(const InputEvents &) = delete;
  InputEvents &operator=(const InputEvents &) = delete;

  // A parameter value event (56 bytes, wildcard note/port/channel/key).
  void paramValue(clap_id id, double value, uint32_t time = 0, uint16_t space = CLAP_CORE_EVENT_SPACE_ID);
  // A gesture begin or end event (20 bytes).
  void gesture(clap_id id, bool begin, uint32_t time = 0);
  // Any event, copied byte for byte as given, for malformed or foreign events.
  void raw(const void *event, size_t size);
  void clear() { events_.clear(); }
  size_t size() const { return events_.size(); }

  const clap_input_events_t *clap() const { return &rec_; }

 private:
  // max_align_t elements keep every event's doubles aligned.
  std::vector<std::vector<std::max_align_t>> events_;
  clap_input_events_t rec_;
};

class OutputEvents {
 public:
  // One event the plugin pushed, decoded for the two kinds the plugin sends.
  struct Event {
    clap_event_header_t header;
    clap_id param = CLAP_INVALID_ID;  // parameter value and gesture events
    double value = 0;                 // parameter value events
    int32_t noteId = 0;
    int16_t port = 0, channel = 0, key = 0;
    void *cookie = nullptr;
    uint16_t type() const { return header.type; }
  };

  OutputEvents();
  OutputEvents(const OutputEvents &) = delete;
  OutputEvents &operator=(const OutputEvents &) = delete;

  // Switch: try_push refuses every event (and records nothing).
  bool refuse = false;
  // Accepted events in push order.
  std::vector<Event> events;
  // Every try_push call, accepted or not.
  int pushes = 0;

  void clear() {
    events.clear();
    pushes = 0;
  }
  const clap_output_events_t *clap() const { return &rec_; }

 private:
  static bool tryPush(const clap_output_events_t *list, const clap_event_header_t *event);
  clap_output_events_t rec_;
};

}  // namespace mvhost
