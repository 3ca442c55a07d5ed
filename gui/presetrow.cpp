// The preset row: drawing, pointer and keyboard.
#include "presetrow.h"

#include "gui.h"
#include "input.h"
#include "layout.h"
#include "widgets.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>

namespace mvgui {

using namespace presetrow;
using qvw::Align;
using qvw::Rgb;
using qvw::setColour;

namespace {

// HOVER marks the row button under the pointer, the name box while typing and the hovered list
// item; LIT marks the typed text, the loaded preset in the list and the playing compare slot; USER
// colours user presets in the list.
constexpr Rgb BOX = qvw::WELL;
constexpr Rgb BORDER{58, 62, 70};
constexpr Rgb TEXT = qvw::TEXT_BRIGHT;
constexpr Rgb DIM = qvw::TEXT_DIM;
constexpr Rgb LIT = qvw::LIT_AMBER;
constexpr Rgb HOVER{42, 46, 54};
constexpr Rgb USER{150, 200, 255};

// Longest typed name, in bytes (the plugin shortens longer ones the same way).
constexpr size_t TYPED_MAX = 64;

// Window pixels to strip units through the scale width / STRIP_W: at a width of 1800 the scale is
// 1.5, so x = 300 px gives 200 strip units.
double stripX(const Gui &g, double x) { return x / (g.width / STRIP_W); }

bool inside(double x, double y, double x0, double x1, double y0, double y1) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

void box(cairo_t *cr, double x0, double x1, double y0, double y1, Rgb fill) {
    setColour(cr, fill);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cr);
    setColour(cr, BORDER);
    cairo_set_line_width(cr, 1);
    // The border is inset by half a unit so that the one-unit line lies wholly inside the filled
    // box.
    cairo_rectangle(cr, x0 + 0.5, y0 + 0.5, x1 - x0 - 1, y1 - y0 - 1);
    cairo_stroke(cr);
}

// Text clipped to a box.
void textIn(cairo_t *cr, const std::string &s, double x0, double x1, double y, Align align) {
    cairo_save(cr);
    // Only x is limited; the height of 1e4 leaves y free, so the clip cuts text at the box's sides
    // only.
    cairo_rectangle(cr, x0, 0, x1 - x0, 1e4);
    cairo_clip(cr);
    qvw::text(cr, s.c_str(), align == Align::Left ? x0 : (x0 + x1) / 2, y, align);
    cairo_restore(cr);
}

// The row button at a strip point: 1 prev, 2 name, 3 next, 4 save, 5 A/B, or 0.
int buttonAt(double sx, double sy) {
    // The result follows PresetRow::button's numbering (b + 1), and the gaps between buttons, such
    // as 212..216, give 0.
    if (sy < TOP || sy > BOTTOM) return 0;
    const double X[5][2] = {{PREV_X0, PREV_X1}, {NAME_X0, NAME_X1}, {NEXT_X0, NEXT_X1}, {SAVE_X0, SAVE_X1}, {AB_X0, AB_X1}};
    for (int b = 0; b < 5; ++b)
        if (sx >= X[b][0] && sx <= X[b][1]) return b + 1;
    return 0;
}

Rgb fillOf(const PresetRow &r, int button) { return r.button == button ? HOVER : BOX; }

int visibleRows(const PresetRow &r) { return std::min<int>(LIST_ROWS, int(r.items.size())); }

// The list item at a strip point, or -1.
int itemAt(const PresetRow &r, double sx, double sy) {
    if (!r.open || sx < NAME_X0 || sx > NAME_X1 || sy < LIST_TOP) return -1;
    // Truncation picks the row: sy = 50 gives (50 - 29) / 18 = 1.17, so row 1; adding scroll turns
    // it into an index into items.
    const int row = int((sy - LIST_TOP) / ITEM_H);
    if (row >= visibleRows(r)) return -1;
    return r.scroll + row;
}

void openList(PresetRow &r) {
    // The list is fetched again on every opening; in bindPresetRow the same call refreshes the
    // entries that pick indexes, so item i and the entry it loads stay in step.
    r.items = r.list ? r.list() : std::vector<PresetItem>{};
    r.scroll = 0;
    r.hover = -1;
    // Start with the current preset in view.
    const std::string now = r.name ? r.name() : "";
    for (size_t i = 0; i < r.items.size(); ++i)
        if (!now.empty() && r.items[i].name == now) {
            // This centres the loaded preset. With 40 items and the preset at index 30: 30 - 11 =
            // 19, clamped to 0..18, so scroll 18 shows items 18..39. An empty name leaves scroll
            // at 0.
            r.scroll = std::clamp(int(i) - LIST_ROWS / 2, 0, std::max(0, int(r.items.size()) - LIST_ROWS));
            break;
        }
    r.open = true;
}

void startTyping(Gui &g) {
    PresetRow &r = g.presets;
    r.typing = true;
    // Typing starts from the current name, so a small edit of it saves a variant.
    r.typed = r.name ? r.name() : "";
    r.note.clear();
    // The editor is a child of the host's window: ask for the keyboard explicitly.
    if (g.display && g.window) XSetInputFocus(g.display, g.window, RevertToParent, CurrentTime);
}

// Leaves typing and gives the keyboard back to the host's window.
void stopTyping(Gui &g) {
    g.presets.typing = false;
    g.presets.typed.clear();
    // Focus goes to the host's window (parent), the reverse of startTyping.
    if (g.display && g.parent) XSetInputFocus(g.display, g.parent, RevertToParent, CurrentTime);
}

void finishTyping(Gui &g) {
    PresetRow &r = g.presets;
    // An empty name never reaches save and gives "not saved"; stopTyping clears typed only after
    // save has used it.
    const bool ok = r.save && !r.typed.empty() && r.save(r.typed);
    r.note = ok ? "saved" : "not saved";
    stopTyping(g);
}

void dropLastCharacter(std::string &s) {
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    if (!s.empty()) s.pop_back();
}

// Appends Latin-1 text (what XLookupString gives without an input method) as UTF-8.
void appendLatin1(std::string &s, const char *text, int n) {
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Control characters and DEL are skipped, so keys such as Tab add nothing.
        if (c < 0x20 || c == 0x7f) continue;
        std::string add;
        if (c < 0x80) {
            add = char(c);
        } else {
            // Two-byte UTF-8 for 0x80..0xFF: 0xE9 becomes 0xC3 0xA9.
            add += char(0xC0 | (c >> 6));
            add += char(0x80 | (c & 0x3F));
        }
        // The limit is checked per character, so a character is never split; a two-byte one that
        // would pass 64 bytes is left out, while a later one-byte one can still fit.
        if (s.size() + add.size() <= TYPED_MAX) s += add;
    }
}

} // namespace

