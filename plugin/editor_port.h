// The plugin instance as its editor sees it: the one header of the plugin shell that the
// editor (gui/) includes. The shell implements it (editor_port.cpp); the editor holds one
// while it exists and reaches the instance through nothing else. Every call is made on
// the host's main thread.
#pragma once

#include <string>
#include <vector>

// Number of parameters; their ids, 0 .. N_PARAMS - 1, are the ids the host sees.
constexpr int N_PARAMS = 25;
// Number of drive meters: input, EQ, boost, 300 W and 100 W power amps.
constexpr int N_METERS = 5;

class EditorPort {
 public:
  virtual ~EditorPort() = default;

  // Parameters by id. value: the current value (0 for an unknown id). setValue: a value
  // the user set; the host hears a complete gesture around it, or only the value while a
  // gesture on the same id is open. gesture: opens (begin) or closes a drag on id.
  virtual double value(int id) const = 0;
  virtual void setValue(int id, double value) = 0;
  virtual void gesture(int id, bool begin) = 0;
  // Forgets the learned input peak of the automatic input reference.
  virtual void resetPeak() = 0;
  // The status line the timer last composed.
  virtual std::string status() const = 0;
  // The plot's curves in dB at frequencies in equal ratios from 20 Hz to 20 kHz: the
  // current setting (now), the reference setting (ref) and, with split outputs, the
  // 100 W amp's (hi; else emptied). Empty while the plot core is being built.
  virtual void curves(std::vector<double> &now, std::vector<double> &ref, std::vector<double> *hi) = 0;

  // Presets. The name of the preset playing (empty for none), whether its setting was
  // changed since it was loaded, and the compare slot playing (0 = A, 1 = B).
  virtual std::string presetName() const = 0;
  virtual bool presetEdited() const = 0;
  virtual int compareSlot() const = 0;
  // The preset list: factory presets in their order, then the user's.
  struct Preset {
    std::string name;
    bool user = false;
  };
  virtual std::vector<Preset> presetList() = 0;
  // Loads an item of the list presetList last returned; false when it cannot be read.
  virtual bool pickPreset(int index) = 0;
  // Loads the preset after (+1) or before (-1) the current one.
  virtual bool stepPreset(int dir) = 0;
  // Saves the playing setting as a new user preset; false when it cannot be written.
  virtual bool savePreset(const std::string &name) = 0;
  // Switches between the A and B settings.
  virtual void compareSwitch() = 0;
};
