// mvpreview: the plugin's editor in a window of its own, hosted the way a CLAP
// host does it through the project's host library: create, set_parent, show,
// the 33 ms timer and the main-thread callbacks on this thread, and, with
// --audio, the default processing of a synthetic bass line on an audio thread
// so that the meters and the status line move. What the editor sends to the
// host (gestures and values) is printed.
#include "signal.h"

#include "tools/host/mvhost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Sent = mvhost::OutputEvents::Event;

constexpr auto TICK = std::chrono::milliseconds(33);  // the period the editor asks for
constexpr double RATE = 48000;                        // sample rate with --audio
constexpr uint32_t BLOCK = 256;                       // frames per process call

std::atomic<bool> g_quit{false};
void onSignal(int) { g_quit.store(true); }

struct Options {
  std::string plugin;   // .clap file; the plugin built alongside by default
  bool audio = false;   // run the processing on a synthetic signal
  uint32_t width = 0;   // initial editor width; the editor's own default when 0
  double seconds = 0;   // quit after this long; 0 runs until the window is closed
};

int usage(FILE *to) {
  std::fprintf(to,
               "usage: mvpreview [--audio] [--width PIXELS] [--seconds S] [--plugin FILE]\n"
               "  --audio     process a synthetic bass line so that meters and status move\n"
               "  --width     initial editor width (700..2600)\n"
               "  --seconds   quit after S seconds\n"
               "  --plugin    the .clap file to load (default: the one built with this program)\n");
  return to == stdout ? 0 : 2;
}

bool parse(int argc, char **argv, Options &o) {
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    const bool more = i + 1 < argc;
    if (!std::strcmp(a, "--audio"))
      o.audio = true;
    else if (!std::strcmp(a, "--width") && more)
      o.width = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    else if (!std::strcmp(a, "--seconds") && more)
      o.seconds = std::strtod(argv[++i], nullptr);
    else if (!std::strcmp(a, "--plugin") && more)
      o.plugin = argv[++i];
    else
      return false;
  }
  return true;
}

std::string pluginPath(const Options &o) {
  if (!o.plugin.empty()) return o.plugin;
#ifdef MV_PLUGIN_PATH
  if (access(MV_PLUGIN_PATH, R_OK) == 0) return MV_PLUGIN_PATH;
#endif
  const char *home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.clap/mv520tx.clap";
}

// Prints what the host heard from the editor, as a host's automation lane would see it.
void report(const mvhost::Instance &inst, const std::vector<Sent> &events) {
  for (const Sent &e : events) {
    std::string name = std::to_string(e.param);
    for (uint32_t i = 0; i < inst.paramCount(); ++i)
      if (auto info = inst.paramInfo(i); info && info->id == e.param) name = info->name;
    if (e.type() == CLAP_EVENT_PARAM_GESTURE_BEGIN)
      std::printf("begin  %s\n", name.c_str());
    else if (e.type() == CLAP_EVENT_PARAM_GESTURE_END)
      std::printf("end    %s\n", name.c_str());
    else if (e.type() == CLAP_EVENT_PARAM_VALUE)
      std::printf("value  %s = %s\n", name.c_str(), inst.valueText(e.param, e.value).value_or("?").c_str());
  }
  std::fflush(stdout);
}

// The audio thread: blocks of the bass line at the pace of a sound card.
class Audio {
 public:
  explicit Audio(mvhost::Instance &inst) : inst_(inst), thread_([this] { run(); }) {}
  ~Audio() {
    stop_.store(true);
    thread_.join();
  }
  // Events the plugin sent during process since the last call.
  std::vector<Sent> take() {
    std::lock_guard<std::mutex> lock(m_);
    return std::exchange(sent_, {});
  }

 private:
  void run() {
    inst_.startProcessing();
    mvhost::AudioBuffers buf(BLOCK, {2}, {2});
    mvpreview::BassLine line(RATE);
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(BLOCK / RATE));
    auto next = Clock::now();
    while (!stop_.load()) {
      for (uint32_t i = 0; i < BLOCK; ++i) {
        const float v = line.next();
        buf.setIn(0, 0, i, v);
        buf.setIn(0, 1, i, v);
      }
      mvhost::OutputEvents out;
      inst_.process(buf, nullptr, &out);
      if (!out.events.empty()) {
        std::lock_guard<std::mutex> lock(m_);
        sent_.insert(sent_.end(), out.events.begin(), out.events.end());
      }
      next += period;
      std::this_thread::sleep_until(next);
    }
    inst_.stopProcessing();
  }

  mvhost::Instance &inst_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<Sent> sent_;
  std::thread thread_;
};

