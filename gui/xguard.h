// X11 glue of the editor: the registry of the editors' display connections and
// a scoped X error guard.
//
// Xlib's error handler is process-wide and its default ends the process. The
// host's windows can vanish under the editor at any time (a parent destroyed
// first), so every editor call runs inside a Guard: protocol errors on the
// editors' own connections are swallowed, errors on any other connection of
// the process go to the handler that was installed before.
#pragma once

#include <X11/Xlib.h>

#include <mutex>
#include <set>

namespace qvx {

// Display connections opened by editors, from their opening to their closing.
struct Reg {
    std::mutex m;
    std::set<Display *> displays;
};

// The process-wide registry (constructed on first use).
Reg &reg();
void regAdd(Display *d);
void regRemove(Display *d);
bool regHas(Display *d);

using Handler = int (*)(Display *, XErrorEvent *);

// Nesting depth of live guards on this thread.
int &depth();
// The handler installed before this thread's outermost guard (null when that
// was onError itself).
Handler &prevH();

// The guard's X error handler.
int onError(Display *d, XErrorEvent *e);

// Scoped: installs onError while the outermost guard of the thread lives, and
// before leaving syncs every registered connection so that errors caused
// inside the guard arrive while it is still installed.
class Guard {
  public:
    Guard();
    ~Guard();
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
};

} // namespace qvx
