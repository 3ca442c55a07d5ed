/*
 * Converts presets between their text form and the Preset structure, and finds, reads and saves
 * them as files. parsePreset checks each line with valueLine and presetHeadLine, and presetText
 * writes the reverse. cleanPresetName turns a typed name into a stored one, and presetFileStem
 * turns that into a file name. Factory presets are parsed once from compiled-in texts, while user
 * presets are listed through readPresetFile and written by saveUserPreset via a hidden temporary
 * file that scanUserPresets skips.
 */
#include "presets.h"

#include "numtext.h"
#include "preset_data.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

namespace {

constexpr char HEAD_NAME[] = "preset";
constexpr char HEAD_DESCRIPTION[] = "description";
constexpr char HEAD_TAGS[] = "tags";

// Trailing carriage returns go too, so CRLF files parse like LF ones.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool isWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; }

}  // namespace

// The word is one or more letters, '-' or '_' before the first colon: "preset: A" matches, while
// "1=6", ":x" and "my tag: x" do not.
bool presetHeadLine(std::string_view line, std::string_view &word, std::string_view &text) {
  size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (size_t i = 0; i < colon; ++i)
    if (!isWordChar(line[i])) return false;
  word = line.substr(0, colon);
  text = trim(line.substr(colon + 1));
  return true;
}

namespace {

// "id=number": decimal digits, '=', one number in the C locale and nothing after it.
bool valueLine(std::string_view line, long &id, double &value) {
  // The id takes at most six digits. An '=' at position 0 or beyond 6 fails here, so parsePreset
  // tries the line as a head line instead.
  size_t eq = line.find('=');
  if (eq == 0 || eq == std::string_view::npos || eq > 6) return false;
  id = 0;
  for (size_t i = 0; i < eq; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    id = id * 10 + (line[i] - '0');
  }
  // The copy gives strtodC a NUL-terminated string, and requiring end to reach that terminator
  // rejects trailing text such as "6.5 dB".
  std::string number(trim(line.substr(eq + 1)));
  if (number.empty()) return false;
  char *end = nullptr;
  value = strtodC(number.c_str(), &end);
  return end && *end == 0;
}

// Empty pieces are dropped: "warm, , fingerstyle," gives two tags.
std::vector<std::string> splitTags(std::string_view text) {
  std::vector<std::string> tags;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view tag = trim(text.substr(0, comma));
    if (!tag.empty()) tags.emplace_back(tag);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return tags;
}

bool fail(std::string *why, const char *reason) {
  if (why) *why = reason;
  return false;
}

}  // namespace

bool presetOwns(int id) {
  return id >= 0 && id < N_PARAMS && id != P_INST_LEVEL && id != P_OVERSAMPLING && id != P_INPUT_REF &&
         id != P_OFFLINE_4X;
}

bool parsePreset(std::string_view text, Preset &out, std::string *why, std::string_view fallbackName) {
  if (text.find('\0') != std::string_view::npos) return fail(why, "not a text file");
  Preset p;
  bool named = false;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || line.front() == '#') continue;
    std::string_view word, rest;
    long id;
    double value;
    if (valueLine(line, id, value)) {
      // Unknown ids and non-finite values are skipped, not rejected. Kept values pass through
      // clampParam.
      if (id >= N_PARAMS || !std::isfinite(value)) continue;
      value = clampParam(int(id), value);
      auto same = [id](const auto &v) { return v.first == id; };
      // A linear search keeps ids unique: "8=1" then "8=2" leaves 8 holding 2.
      if (auto it = std::find_if(p.values.begin(), p.values.end(), same); it != p.values.end())
        it->second = value;  // a later line wins, as in a state
      else
        p.values.emplace_back(int(id), value);
    } else if (presetHeadLine(line, word, rest)) {
      if (word == HEAD_NAME) {
        p.name = cleanPresetName(rest);
        // The last preset line decides. If its name cleans to nothing, the fallback name applies.
        named = !p.name.empty();
      } else if (word == HEAD_DESCRIPTION) {
        p.description = rest;
      } else if (word == HEAD_TAGS) {
        // A repeated tags line replaces earlier tags instead of adding to them.
        p.tags = splitTags(rest);
      }
    } else {
      return fail(why, "a line is neither a heading nor a parameter value");
    }
  }
  if (p.values.empty()) return fail(why, "no parameter values");
  // fallbackName is cleaned the same way. If it too comes out empty, the text fails.
  if (!named) p.name = cleanPresetName(fallbackName);
  if (p.name.empty()) return fail(why, "no name");
  // out is assigned only after every check passes, so a failed parse leaves it unchanged.
  out = std::move(p);
  return true;
}