// The host's top-level window, sized for the editor and keeping its aspect ratio.
Window openWindow(Display *x, uint32_t w, uint32_t h, Atom wmDelete) {
  Window top = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, w, h, 0, 0, BlackPixel(x, DefaultScreen(x)));
  XStoreName(x, top, "MV 520TX");
  XSizeHints *hints = XAllocSizeHints();
  hints->flags = PMinSize | PMaxSize | PAspect;
  hints->min_width = 700;
  hints->min_height = 364;
  hints->max_width = 2600;
  hints->max_height = 1351;
  hints->min_aspect.x = hints->max_aspect.x = 1800;
  hints->min_aspect.y = hints->max_aspect.y = 935;
  XSetWMNormalHints(x, top, hints);
  XFree(hints);
  XSetWMProtocols(x, top, &wmDelete, 1);
  XSelectInput(x, top, StructureNotifyMask);
  return top;
}

}  // namespace

int main(int argc, char **argv) {
  Options opt;
  if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) return usage(stdout);
  if (!parse(argc, argv, opt)) return usage(stderr);

  Display *x = XOpenDisplay(nullptr);
  if (!x) {
    std::fprintf(stderr, "mvpreview: no X display (is DISPLAY set?)\n");
    return 1;
  }
  const std::string path = pluginPath(opt);
  std::string error;
  auto lib = mvhost::Library::open(path, &error);
  if (!lib) {
    std::fprintf(stderr, "mvpreview: %s\n", error.c_str());
    return 1;
  }
  auto inst = std::make_unique<mvhost::Instance>(*lib);
  const clap_plugin_gui_t *gui = inst->ok() ? inst->gui() : nullptr;
  const clap_plugin_t *plugin = inst->plugin();
  if (!gui || !gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false) ||
      !gui->create(plugin, CLAP_WINDOW_API_X11, false)) {
    std::fprintf(stderr, "mvpreview: the plugin in %s offers no embeddable X11 editor\n", path.c_str());
    return 1;
  }
  uint32_t w = 0, h = 0;
  if (opt.width) {
    w = opt.width;
    gui->adjust_size(plugin, &w, &h);
    gui->set_size(plugin, w, h);
  }
  gui->get_size(plugin, &w, &h);

  const Atom wmDelete = XInternAtom(x, "WM_DELETE_WINDOW", False);
  const Window top = openWindow(x, w, h, wmDelete);
  clap_window_t win{};
  win.api = CLAP_WINDOW_API_X11;
  win.x11 = top;
  gui->set_parent(plugin, &win);
  gui->show(plugin);
  XMapWindow(x, top);
  XFlush(x);

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::unique_ptr<Audio> audio;
  if (opt.audio) {
    if (inst->activate(RATE, 1, BLOCK))
      audio = std::make_unique<Audio>(*inst);
    else
      std::fprintf(stderr, "mvpreview: activation failed; running without audio\n");
  }
  std::printf("mvpreview: %s, %ux%u%s; close the window or press Ctrl-C to quit\n", path.c_str(), w, h,
              audio ? ", processing a synthetic bass line" : "");
  std::fflush(stdout);

  mvhost::Host &host = inst->host();
  int flushesSeen = host.flushRequests;
  const auto start = Clock::now();
  auto nextTick = start;
  while (!g_quit.load()) {
    while (XPending(x) > 0) {
      XEvent ev;
      XNextEvent(x, &ev);
      if (ev.type == ClientMessage && Atom(ev.xclient.data.l[0]) == wmDelete) g_quit.store(true);
      if (ev.type == DestroyNotify && ev.xdestroywindow.window == top) g_quit.store(true);
      if (ev.type == ConfigureNotify && ev.xconfigure.window == top) {
        // The user resized the window: let the editor pick the nearest size it takes.
        uint32_t nw = uint32_t(ev.xconfigure.width), nh = uint32_t(ev.xconfigure.height);
        gui->adjust_size(plugin, &nw, &nh);
        if (nw != w || nh != h) {
          w = nw, h = nh;
          gui->set_size(plugin, w, h);
          if (int(w) != ev.xconfigure.width || int(h) != ev.xconfigure.height) XResizeWindow(x, top, w, h);
        }
      }
    }
    const auto now = Clock::now();
    if (now >= nextTick) {
      host.fireTimers();
      nextTick += TICK;
      if (nextTick < now) nextTick = now + TICK;  // fell behind: no burst of ticks
    }
    host.pumpMainThread();
    if (audio) {
      report(*inst, audio->take());
    } else if (host.flushRequests != flushesSeen) {
      // Not processing: the host flushes on the main thread when asked to.
      flushesSeen = host.flushRequests;
      mvhost::OutputEvents out;
      inst->flush(nullptr, &out);
      report(*inst, out.events);
    }
    if (opt.seconds > 0 && now - start >= std::chrono::duration<double>(opt.seconds)) break;
    XFlush(x);
    pollfd fd{ConnectionNumber(x), POLLIN, 0};
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now()).count();
    poll(&fd, 1, int(std::max<long long>(0, std::min<long long>(wait, 33))));
  }

  gui->hide(plugin);
  gui->destroy(plugin);
  audio.reset();  // stops processing before deactivation
  inst.reset();
  lib.reset();
  XDestroyWindow(x, top);
  XCloseDisplay(x);
  return 0;
}