void drawPresetRow(const Gui &g, cairo_t *cr) {
    const PresetRow &r = g.presets;
    const double mid = (TOP + BOTTOM) / 2;
    qvw::font(cr, 12, true);

    box(cr, PREV_X0, PREV_X1, TOP, BOTTOM, fillOf(r, 1));
    box(cr, NEXT_X0, NEXT_X1, TOP, BOTTOM, fillOf(r, 3));
    setColour(cr, TEXT);
    // dir -1 puts the tip at cx - 4 for a left-pointing arrow on PREV; dir +1 points right on
    // NEXT.
    for (int dir : {-1, 1}) {
        const double cx = dir < 0 ? (PREV_X0 + PREV_X1) / 2 : (NEXT_X0 + NEXT_X1) / 2;
        cairo_new_path(cr);
        cairo_move_to(cr, cx + 4 * dir, mid);
        cairo_line_to(cr, cx - 4 * dir, mid - 5);
        cairo_line_to(cr, cx - 4 * dir, mid + 5);
        cairo_close_path(cr);
        cairo_fill(cr);
    }

    box(cr, NAME_X0, NAME_X1, TOP, BOTTOM, r.typing ? HOVER : fillOf(r, 2));
    std::string shown;
    if (r.typing) {
        shown = r.typed + "|";
        setColour(cr, LIT);
    } else {
        const std::string name = r.name ? r.name() : "";
        // The edit mark is shown only next to a name; "(no preset)" never gets one.
        const bool edited = !name.empty() && r.edited && r.edited();
        shown = name.empty() ? "(no preset)" : name + (edited ? " *" : "");
        setColour(cr, name.empty() ? DIM : TEXT);
    }
    qvw::font(cr, 12);
    // The right edge stops 18 units short of the box so that the name never runs over the list
    // opener.
    textIn(cr, shown, NAME_X0 + 8, NAME_X1 - 18, mid + 4.5, Align::Left);
    // The list opener.
    setColour(cr, DIM);
    cairo_new_path(cr);
    cairo_move_to(cr, NAME_X1 - 14, mid - 2);
    cairo_line_to(cr, NAME_X1 - 6, mid - 2);
    cairo_line_to(cr, NAME_X1 - 10, mid + 3);
    cairo_close_path(cr);
    cairo_fill(cr);

    box(cr, SAVE_X0, SAVE_X1, TOP, BOTTOM, fillOf(r, 4));
    setColour(cr, r.typing ? LIT : TEXT);
    qvw::font(cr, 11, true);
    qvw::text(cr, "SAVE", (SAVE_X0 + SAVE_X1) / 2, mid + 4, Align::Centre);

    box(cr, AB_X0, AB_X1, TOP, BOTTOM, fillOf(r, 5));
    // With no slot bound, A stays lit.
    const int slot = r.slot ? r.slot() : 0;
    const double third = (AB_X1 - AB_X0) / 3;
    setColour(cr, slot == 0 ? LIT : DIM);
    qvw::text(cr, "A", AB_X0 + third, mid + 4, Align::Centre);
    setColour(cr, DIM);
    qvw::text(cr, "/", AB_X0 + 1.5 * third, mid + 4, Align::Centre);
    setColour(cr, slot == 1 ? LIT : DIM);
    qvw::text(cr, "B", AB_X0 + 2 * third, mid + 4, Align::Centre);

    // While typing, the key help takes the note's place.
    const char *note = r.typing ? "type a name \u00b7 Enter saves \u00b7 Esc cancels" : r.note.c_str();
    if (*note) {
        setColour(cr, DIM);
        qvw::font(cr, 11);
        qvw::text(cr, note, NOTE_X, mid + 4, Align::Left);
    }
}

