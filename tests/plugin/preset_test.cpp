// Presets through the project's host: the discovery factory and its provider, loading by
// location and key through "clap.preset-load/2", user preset files (save, list, load,
// damaged files, unreadable folders), the A/B compare, and the state lines.
#include "plugin/entry.h"
#include "plugin/instance.h"
#include "plugin/preset_load.h"
#include "plugin/presets.h"
#include "tools/host/mvhost.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One in-process library for the whole file, built on first use from the plugin's own entry point
// and kept for every test.
const mvhost::Library &lib() {
  static auto l = mvhost::Library::fromEntry(&clap_entry, "in-process");
  return *l;
}

// Found presets must name this id with a "clap:" prefix, and the discovery factory must not open
// it as a provider id.
constexpr const char *PLUGIN_ID = "com.quorvane.mv-520tx";

// A private $XDG_DATA_HOME for each test, removed afterwards.
class Presets : public ::testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in place, so tmpl holds the created folder's name. XDG_DATA_HOME
  // is set before any instance exists, which makes dir the user preset folder.
  void SetUp() override {
    char tmpl[] = "/tmp/mv-presets-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home = tmpl;
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    dir = home + "/mv520tx/presets";
  }
  // The chmod comes first because one test removes every permission from the preset folder, and rm
  // -rf could not then list it.
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    std::system(("chmod -R u+rwx '" + home + "' && rm -rf '" + home + "'").c_str());
  }
  // Creates the preset folder first, since nothing else may have made it yet.
  void write(const std::string &name, const std::string &text) {
    makePresetDir(dir);
    std::ofstream(dir + "/" + name) << text;
  }
  // A snapshot of every parameter by id, 0 to N_PARAMS-1, so whole states can be compared.
  std::vector<double> values(const mvhost::Instance &inst) {
    std::vector<double> v;
    for (int id = 0; id < N_PARAMS; ++id) v.push_back(*inst.paramValue(id));
    return v;
  }

  std::string home, dir;
};

// ---- discovery -----------------------------------------------------------------------

