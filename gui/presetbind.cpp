// The preset row's callables: what the editor's preset row asks of the instance.
#include "host.h"
#include "presetrow.h"

#include "plugin/preset_load.h"

#include <memory>

void bindPresetRow(mvgui::PresetRow &row, Plugin *P) {
    // The entries behind the items of the list the editor last fetched.
    auto entries = std::make_shared<std::vector<PresetEntry>>();
    row.name = [P] { return presetName(P); };
    row.edited = [P] { return presetEdited(P); };
    row.slot = [P] { return compareSlot(P); };
    row.list = [P, entries] {
        *entries = presetList();
        std::vector<mvgui::PresetItem> items;
        for (const PresetEntry &e : *entries) items.push_back({e.name, e.user});
        return items;
    };
    row.pick = [P, entries](int i) { return i >= 0 && size_t(i) < entries->size() && loadEntry(P, (*entries)[size_t(i)]); };
    row.step = [P](int dir) { return stepPreset(P, dir); };
    row.save = [P](const std::string &name) { return savePresetAs(P, name); };
    row.compare = [P] { compareSwitch(P); };
}