std::string presetText(const Preset &p) {
  std::string t;
  t += HEAD_NAME + std::string(": ") + p.name + "\n";
  if (!p.description.empty()) t += HEAD_DESCRIPTION + std::string(": ") + p.description + "\n";
  if (!p.tags.empty()) {
    t += HEAD_TAGS + std::string(":");
    for (size_t i = 0; i < p.tags.size(); ++i) t += (i ? ", " : " ") + p.tags[i];
    t += "\n";
  }
  for (auto [id, value] : p.values) {
    char line[64];
    // The %.17g text stays only if to_chars fails. Otherwise the shortest round-tripping form
    // replaces it, so 0.1 is written "0.1", not "0.10000000000000001".
    formatC(line, sizeof line, "%d=%.17g\n", id, value);
    // The shortest text that reads back the same value, as a person would write it.
    char shortest[32];
    // One byte is held back for the terminator written below.
    auto [end, ec] = std::to_chars(shortest, shortest + sizeof shortest - 1, value);
    if (ec == std::errc()) {
      *end = 0;
      formatC(line, sizeof line, "%d=%s\n", id, shortest);
    }
    t += line;
  }
  return t;
}

std::string cleanPresetName(std::string_view typed) {
  std::string s;
  for (unsigned char c : typed) {
    // A run of blanks becomes one space, and none is added at the start, so "  Warm\t\tTone \n"
    // becomes "Warm Tone" after the trailing trim.
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (!blank && (c < 0x20 || c == 0x7f)) continue;  // other control characters go
    if (blank) {
      if (!s.empty() && s.back() != ' ') s += ' ';
    } else {
      s += char(c);
    }
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // The cut steps back over UTF-8 continuation bytes to land before a lead byte: if byte 64
  // continues a character begun at byte 63, 63 bytes remain.
  if (s.size() > PRESET_NAME_MAX) {
    size_t cut = PRESET_NAME_MAX;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    s.resize(cut);
    while (!s.empty() && s.back() == ' ') s.pop_back();
  }
  return s;
}

const std::vector<FactoryPreset> &factoryPresets() {
  // Entries failing to parse are absent, so indices count this list, not FACTORY_PRESET_TEXTS.
  static const std::vector<FactoryPreset> list = [] {
    std::vector<FactoryPreset> l;
    for (size_t i = 0; i < FACTORY_PRESET_COUNT; ++i) {
      Preset p;
      // The build checks every text (a test loads each one); a broken one is left out.
      if (parsePreset(FACTORY_PRESET_TEXTS[i].text, p)) l.push_back({FACTORY_PRESET_TEXTS[i].key, std::move(p)});
    }
    return l;
  }();
  return list;
}

int factoryIndex(std::string_view key) {
  const auto &list = factoryPresets();
  for (size_t i = 0; i < list.size(); ++i)
    if (key == list[i].key) return int(i);
  return -1;
}

std::string userPresetDir() {
  std::string base;
  // XDG_DATA_HOME counts only when absolute. Otherwise HOME, then the password entry of the real
  // user id, gives the base. A relative or missing home yields an empty path, which saveUserPreset
  // turns into ENOENT.
  if (const char *x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
    base = x;
  } else {
    std::string home;
    if (const char *h = std::getenv("HOME")) home = h;
    if (home.empty() || home[0] != '/') {
      // The password database, re-entrantly: discovery may run on any thread.
      passwd pw{}, *found = nullptr;
      char buf[4096];
      home = getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_dir ? pw.pw_dir : "";
    }
    if (home.empty() || home[0] != '/') return {};
    base = home + "/.local/share";
  }
  return base + "/mv520tx/presets";
}

bool readPresetFile(const std::string &path, Preset &out, int *osError, std::string *why) {
  auto failWith = [&](int err, const char *reason) {
    if (osError) *osError = err;
    if (why) *why = reason;
    return false;
  };
  // Non-blocking, so that a FIFO given as a preset never stalls the caller.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failWith(errno, std::strerror(errno));
  struct stat st{};
  // fstat on the open descriptor checks the very file that is read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failWith(0, "not a regular file");
  }
  if (st.st_size > off_t(PRESET_MAX_BYTES)) {
    ::close(fd);
    return failWith(EFBIG, "too large for a preset");
  }
  // The extra byte lets the loop notice growth: a full buffer grows by 256 bytes and reading
  // continues, up to PRESET_MAX_BYTES.
  std::string text(size_t(st.st_size) + 1, '\0');
  size_t got = 0;
  for (;;) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return failWith(err, std::strerror(err));
    }
    if (n == 0) break;
    got += size_t(n);
    if (got > PRESET_MAX_BYTES) {  // the file grew while being read
      ::close(fd);
      return failWith(EFBIG, "too large for a preset");
    }
    if (got == text.size()) text.resize(text.size() + 256);
  }
  ::close(fd);
  text.resize(got);
  // The file name without its last extension is the fallback name: "/p/Warm.mvpreset" gives
  // "Warm". A name like ".x", whose only dot is first, stays whole.
  std::string stem = path.substr(path.find_last_of('/') + 1);
  if (size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  std::string reason;
  if (!parsePreset(text, out, &reason, stem)) {
    // An osError of 0 marks a content fault, as distinct from a system error.
    if (osError) *osError = 0;
    if (why) *why = "not a preset: " + reason;
    return false;
  }
  return true;
}

