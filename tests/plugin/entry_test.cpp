// The entry, factory and descriptor, and the extension lookup, as a host finds them.
#include "fixture.h"

#include <cstring>
#include <string>
#include <vector>

using mvtest::plugin;

TEST(Entry, CarriesVersionAndAnswersOnlyItsTwoFactories) {
  const clap_plugin_entry_t *e = plugin().entry();
  EXPECT_EQ(e->clap_version.major, 1u);
  EXPECT_EQ(e->clap_version.minor, 2u);
  EXPECT_EQ(e->clap_version.revision, 2u);
  // Repeated init/deinit pairs are harmless.
  EXPECT_TRUE(e->init("/nowhere"));
  e->deinit();
  // The lookup still answers after deinit, so the factory tables do not depend on a live init; the
  // host may ask for them at any point in the entry's life.
  EXPECT_NE(e->get_factory("clap.plugin-factory"), nullptr);
  // The preset discovery factory answers its final and its draft id with one table.
  const void *presets = e->get_factory("clap.preset-discovery-factory/2");
  EXPECT_NE(presets, nullptr);
  // The preset factory and the plugin factory are distinct tables, so asking for presets never
  // hands back the plugin factory.
  EXPECT_NE(presets, e->get_factory("clap.plugin-factory"));
  EXPECT_EQ(e->get_factory("clap.preset-discovery-factory/draft-2"), presets);
  // Each near miss must give null: a trailing space, upper case, a dropped letter, the empty id,
  // revision 1 and the unversioned id, so only the exact strings, final or draft-2, are answered.
  for (const char *id : {"clap.plugin-factory ", "CLAP.PLUGIN-FACTORY", "clap.plugin-factor", "",
                         "clap.preset-discovery-factory/1", "clap.preset-discovery-factory/draft-1",
                         "clap.preset-discovery-factory"})
    EXPECT_EQ(e->get_factory(id), nullptr) << id;
  // A null id is answered with null and must not crash the entry.
  EXPECT_EQ(e->get_factory(nullptr), nullptr);
}

TEST(Factory, OffersExactlyOneDescriptor) {
  const clap_plugin_factory_t *f = plugin().factory();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->get_plugin_count(f), 1u);
  EXPECT_NE(f->get_plugin_descriptor(f, 0), nullptr);
  // Every index from 1 up, including UINT32_MAX, is refused; only index 0 gives a descriptor.
  for (uint32_t i : {1u, 2u, 23u, UINT32_MAX}) EXPECT_EQ(f->get_plugin_descriptor(f, i), nullptr) << i;
}

// The descriptor's version must match the entry's, and every text field is compared exactly, so
// renaming or re-wording any of them is a visible change for hosts.
TEST(Descriptor, DescribesTheAmp) {
  const clap_plugin_descriptor_t *d = plugin().descriptor(0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->clap_version.major, 1u);
  EXPECT_EQ(d->clap_version.minor, 2u);
  EXPECT_EQ(d->clap_version.revision, 2u);
  EXPECT_STREQ(d->id, mvtest::PLUGIN_ID);
  EXPECT_STREQ(d->name, "MV 520TX Bass Amp");
  EXPECT_STREQ(d->vendor, "quorvane");
  // Optional texts are empty strings, never null.
  ASSERT_NE(d->url, nullptr);
  ASSERT_NE(d->manual_url, nullptr);
  ASSERT_NE(d->support_url, nullptr);
  EXPECT_STREQ(d->url, "");
  EXPECT_STREQ(d->manual_url, "");
  EXPECT_STREQ(d->support_url, "");
  EXPECT_STREQ(d->version, "1.11");
  EXPECT_STREQ(d->description,
               "Solid-state bass amp after the 1991 service manual: op-amp preamp with 4-band EQ, filters, boost "
               "with J113 stage, bi-amp crossover, 300 W + 100 W power amps, optional 15\" speaker");
  std::vector<std::string> features;
  // The features array ends at a null pointer; copying up to it lets the comparison also prove
  // that nothing follows the three expected features.
  for (const char *const *f = d->features; *f; ++f) features.push_back(*f);
  EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "distortion", "stereo"}));
}