TEST_F(Presets, ProviderDeclaresTheFileTypeTheFactoryAndTheUserFolder) {
  // The factory must behave the same under the final and the draft-2 discovery ids.
  for (const char *id : {"clap.preset-discovery-factory/2", "clap.preset-discovery-factory/draft-2"}) {
    SCOPED_TRACE(id);
    mvhost::PresetIndexer ix(lib(), id);
    ASSERT_NE(ix.factory(), nullptr);
    EXPECT_EQ(ix.factory()->count(ix.factory()), 1u);
    // Index 1 is past the single descriptor, so it gives null.
    EXPECT_EQ(ix.factory()->get_descriptor(ix.factory(), 1), nullptr);
    const auto *d = ix.factory()->get_descriptor(ix.factory(), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, "com.quorvane.mv-520tx.presets");
    EXPECT_TRUE(d->name && *d->name);
    EXPECT_EQ(d->clap_version.major, 1u);
    // A provider cannot be created without an indexer.
    EXPECT_EQ(ix.factory()->create(ix.factory(), nullptr, d->id), nullptr);  // no indexer
    ASSERT_TRUE(ix.open());
    EXPECT_EQ(ix.callsBeforeInit, 0);

    ASSERT_EQ(ix.filetypes.size(), 1u);
    EXPECT_EQ(ix.filetypes[0].extension, "mvpreset");
    // Two locations: the built-in factory content with no path, and the user folder as a file
    // location holding user content.
    ASSERT_EQ(ix.locations.size(), 2u);
    EXPECT_EQ(ix.locations[0].kind, uint32_t(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN));
    EXPECT_FALSE(ix.locations[0].hasLocation);
    EXPECT_EQ(ix.locations[0].flags, uint32_t(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));
    EXPECT_EQ(ix.locations[1].kind, uint32_t(CLAP_PRESET_DISCOVERY_LOCATION_FILE));
    EXPECT_EQ(ix.locations[1].location, dir);  // made so the host can watch it
    EXPECT_EQ(ix.locations[1].flags, uint32_t(CLAP_PRESET_DISCOVERY_IS_USER_CONTENT));
    // The user folder must exist on disk once the provider is opened, though this test wrote
    // nothing to it.
    struct stat st{};
    EXPECT_TRUE(::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  }
  mvhost::PresetIndexer other(lib());
  // Opening by the plugin id fails; only the provider id opens a provider.
  EXPECT_FALSE(other.open("com.quorvane.mv-520tx"));  // the plugin id is not a provider id
}

TEST_F(Presets, CrawlReportsEveryPresetWithItsMetadataAndStopsWhenTold) {
  // Three files: a good preset with metadata, one holding a line that is not a preset line, and a
  // file with another extension that the crawl must pass over.
  write("Mine.mvpreset", "preset: Mine\ndescription: my own\ntags: a, b\n8=7\n");
  write("broken.mvpreset", "preset: Broken\nthis is not a preset line\n1=2\n");
  write("notes.txt", "1=2\n");
  mvhost::PresetIndexer ix(lib());
  ASSERT_TRUE(ix.open());
  std::vector<std::string> errors;
  std::vector<mvhost::FoundPreset> found = ix.crawl(&errors);
  EXPECT_EQ(ix.misuse, 0);
  const auto &factory = factoryPresets();
  // Factory presets come first in their own order, then the one good user file; the broken file
  // and the .txt file are not listed.
  ASSERT_EQ(found.size(), factory.size() + 1);
  for (size_t i = 0; i < factory.size(); ++i) {
    SCOPED_TRACE(factory[i].key);
    EXPECT_EQ(found[i].name, factory[i].preset.name);
    EXPECT_EQ(found[i].loadKey, factory[i].key);
    EXPECT_EQ(found[i].pluginIds, std::vector<std::string>{std::string("clap:") + PLUGIN_ID});
    EXPECT_FALSE(found[i].description.empty());
    EXPECT_EQ(found[i].features, factory[i].preset.tags);
    EXPECT_FALSE(found[i].features.empty());
  }
  const mvhost::FoundPreset &mine = found.back();
  EXPECT_EQ(mine.name, "Mine");
  // The host records a null load key as "(null)".
  EXPECT_EQ(mine.loadKey, "(null)");  // one preset per file: no key
  EXPECT_EQ(mine.location, dir + "/Mine.mvpreset");
  EXPECT_EQ(mine.description, "my own");
  EXPECT_EQ(mine.features, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(errors.size(), 1u);  // the broken file, reported and skipped
  EXPECT_EQ(errors[0].rfind("0: ", 0), 0u) << errors[0];

  // A receiver that stops after three presets hears nothing more, and that is no failure.
  ix.stopAfter = 3;
  std::vector<mvhost::FoundPreset> some;
  // With stopAfter at 3 the receiver declines after three presets; the metadata call must still
  // succeed, and misuse must stay 0.
  EXPECT_TRUE(ix.metadata(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, some));
  EXPECT_EQ(some.size(), 3u);
  EXPECT_EQ(ix.misuse, 0);
}

// ---- loading --------------------------------------------------------------------------

TEST_F(Presets, FactoryPresetsLoadByKeyKeepThePlayersSideAndAllDiffer) {
  mvhost::Instance inst(lib());
  ASSERT_TRUE(inst.ok());
  const auto *load = inst.presetLoad();
  ASSERT_NE(load, nullptr);
  // Instrument level and input reference get non-default values first, so every load can be
  // checked to keep them.
  inst.setParam(P_INST_LEVEL, 750);
  inst.setParam(P_INPUT_REF, 1);
  std::vector<std::vector<double>> seen;
  for (const FactoryPreset &f : factoryPresets()) {
    SCOPED_TRACE(f.key);
    inst.host().rescans.clear();
    ASSERT_TRUE(load->from_location(inst.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, f.key));
    std::vector<double> v = values(inst);
    // Only the ids a preset owns are compared; the others keep the player's settings.
    for (auto [id, value] : f.preset.values)
      if (presetOwns(id)) {
        EXPECT_EQ(v[size_t(id)], value) << id;
      }
    EXPECT_EQ(v[P_INST_LEVEL], 750);
    EXPECT_EQ(v[P_INPUT_REF], 1);
    // Each load asks the host for exactly one rescan, of values only.
    EXPECT_EQ(inst.host().rescans, std::vector<uint32_t>{CLAP_PARAM_RESCAN_VALUES});
    ASSERT_FALSE(inst.host().presetsLoaded.empty());
    const auto &r = inst.host().presetsLoaded.back();
    EXPECT_EQ(r.kind, uint32_t(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN));
    EXPECT_EQ(r.location, "(null)");
    EXPECT_EQ(r.key, f.key);
    // Every factory preset must give a state that differs from all the ones loaded before it.
    for (const auto &other : seen) EXPECT_NE(other, v);
    seen.push_back(v);
  }
  EXPECT_GE(seen.size(), 10u);
  EXPECT_TRUE(inst.host().presetErrors.empty());
}

TEST_F(Presets, TheHostHearsOfALoadUnderEitherIdAndNotWithoutOne) {
  struct Case {
    bool offer, compatOnly;
    size_t reports;
  } cases[] = {{true, false, 1}, {true, true, 1}, {false, false, 0}};
  for (const Case &c : cases) {
    mvhost::Instance inst(lib());
    inst.host().offerPresetLoad = c.offer;
    inst.host().presetLoadCompatOnly = c.compatOnly;
    EXPECT_TRUE(inst.presetLoad()->from_location(inst.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "growl"));
    EXPECT_EQ(inst.host().presetsLoaded.size(), c.reports);
    // An unknown key fails, and it is reported as an error under the same conditions as a load.
    EXPECT_FALSE(inst.presetLoad()->from_location(inst.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "x"));
    EXPECT_EQ(inst.host().presetErrors.size(), c.reports);
    EXPECT_EQ(*inst.paramValue(P_BOOST), 10);  // loaded either way
  }
}

TEST_F(Presets, FailedLoadsReportToTheHostAndChangeNothing) {
  // Four bad files: non-text bytes, a file 10 bytes over PRESET_MAX_BYTES, a folder with the
  // preset extension, and a named pipe.
  write("broken.mvpreset", "\x01\x02\x03 binary junk");
  write("big.mvpreset", std::string(PRESET_MAX_BYTES + 10, '#'));
  makePresetDir(dir + "/folder.mvpreset");
  ASSERT_EQ(mkfifo((dir + "/pipe.mvpreset").c_str(), 0644), 0);
  struct Case {
    uint32_t kind;
    std::string location;  // "" for null
    const char *key;
    int32_t osError;       // expected; -1: any nonzero
  } cases[] = {
      {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", "no-such-preset", 0},
      {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "", nullptr, 0},
      {CLAP_PRESET_DISCOVERY_LOCATION_FILE, "", nullptr, 0},
      {CLAP_PRESET_DISCOVERY_LOCATION_FILE, dir + "/missing.mvpreset", nullptr, ENOENT},
      {CLAP_PRESET_DISCOVERY_LOCATION_FILE, dir + "/broken.mvpreset", nullptr, 0},
      {CLAP_PRESET_DISCOVERY_LOCATION_FILE, dir + "/big.mvpreset", nullptr, EFBIG},
      {CLAP_PRESET_DISCOVERY_LOCATION_FILE, dir + "/folder.mvpreset", nullptr, 0},
      {CLAP_PRESET_DISCOVERY_LOCATION_FILE, dir + "/pipe.mvpreset", nullptr, 0},  // never waits for a writer
      {7, "", "growl", 0},
  };
  mvhost::Instance inst(lib());
  // A non-default bass makes any partial load visible against the snapshot.
  inst.setParam(P_BASS, 8.5);
  const std::vector<double> before = values(inst);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.location + " " + (c.key ? c.key : "(null)"));
    inst.host().presetErrors.clear();
    // An empty location string in a case stands for a null pointer.
    const char *location = c.location.empty() ? nullptr : c.location.c_str();
    EXPECT_FALSE(inst.presetLoad()->from_location(inst.plugin(), c.kind, location, c.key));
    ASSERT_EQ(inst.host().presetErrors.size(), 1u);
    const auto &e = inst.host().presetErrors[0];
    // Only the missing file and the oversized file carry an OS error (ENOENT and EFBIG); every
    // other failure reports 0.
    EXPECT_EQ(e.osError, c.osError);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.location, location ? location : "(null)");
    EXPECT_FALSE(e.message.empty());
    // Every failure must leave all parameters as they were.
    EXPECT_EQ(values(inst), before);
  }
  // No failure may be reported as a load.
  EXPECT_TRUE(inst.host().presetsLoaded.empty());
}

