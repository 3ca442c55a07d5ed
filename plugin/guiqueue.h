// The editor's gesture steps on their way to the host: filled on the main thread by the
// editor, emptied by process or flush (audio thread, or main thread when the host
// flushes there). One producer and one consumer at a time, no lock, no allocation.
#pragma once

#include "params.h"

#include <atomic>
#include <cstdint>

class GuiQueue {
 public:
  // One editor gesture step waiting to be sent to the host as a CLAP event.
  struct Step {
    enum Kind : int32_t { VALUE = 0, BEGIN = 1, END = 2 };
    int32_t param = 0;  // parameter id
    double value = 0;   // new value for VALUE; 0 otherwise
    int32_t kind = VALUE;
  };

  // Steps the ring holds. The editor queues at most three per action and the host
  // empties the ring at every process or flush, so it fills only when the host stops
  // calling both while the editor keeps sending.
  static constexpr uint32_t CAPACITY = 1024;

  // Producer side (main thread). When the ring is full:
  // - a value step is not queued; its value is kept as the parameter's latest (a later
  //   value of the same parameter overwrites it: the latest wins) and queued, after
  //   everything queued before it, as soon as there is room at the producer's next call
  //   or queueKept (the editor's timer calls it every tick);
  // - a gesture begin needs room for itself, a value and its end, and is dropped
  //   otherwise, together with the matching end, so that the host never sees an end
  //   without a begin;
  // - values always leave one place free, so the end of a queued begin always fits.
  // Gestures that are queued keep their order. Only the consumer frees room, so what
  // the producer sees as free stays free.
  void value(int32_t id, double v) {
    queueKept();
    const uint32_t bit = 1u << id;
    if (!(kept_ & bit) && free() > 1) {
      put({id, v, Step::VALUE});
    } else {
      // Behind an older kept value of its own parameter it waits too, to keep the order.
      keptValue_[id] = v;
      kept_ |= bit;
    }
  }
  void begin(int32_t id) {
    queueKept();
    if (free() > 2) {
      put({id, 0, Step::BEGIN});
      droppedBegin_ = -1;
    } else {
      droppedBegin_ = id;
    }
  }
  void end(int32_t id) {
    queueKept();
    if (droppedBegin_ == id) {
      droppedBegin_ = -1;
      return;
    }
    if (free() > 0) put({id, 0, Step::END});
  }
  // Queues the kept values as far as there is room (leaving the place for an end).
  void queueKept() {
    for (int32_t id = 0; kept_ && id < N_PARAMS; ++id) {
      const uint32_t bit = 1u << id;
      if (!(kept_ & bit)) continue;
      if (free() <= 1) return;
      put({id, keptValue_[id], Step::VALUE});
      kept_ &= ~bit;
    }
  }
  // Values still kept back for want of room.
  bool hasKept() const { return kept_ != 0; }

  // Consumer side: every queued step in order. f(const Step &) is called for each; with
  // discard the steps are dropped unseen.
  template <class F>
  void drain(F &&f) {
    uint32_t r = read_.load(std::memory_order_relaxed);
    const uint32_t w = write_.load(std::memory_order_acquire);
    for (; r != w; ++r) f(ring_[r % CAPACITY]);
    read_.store(r, std::memory_order_release);
  }
  void discard() {
    drain([](const Step &) {});
  }

 private:
  uint32_t free() const {
    return CAPACITY - (write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
  }
  void put(const Step &s) {
    const uint32_t w = write_.load(std::memory_order_relaxed);
    ring_[w % CAPACITY] = s;
    write_.store(w + 1, std::memory_order_release);
  }
  static_assert(N_PARAMS <= 32, "one bit per parameter");
  Step ring_[CAPACITY];
  std::atomic<uint32_t> write_{0};  // steps ever queued (producer)
  std::atomic<uint32_t> read_{0};   // steps ever taken (consumer)
  double keptValue_[N_PARAMS] = {};  // producer: latest value kept back per parameter
  uint32_t kept_ = 0;                 // producer: parameters with a value kept back
  int32_t droppedBegin_ = -1;         // producer: parameter whose begin did not fit
};
