// Presets: named settings in the state text's own "id=value" form, headed by a few
// "word: text" lines. The factory presets are compiled into the library; the user's own
// live as files, one preset each, in $XDG_DATA_HOME/mv520tx/presets.
//
//   preset: Warm Fingerstyle
//   description: Round lows, soft top; boost off.
//   tags: warm, fingerstyle
//   1=6
//   8=6.5
//   ...
//
// The head lines hold no "=" of their own, so the state loader (which skips lines
// without one) reads a preset file as a state text. A preset sets the tone; the player's
// side of the setting (instrument level, oversampling, input reference and its learned
// peak) is kept when one is loaded.
#pragma once

#include "params.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Extension of preset files, without the dot.
inline constexpr char PRESET_FILE_EXT[] = "mvpreset";
// Largest preset file read, in bytes (a preset is a few hundred).
inline constexpr size_t PRESET_MAX_BYTES = 16384;
// Longest preset name kept, in bytes.
inline constexpr size_t PRESET_NAME_MAX = 64;

struct Preset {
  std::string name;
  std::string description;
  std::vector<std::string> tags;
  std::vector<std::pair<int, double>> values;  // parameter id and value, in range, ids unique
};

// True for the parameters a preset sets; false for the player's side of the setting.
bool presetOwns(int id);

// Reads a preset text. False, with the reason in *why, for anything that is not one:
// a line that is neither "word: text" nor "id=number", a NUL byte, no parameter line.
// Head words other than preset, description and tags are skipped (later versions may add
// some); so are parameter ids this version does not know and values that are not finite.
// Without a preset line the name is fallbackName.
bool parsePreset(std::string_view text, Preset &out, std::string *why = nullptr, std::string_view fallbackName = "");
// A "word: text" line (word of letters, '-' and '_'); text without its outer blanks.
bool presetHeadLine(std::string_view line, std::string_view &word, std::string_view &text);
// The text of a preset: head lines, then one line per value in the state's number form.
std::string presetText(const Preset &p);
// A name as the user typed it, made fit for a preset: tabs and line ends become blanks,
// other control characters go, blanks are squeezed and trimmed, at most PRESET_NAME_MAX bytes (cut between characters). Empty
// when nothing is left.
std::string cleanPresetName(std::string_view typed);

// The presets compiled into the library, in their listed order; parsed once.
struct FactoryPreset {
  const char *key;  // stable load key (the file name without extension)
  Preset preset;
};
const std::vector<FactoryPreset> &factoryPresets();
// Index of a factory preset by its key, or -1.
int factoryIndex(std::string_view key);

// The user's preset folder, $XDG_DATA_HOME/mv520tx/presets (XDG_DATA_HOME only when it is
// an absolute path; else ~/.local/share); empty when there is no home folder.
std::string userPresetDir();

// Reads one preset file: only a regular file of at most PRESET_MAX_BYTES that parses.
// False with an errno value (0 when the content is at fault) and a reason otherwise.
bool readPresetFile(const std::string &path, Preset &out, int *osError, std::string *why);

struct UserPreset {
  std::string path;
  Preset preset;
};
// Every readable preset file in dir (name order, letter case ignored); damaged, foreign
// and unreadable files are skipped, as is a folder that cannot be read.
std::vector<UserPreset> scanUserPresets(const std::string &dir);

// Makes the folder and its parents when missing; true when it is a folder afterwards.
bool makePresetDir(const std::string &dir);

// File name stem for a preset name: safe on every file system and never a path (no
// slash, no leading dot, no control characters).
std::string presetFileStem(std::string_view name);

// Writes p as a new file in dir (created when missing), never replacing a file: when the
// name is taken, " 2", " 3", ... is added to file and preset name alike. The file appears
// whole or not at all. Its path, or empty with *osError set.
std::string saveUserPreset(const std::string &dir, Preset p, int *osError);