void drawPresetList(const Gui &g, cairo_t *cr) {
    const PresetRow &r = g.presets;
    if (!r.open) return;
    const int rows = visibleRows(r);
    // The box is at least one row high so that an empty list still has room for "(no presets)";
    // the extra 2 units leave space for the border.
    const double bottom = LIST_TOP + std::max(rows, 1) * ITEM_H;
    box(cr, NAME_X0, NAME_X1, LIST_TOP, bottom + 2, BOX);
    qvw::font(cr, 12);
    if (rows == 0) {
        setColour(cr, DIM);
        qvw::text(cr, "(no presets)", NAME_X0 + 8, LIST_TOP + 13, Align::Left);
        return;
    }
    const std::string now = r.name ? r.name() : "";
    for (int row = 0; row < rows; ++row) {
        const int i = r.scroll + row;
        const PresetItem &item = r.items[size_t(i)];
        const double y = LIST_TOP + 1 + row * ITEM_H;
        if (i == r.hover) {
            setColour(cr, HOVER);
            cairo_rectangle(cr, NAME_X0 + 1, y, NAME_X1 - NAME_X0 - 2, ITEM_H);
            cairo_fill(cr);
        }
        // A thin rule where the user's presets begin.
        if (item.user && (i == 0 || !r.items[size_t(i - 1)].user)) {
            setColour(cr, BORDER);
            cairo_rectangle(cr, NAME_X0 + 4, y, NAME_X1 - NAME_X0 - 8, 1);
            cairo_fill(cr);
        }
        setColour(cr, item.name == now ? LIT : item.user ? USER : TEXT);
        textIn(cr, item.name, NAME_X0 + 8, NAME_X1 - 40, y + 13, Align::Left);
        if (item.user) {
            setColour(cr, DIM);
            qvw::font(cr, 10);
            qvw::text(cr, "user", NAME_X1 - 8, y + 13, Align::Right);
            qvw::font(cr, 12);
        }
    }
    // For example, scroll 18, 22 rows and 40 items give "19-40 of 40".
    if (int(r.items.size()) > rows) { // more than fit: a scroll hint
        setColour(cr, DIM);
        char more[48];
        std::snprintf(more, sizeof more, "%d-%d of %zu", r.scroll + 1, r.scroll + rows, r.items.size());
        qvw::font(cr, 10);
        qvw::text(cr, more, NAME_X1 + 6, bottom - 4, Align::Left);
    }
}