// ---- user presets ---------------------------------------------------------------------

TEST_F(Presets, UserPresetsRoundTripUnderSafeNames) {
  mvhost::Instance inst(lib());
  Plugin *P = toPlugin(inst.plugin());
  inst.setParam(P_BASS, 7.5);
  inst.setParam(P_TREBLE, 2);
  inst.setParam(P_INST_LEVEL, 900);  // the player's side: not part of a preset
  // LONG has 100 characters; a saved name is cut to the 64 of CUT.
  static const std::string LONG(100, 'x'), CUT(64, 'x'), CUT_FILE = CUT + ".mvpreset";
  struct Case {
    const char *typed, *name, *file;
  } cases[] = {
      {"My Tone", "My Tone", "My Tone.mvpreset"},
      {"My Tone", "My Tone 2", "My Tone 2.mvpreset"},  // never replaces a preset
      {"../../escape", "../../escape", "_.._escape.mvpreset"},
      {"  a\tb\nc  ", "a b c", "a b c.mvpreset"},
      {"...", "...", "preset.mvpreset"},
      {LONG.c_str(), CUT.c_str(), CUT_FILE.c_str()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    // Each save must succeed, name the current preset after the cleaned text, and leave it
    // unedited.
    ASSERT_TRUE(savePresetAs(P, c.typed));
    EXPECT_EQ(P->presetMem.current.name, c.name);
    EXPECT_FALSE(presetEdited(P));
    struct stat st{};
    // Path separators cannot leave the folder: "../../escape" is saved as "_.._escape.mvpreset"
    // inside dir, and a name made only of dots falls back to "preset".
    EXPECT_EQ(::stat((dir + "/" + c.file).c_str(), &st), 0);
  }
  // Whitespace alone trims to nothing, so the save is refused.
  EXPECT_FALSE(savePresetAs(P, " \t "));  // no name left

  // A damaged and a foreign file beside them are skipped, and nothing is lost.
  write("damaged.mvpreset", "preset: Half\n8=");
  write("foreign.mvpreset", "<xml>not ours</xml>\n");
  write(".hidden.mvpreset", "preset: Hidden\n1=1\n");
  // The damaged, foreign and hidden files are left out, so the list holds just the six saved
  // presets.
  std::vector<UserPreset> listed = scanUserPresets(dir);
  ASSERT_EQ(listed.size(), std::size(cases));
  for (const UserPreset &u : listed) {
    SCOPED_TRACE(u.path);
    // Each preset loads into a new instance, so its values cannot come from the instance that
    // saved them.
    mvhost::Instance other(lib());
    ASSERT_TRUE(other.presetLoad()->from_location(other.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, u.path.c_str(),
                                                  nullptr));
    EXPECT_EQ(*other.paramValue(P_BASS), 7.5);
    EXPECT_EQ(*other.paramValue(P_TREBLE), 2);
    // Instrument level reads 100, not the 900 of the saving instance, because the player's side is
    // not saved.
    EXPECT_EQ(*other.paramValue(P_INST_LEVEL), 100);
    EXPECT_EQ(toPlugin(other.plugin())->presetMem.current.name, u.preset.name);
    ASSERT_EQ(other.host().presetsLoaded.size(), 1u);
    EXPECT_EQ(other.host().presetsLoaded[0].key, "(null)");
  }
  // Listing must not touch the damaged file; its bytes stay as written.
  std::ifstream damaged(dir + "/damaged.mvpreset");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(damaged), {}), "preset: Half\n8=");
}

