#include "xguard.h"

#include <X11/Xlib.h>

#include <vector>

namespace qvx {

Reg &reg() {
    static Reg r;
    return r;
}

void regAdd(Display *d) {
    std::lock_guard<std::mutex> lock(reg().m);
    reg().displays.insert(d);
}

void regRemove(Display *d) {
    std::lock_guard<std::mutex> lock(reg().m);
    reg().displays.erase(d);
}

bool regHas(Display *d) {
    std::lock_guard<std::mutex> lock(reg().m);
    return reg().displays.count(d) != 0;
}

int &depth() {
    thread_local int n = 0;
    return n;
}

Handler &prevH() {
    thread_local Handler h = nullptr;
    return h;
}

int onError(Display *d, XErrorEvent *e) {
    if (regHas(d)) return 0; // the editor's own connection: swallowed
    Handler prev = prevH();
    if (prev && prev != &onError) return prev(d, e);
    return 0;
}

Guard::Guard() {
    if (depth()++ == 0) {
        Handler old = XSetErrorHandler(&onError);
        prevH() = old == &onError ? nullptr : old;
    }
}

Guard::~Guard() {
    if (--depth() != 0) return;
    // Copy the set first: no X call is made while the registry mutex is held.
    std::vector<Display *> conns;
    {
        std::lock_guard<std::mutex> lock(reg().m);
        conns.assign(reg().displays.begin(), reg().displays.end());
    }
    for (Display *d : conns) XSync(d, False);
    Handler replaced = XSetErrorHandler(prevH());
    // Someone installed another handler meanwhile: leave that one in place.
    if (replaced != &onError) XSetErrorHandler(replaced);
    prevH() = nullptr;
}

} // namespace qvx