bool presetPress(Gui &g, double x, double y) {
    PresetRow &r = g.presets;
    const double sx = stripX(g, x), sy = stripY(g.width, y);
    // With the list open, every press is used: it closes the list, and only a press on an item
    // loads it, leaving the note empty or "cannot be read".
    if (r.open) {
        const int i = itemAt(r, sx, sy);
        r.open = false;
        r.hover = -1;
        if (i >= 0 && r.pick) r.note = r.pick(i) ? "" : "cannot be read";
        return true; // a press anywhere closes the list
    }
    if (r.typing) {
        // While typing, SAVE saves the name. A press on the name box only cancels. Any other press
        // cancels and then goes on to the checks below.
        if (inside(sx, sy, SAVE_X0, SAVE_X1, TOP, BOTTOM)) {
            finishTyping(g);
            return true;
        }
        stopTyping(g);
        if (inside(sx, sy, NAME_X0, NAME_X1, TOP, BOTTOM)) return true;
        // Elsewhere the press also does what it does.
    }
    // Presses outside the row's band are not used here and go on to the editor's other controls.
    if (sy < TOP || sy > BOTTOM) return false;
    // Any press in the band clears the last note, even one that falls between buttons.
    r.note.clear();
    if (inside(sx, sy, PREV_X0, PREV_X1, TOP, BOTTOM)) {
        if (r.step) r.step(-1);
    } else if (inside(sx, sy, NEXT_X0, NEXT_X1, TOP, BOTTOM)) {
        if (r.step) r.step(+1);
    } else if (inside(sx, sy, NAME_X0, NAME_X1, TOP, BOTTOM)) {
        openList(r);
    } else if (inside(sx, sy, SAVE_X0, SAVE_X1, TOP, BOTTOM)) {
        startTyping(g);
    } else if (inside(sx, sy, AB_X0, AB_X1, TOP, BOTTOM)) {
        if (r.compare) r.compare();
    } else {
        return false;
    }
    return true;
}

bool presetWheel(Gui &g, double x, double y, bool up) {
    PresetRow &r = g.presets;
    if (!r.open) return false;
    // The first shown item can go no lower than the one that fills the last row: 40 items give 18,
    // and a list shorter than 22 items gives 0.
    const int most = std::max(0, int(r.items.size()) - LIST_ROWS);
    r.scroll = std::clamp(r.scroll + (up ? -1 : 1), 0, most);
    // The items under the pointer moved, so the hover is found again.
    r.hover = itemAt(r, stripX(g, x), stripY(g.width, y));
    return true;
}

bool presetMotion(Gui &g, double x, double y) {
    PresetRow &r = g.presets;
    // With the list closed, only the hovered button is tracked; false when it is unchanged, so the
    // pointer's motion alone causes no redraw.
    if (!r.open) {
        const int button = buttonAt(stripX(g, x), stripY(g.width, y));
        if (button == r.button) return false;
        r.button = button;
        return true;
    }
    const int hover = itemAt(r, stripX(g, x), stripY(g.width, y));
    if (hover == r.hover) return false;
    r.hover = hover;
    return true;
}

bool presetKey(Gui &g, XEvent &ev) {
    PresetRow &r = g.presets;
    if (!r.typing || ev.type != KeyPress) return false;
    char text[32];
    KeySym key = NoSymbol;
    // With no input method, XLookupString returns Latin-1 bytes and their count, which
    // appendLatin1 turns into UTF-8.
    const int n = XLookupString(&ev.xkey, text, sizeof text, &key, nullptr);
    if (key == XK_Return || key == XK_KP_Enter) {
        finishTyping(g);
    } else if (key == XK_Escape) {
        stopTyping(g);
    } else if (key == XK_BackSpace) {
        dropLastCharacter(r.typed);
    } else {
        appendLatin1(r.typed, text, n);
    }
    // Every key press while typing is used, even one that adds nothing, so none of them reach
    // other handlers.
    return true;
}

bool presetLeave(Gui &g) {
    // This records whether a highlight was on screen before clearing it, so a redraw is asked for
    // only then.
    const bool shown = g.presets.button != 0 || g.presets.hover >= 0;
    g.presets.button = 0;
    g.presets.hover = -1;
    return shown;
}

std::string presetSignature(const Gui &g) {
    const PresetRow &r = g.presets;
    // Every value the row draws goes into the key, so a change in any of them changes it. A closed
    // list, scroll 0, hover -1, button 2, no typing and no note, with "Clean" edited on A, give
    // "Clean*|A|00,-1,2||".
    std::string s = r.name ? r.name() : "";
    s += r.edited && r.edited() ? "*|" : "|";
    s += r.slot && r.slot() ? "B|" : "A|";
    s += std::to_string(r.open) + std::to_string(r.scroll) + "," + std::to_string(r.hover) + "," +
         std::to_string(r.button) + "|";
    s += r.typing ? "T" + r.typed + "|" : "|";
    return s + r.note;
}

} // namespace mvgui