// create_plugin matches the id exactly: changed case, a trailing space, a prefix, a bare suffix,
// the empty id and a null id all give null.
TEST(Factory, CreatesOnlyForTheExactId) {
  const clap_plugin_factory_t *f = plugin().factory();
  mvhost::Host host;
  for (const char *id : {"COM.QUORVANE.MV-520TX", "com.quorvane.MV-520TX", "com.quorvane.mv-520tx ",
                         "com.quorvane.mv-520", "mv-520tx", ""})
    EXPECT_EQ(f->create_plugin(f, host.clap(), id), nullptr) << id;
  EXPECT_EQ(f->create_plugin(f, host.clap(), nullptr), nullptr);

  const clap_plugin_t *p = f->create_plugin(f, host.clap(), mvtest::PLUGIN_ID);
  ASSERT_NE(p, nullptr);
  // Compared by address: the instance must point at the very descriptor the factory hands out at
  // index 0, not a copy.
  EXPECT_EQ(p->desc, plugin().descriptor(0));
  EXPECT_NE(p->plugin_data, nullptr);
  EXPECT_TRUE(p->init(p));
  // Creation and init make no calls to the host.
  EXPECT_EQ(host.callbackRequests, 0);
  EXPECT_EQ(host.flushRequests, 0);
  p->destroy(p);
}

// Extension tables are looked up by exact id, are shared between instances, and stay the same
// before and after activation.
TEST(Extensions, AreFoundByExactIdIndependentOfState) {
  mvhost::Instance a(plugin());
  mvhost::Instance b(plugin());
  ASSERT_TRUE(a.ok() && b.ok());
  const char *known[] = {"clap.latency", "clap.params", "clap.audio-ports", "clap.configurable-audio-ports/1",
                         "clap.configurable-audio-ports.draft1", "clap.state", "clap.remote-controls/2",
                         "clap.remote-controls.draft/2", "clap.render", "clap.preset-load/2",
                         "clap.preset-load.draft/2"};
  std::vector<const void *> before;
  for (const char *id : known) {
    const void *t = a.ext<void>(id);
    EXPECT_NE(t, nullptr) << id;
    EXPECT_EQ(t, b.ext<void>(id)) << id;  // one table shared by all instances
    before.push_back(t);
  }
  // Each draft id must resolve to the same table as its final id, so hosts using either spelling
  // drive one implementation.
  EXPECT_EQ(a.ext<void>("clap.configurable-audio-ports.draft1"), a.ext<void>("clap.configurable-audio-ports/1"));
  EXPECT_EQ(a.ext<void>("clap.remote-controls.draft/2"), a.ext<void>("clap.remote-controls/2"));
  EXPECT_EQ(a.ext<void>("clap.preset-load.draft/2"), a.ext<void>("clap.preset-load/2"));
  // The editor's tables may or may not be linked in; either way they do not change.
  const void *gui = a.ext<void>("clap.gui");
  const void *timer = a.ext<void>("clap.timer-support");
  // The editor and its timer come together: both present or both absent.
  EXPECT_EQ(gui == nullptr, timer == nullptr);

  // Activation must not swap any table; every pointer recorded before it is compared after.
  ASSERT_TRUE(a.activate(44100));
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(a.ext<void>(known[i]), before[i]) << known[i];
  EXPECT_EQ(a.ext<void>("clap.gui"), gui);
  EXPECT_EQ(a.ext<void>("clap.timer-support"), timer);

  // Near misses, wrong revisions and extensions the plugin does not offer all give null.
  for (const char *id : {"", "clap.params ", "CLAP.PARAMS", "clap.param", "clap.state.draft", "clap.note-ports",
                         "clap.configurable-audio-ports", "clap.configurable-audio-ports/2", "clap.tail",
                         "clap.remote-controls", "clap.remote-controls/1", "clap.render/1",
                         "clap.preset-load", "clap.preset-load/1"})
    EXPECT_EQ(a.ext<void>(id), nullptr) << id;
  // A null id gives null as well.
  EXPECT_EQ(a.plugin()->get_extension(a.plugin(), nullptr), nullptr);
}