TEST_F(Presets, AnUnreadableFolderListsNothingAndSavingFailsCleanly) {
  // A folder path that is a file: nothing can be read from or written there.
  std::ofstream(home + "/mv520tx") << "a file where the folder should be";
  EXPECT_TRUE(scanUserPresets(dir).empty());
  mvhost::Instance inst(lib());
  Plugin *P = toPlugin(inst.plugin());
  EXPECT_FALSE(savePresetAs(P, "Nowhere"));
  // A failed save leaves the preset name empty and the list holding just the factory presets.
  EXPECT_EQ(P->presetMem.current.name, "");
  EXPECT_EQ(presetList().size(), factoryPresets().size());
  if (geteuid() != 0) {  // permissions do not stop root
    std::remove((home + "/mv520tx").c_str());
    write("Kept.mvpreset", "preset: Kept\n1=1\n");
    // With mode 0 the folder can be neither listed nor written, even though Kept.mvpreset is
    // inside it.
    ASSERT_EQ(chmod(dir.c_str(), 0), 0);
    EXPECT_TRUE(scanUserPresets(dir).empty());
    EXPECT_FALSE(savePresetAs(P, "Nowhere"));
  }
}

// ---- A/B and state ----------------------------------------------------------------------

TEST_F(Presets, CompareSwitchesAsParameterChangesTheHostHears) {
  mvhost::Instance inst(lib());
  Plugin *P = toPlugin(inst.plugin());
  inst.setParam(P_BASS, 7);
  compareSwitch(P);  // A -> B: B starts as a copy of A
  mvhost::OutputEvents out;
  // Flushing right after the first switch gives no events, because B is still equal to A.
  inst.flush(nullptr, &out);
  EXPECT_TRUE(out.events.empty());
  EXPECT_EQ(P->presetMem.slot, 1);
  inst.setParam(P_BASS, 3);
  inst.setParam(P_HI_BOOST, 1);
  inst.setParam(P_INST_LEVEL, 400);  // the player's side stays out of the compare

  compareSwitch(P);  // back to A
  inst.flush(nullptr, &out);
  std::vector<std::tuple<uint16_t, clap_id, double>> got;
  // Records the type, id and value of each output event, in order.
  for (const auto &e : out.events) got.emplace_back(e.type(), e.param, e.value);
  using T = std::tuple<uint16_t, clap_id, double>;
  const uint16_t B = CLAP_EVENT_PARAM_GESTURE_BEGIN, V = CLAP_EVENT_PARAM_VALUE, E = CLAP_EVENT_PARAM_GESTURE_END;
  // Switching back sends a gesture-wrapped value for each changed id, in ascending order: id 4
  // returns to 0 and id 8 to 7, matching the hi-boost and bass changes made on B. The instrument
  // level sends nothing.
  EXPECT_EQ(got, (std::vector<T>{{B, 4, 0}, {V, 4, 0}, {E, 4, 0}, {B, 8, 0}, {V, 8, 7}, {E, 8, 0}}));
  EXPECT_EQ(P->presetMem.slot, 0);
  EXPECT_EQ(*inst.paramValue(P_INST_LEVEL), 400);

  compareSwitch(P);  // and B again
  // B kept the changes made while it was active.
  EXPECT_EQ(*inst.paramValue(P_BASS), 3);
  EXPECT_EQ(*inst.paramValue(P_HI_BOOST), 1);
}