std::vector<UserPreset> scanUserPresets(const std::string &dir) {
  std::vector<UserPreset> found;
  if (dir.empty()) return found;
  DIR *d = opendir(dir.c_str());
  if (!d) return found;
  // Names must be longer than ".mvpreset" and end with it. Skipping leading dots also excludes
  // ".", ".." and saveUserPreset's temporary files.
  const std::string ext = std::string(".") + PRESET_FILE_EXT;
  while (const dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.' || name.size() <= ext.size() ||
        name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    UserPreset u;
    u.path = dir + "/" + name;
    if (readPresetFile(u.path, u.preset, nullptr, nullptr)) found.push_back(std::move(u));
  }
  closedir(d);
  auto lower = [](std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Names compare lowercased byte by byte, and the path breaks ties, so equal names keep a fixed
  // order.
  std::sort(found.begin(), found.end(), [&](const UserPreset &a, const UserPreset &b) {
    std::string la = lower(a.preset.name), lb = lower(b.preset.name);
    return la != lb ? la < lb : a.path < b.path;
  });
  return found;
}

std::string presetFileStem(std::string_view name) {
  std::string s;
  for (unsigned char c : cleanPresetName(name)) {
    // Characters some file systems or shells treat specially become '_'.
    bool risky = c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                 c == '>' || c == '|' || c == 0x7f;
    s += risky ? '_' : char(c);
  }
  while (!s.empty() && (s.front() == '.' || s.front() == ' ')) s.erase(s.begin());
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s.empty() ? "preset" : s;
}

bool makePresetDir(const std::string &dir) {
  // Each prefix ending before a '/', then the whole path, is created in turn: "/a/b" makes "/a"
  // then "/a/b". EEXIST is tolerated at each step, so the final stat must confirm a directory.
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st{};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// EINTR retries. A zero-byte write counts as failure, so the loop cannot spin.
bool writeWhole(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

std::string saveUserPreset(const std::string &dir, Preset p, int *osError) {
  auto failWith = [&](int err) {
    if (osError) *osError = err;
    return std::string();
  };
  p.name = cleanPresetName(p.name);
  if (p.name.empty()) p.name = "Preset";
  if (dir.empty()) return failWith(ENOENT);
  // ENOTDIR stands in when makePresetDir fails with errno zero.
  if (!makePresetDir(dir)) return failWith(errno ? errno : ENOTDIR);

  // Written to a hidden temporary file first, then linked under its name: link never
  // replaces an existing file, and a reader never sees half a preset.
  std::string tmp = dir + "/.new-preset-XXXXXX";
  // mkstemp fills in the XXXXXX in tmp's own buffer, so tmp then names the created file.
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return failWith(errno);
  ::fchmod(fd, 0644);  // readable like any other file the user saves
  const std::string base = p.name;
  // Up to 999 names are tried. The temporary file is rewritten for each because the preset name in
  // the text changes with the suffix.
  for (int n = 1; n < 1000; ++n) {
    // The base is cut to 60 bytes so that " 999" still fits PRESET_NAME_MAX; "Warm" becomes "Warm
    // 2".
    if (n > 1) p.name = cleanPresetName(base.substr(0, PRESET_NAME_MAX - 4) + " " + std::to_string(n));
    std::string path = dir + "/" + presetFileStem(p.name) + "." + PRESET_FILE_EXT;
    // The first name is always tried, and later ones only if free. link's EEXIST still catches a
    // file created in between.
    if (n == 1 || ::access(path.c_str(), F_OK) != 0) {
      if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 || !writeWhole(fd, presetText(p)) ||
          ::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return failWith(err);
      }
      // link never overwrites. On success, unlinking the temporary name leaves the file under its
      // new name alone.
      if (::link(tmp.c_str(), path.c_str()) == 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return path;
      }
      // EEXIST moves on to the next suffix; any other error ends the call.
      if (errno != EEXIST) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return failWith(err);
      }
    }
  }
  ::close(fd);
  ::unlink(tmp.c_str());
  return failWith(EEXIST);
}
