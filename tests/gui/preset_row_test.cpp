// The preset row and the A/B compare under a real pointer and keyboard: presets load
// from the buttons and the list, a typed name becomes a user preset file, and each A/B
// switch reaches the host as ordinary gestures and values.
#include "desk.h"
#include "layout.h"
#include "presetrow.h"

#include "plugin/preset_load.h"
#include "plugin/presets.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace desk;
namespace row = mvgui::presetrow;

namespace {

class PresetRowDesk : public Desk {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mv-presetrow-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        Desk::SetUp();
    }
    void TearDown() override {
        Desk::TearDown();
        unsetenv("XDG_DATA_HOME");
        std::system(("rm -rf '" + home + "'").c_str());
    }
    // Window pixels of the middle of a row element and of a list item.
    void press(double x0, double x1) { click(sx((x0 + x1) / 2), sy((row::TOP + row::BOTTOM) / 2)); }
    void pressItem(int i) { click(sx(row::NAME_X0 + 40), sy(row::LIST_TOP + (i + 0.5) * row::ITEM_H)); }
    void type(const char *text) {
        for (const char *c = text; *c; ++c) {
            const KeySym sym = *c == ' '   ? XK_space
                               : *c == '/' ? XK_slash
                                           : XStringToKeysym(std::string(1, *c).c_str());
            key(sym);
        }
    }
    void key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(x, sym);
        ASSERT_NE(code, 0) << sym;
        XTestFakeKeyEvent(x, code, True, CurrentTime);
        XTestFakeKeyEvent(x, code, False, CurrentTime);
        XSync(x, False);
    }
    std::string name() const { return P->presetMem.current.name; }
    std::string home;
};

} // namespace

TEST_F(PresetRowDesk, ButtonsAndTheListLoadPresetsAndAChangeMarksTheName) {
    const auto &factory = factoryPresets();
    ASSERT_GE(factory.size(), 3u);
    press(row::NEXT_X0, row::NEXT_X1);
    tick();
    EXPECT_EQ(name(), factory[0].preset.name);
    press(row::NEXT_X0, row::NEXT_X1);
    tick();
    EXPECT_EQ(name(), factory[1].preset.name);
    press(row::PREV_X0, row::PREV_X1);
    tick();
    EXPECT_EQ(name(), factory[0].preset.name);
    press(row::PREV_X0, row::PREV_X1); // round to the end of the list
    tick();
    EXPECT_EQ(name(), factory.back().preset.name);
    EXPECT_FALSE(guiOf(P)->presets.open);

    press(row::NAME_X0, row::NAME_X1);
    tick();
    ASSERT_TRUE(guiOf(P)->presets.open);
    EXPECT_EQ(guiOf(P)->presets.items.size(), factory.size());
    resetPaints();
    pressItem(2 - guiOf(P)->presets.scroll);
    tick();
    EXPECT_FALSE(guiOf(P)->presets.open);
    EXPECT_EQ(name(), factory[2].preset.name);
    EXPECT_GE(paints(), 1); // the list went away
    for (auto [id, value] : factory[2].preset.values)
        if (presetOwns(id)) {
            EXPECT_EQ(P->params[id].load(), value) << id;
        }
    EXPECT_EQ(inst->host().rescans.back(), uint32_t(CLAP_PARAM_RESCAN_VALUES));
    EXPECT_EQ(inst->host().presetsLoaded.back().key, factory[2].key);

    // A wheel step on BASS changes the setting: the name is marked; stepping back clears it.
    const double bx = px(mvgui::MVKNOB[4].x), by = px(mvgui::MVKNOB[4].y);
    EXPECT_FALSE(presetEdited(P));
    click(bx, by, Button4);
    tick();
    EXPECT_TRUE(presetEdited(P));
    EXPECT_NE(guiOf(P)->lastSig.find(factory[2].preset.name + "*|"), std::string::npos);
    click(bx, by, Button5);
    tick();
    EXPECT_FALSE(presetEdited(P));
}

TEST_F(PresetRowDesk, SaveTakesATypedNameAndWritesAUserPreset) {
    click(sx(row::NAME_X0 + 5), px(118)); // anywhere first: nothing is typed without SAVE
    hostSets(8, 8.5);
    press(row::SAVE_X0, row::SAVE_X1);
    tick();
    ASSERT_TRUE(guiOf(P)->presets.typing);
    type("my tone");
    key(XK_BackSpace);
    type("e/x");
    key(XK_Return);
    tick();
    EXPECT_FALSE(guiOf(P)->presets.typing);
    EXPECT_EQ(name(), "my tone/x");
    struct stat st{};
    EXPECT_EQ(::stat((home + "/mv520tx/presets/my tone_x.mvpreset").c_str(), &st), 0);

    // Listed after the factory presets; Escape leaves a second naming without a file.
    press(row::NAME_X0, row::NAME_X1);
    tick();
    ASSERT_EQ(guiOf(P)->presets.items.size(), factoryPresets().size() + 1);
    EXPECT_TRUE(guiOf(P)->presets.items.back().user);
    click(sx(1000), sy(140)); // away: closes the list
    press(row::SAVE_X0, row::SAVE_X1);
    tick();
    type("other");
    key(XK_Escape);
    tick();
    EXPECT_FALSE(guiOf(P)->presets.typing);
    EXPECT_EQ(scanUserPresets(home + "/mv520tx/presets").size(), 1u);
}

TEST_F(PresetRowDesk, AButtonUnderThePointerLightsUpWithOneFrame) {
    const double y = sy((row::TOP + row::BOTTOM) / 2);
    moveTo(sx(row::SAVE_X0 + 10), y);
    tick();
    EXPECT_EQ(guiOf(P)->presets.button, 4);
    EXPECT_EQ(paints(), 1);
    moveTo(sx(row::SAVE_X1 - 10), y); // within the same button: no frame
    tick();
    EXPECT_EQ(paints(), 1);
    moveTo(sx((row::AB_X0 + row::AB_X1) / 2), y);
    tick();
    EXPECT_EQ(guiOf(P)->presets.button, 5);
    EXPECT_EQ(paints(), 2);
    moveTo(sx(row::AB_X1 + 100), y); // off the row
    tick();
    EXPECT_EQ(guiOf(P)->presets.button, 0);
    EXPECT_EQ(paints(), 3);
}

TEST_F(PresetRowDesk, CompareSwitchesAreGesturesAndValuesTheHostHears) {
    press(row::AB_X0, row::AB_X1); // A -> B, a copy of A: nothing changes
    tick();
    EXPECT_TRUE(flushed().empty());
    EXPECT_EQ(P->presetMem.slot, 1);
    const double bx = px(mvgui::MVKNOB[4].x), by = px(mvgui::MVKNOB[4].y);
    click(bx, by, Button4); // BASS 5 -> 5.2 on B
    tick();
    EXPECT_EQ(flushed(), bracket(8, 5.2));

    press(row::AB_X0, row::AB_X1);
    tick();
    EXPECT_EQ(flushed(), bracket(8, 5));
    EXPECT_EQ(P->presetMem.slot, 0);
    press(row::AB_X0, row::AB_X1);
    tick();
    EXPECT_EQ(flushed(), bracket(8, 5.2));
    EXPECT_EQ(P->presetMem.slot, 1);
}