TEST_F(Presets, StateKeepsThePresetNameAndBothSlots) {
  mvhost::Instance inst(lib());
  Plugin *P = toPlugin(inst.plugin());
  ASSERT_TRUE(inst.presetLoad()->from_location(inst.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                                               "growl"));
  compareSwitch(P);
  inst.setParam(P_BASS, 1.5);  // B, changed
  ASSERT_TRUE(presetEdited(P));
  auto text = inst.saveText();
  ASSERT_TRUE(text);
  // The preset name line starts the saved text.
  EXPECT_EQ(text->rfind("preset: Growl\n", 0), 0u) << *text;  // head lines come first

  mvhost::Instance copy(lib());
  ASSERT_TRUE(copy.loadText(*text));
  Plugin *Q = toPlugin(copy.plugin());
  EXPECT_EQ(Q->presetMem.current.name, "Growl");
  // The edited flag and the active slot survive the round trip.
  EXPECT_TRUE(presetEdited(Q));
  EXPECT_EQ(Q->presetMem.slot, 1);
  EXPECT_EQ(copy.saveText(), text);  // byte for byte
  compareSwitch(Q);
  // Slot A holds Growl as it was loaded, so it is no longer edited.
  EXPECT_FALSE(presetEdited(Q));
  EXPECT_EQ(*copy.paramValue(P_BASS), 5.5);  // Growl's

  // The head lines hold no "=" before the name: read by the plain state rules (any
  // line with "=" sets the id before it), the parameter lines after them still win.
  mvhost::Instance named(lib());
  // A name containing "=" tests whether the head lines can disturb how parameter lines are read.
  ASSERT_TRUE(savePresetAs(toPlugin(named.plugin()), "x=9"));
  auto t2 = named.saveText();
  EXPECT_EQ(t2->rfind("preset: x=9\n", 0), 0u);
  mvhost::Instance reread(lib());
  ASSERT_TRUE(reread.loadText(*t2));
  EXPECT_EQ(*reread.paramValue(0), 0);
}

TEST_F(Presets, OldStatesLoadAsBeforeAndForgetThePreset) {
  mvhost::Instance inst(lib());
  Plugin *P = toPlugin(inst.plugin());
  ASSERT_TRUE(inst.presetLoad()->from_location(inst.plugin(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                                               "bright-slap"));
  compareSwitch(P);
  // A state made only of parameter lines, one of them with an id past the end (999).
  const std::string old = "1=7\n8=2\n22=0\n999=0.25\n";
  ASSERT_TRUE(inst.loadText(old));
  mvhost::Instance fresh(lib());
  ASSERT_TRUE(fresh.loadText(old));
  // Loading it over an instance that has a preset and a B slot must give exactly what a fresh
  // instance gives.
  EXPECT_EQ(inst.saveText(), fresh.saveText());
  EXPECT_EQ(P->presetMem.current.name, "");
  EXPECT_EQ(P->presetMem.slot, 0);
  // The B slot is dropped as well.
  EXPECT_FALSE(P->presetMem.otherSet);
  // The saved text then holds no preset line at all.
  EXPECT_EQ(inst.saveText()->find("preset"), std::string::npos);
}

}  // namespace
