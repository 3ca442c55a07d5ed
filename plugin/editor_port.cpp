// The instance behind the editor's EditorPort.
#include "editor_ext.h"
#include "editor_port.h"

#include "events.h"
#include "instance.h"
#include "plot.h"
#include "preset_load.h"

namespace {

// InstancePort forwards every EditorPort call to the instance's free functions with its Plugin
// pointer; its only state of its own is the preset entries.
class InstancePort final : public EditorPort {
 public:
  explicit InstancePort(Plugin *P) : P(P) {}

  double value(int id) const override { return guiValue(P, id); }
  void setValue(int id, double value) override { guiSetValue(P, id, value); }
  void gesture(int id, bool begin) override {
    if (begin)
      guiBeginGesture(P, id);
    else
      guiEndGesture(P, id);
  }
  void resetPeak() override { guiResetPeak(P); }
  // The editor asks while the timer or a clap.gui call holds guiMutex, which guards
  // statusText.
  std::string status() const override { return P->statusText; }
  void curves(std::vector<double> &now, std::vector<double> &ref, std::vector<double> *hi) override {
    ::curves(P, now, ref, hi);
  }

  std::string presetName() const override { return ::presetName(P); }
  bool presetEdited() const override { return ::presetEdited(P); }
  int compareSlot() const override { return ::compareSlot(P); }
  // Each call replaces entries with a fresh list, so the indices the editor later passes to
  // pickPreset refer to the list it fetched last; the editor sees only names and user flags.
  std::vector<Preset> presetList() override {
    entries = ::presetList();
    std::vector<Preset> items;
    for (const PresetEntry &e : entries) items.push_back({e.name, e.user});
    return items;
  }
  // A negative index, one past the end, or any index before a first presetList call (entries
  // empty) returns false without loading.
  bool pickPreset(int index) override {
    return index >= 0 && size_t(index) < entries.size() && loadEntry(P, entries[size_t(index)]);
  }
  bool stepPreset(int dir) override { return ::stepPreset(P, dir); }
  bool savePreset(const std::string &name) override { return savePresetAs(P, name); }
  void compareSwitch() override { ::compareSwitch(P); }

 private:
  Plugin *P;
  std::vector<PresetEntry> entries;  // the entries behind the list the editor last fetched
};

}  // namespace

// P is kept as a raw pointer, so the instance has to outlive the returned port.
std::unique_ptr<EditorPort> newEditorPort(Plugin *P) { return std::make_unique<InstancePort>(P); }
