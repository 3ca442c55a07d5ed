// The remote-control pages as a controller-aware host reads them.
#include "fixture.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

using mvtest::plugin;

namespace {

struct Page {
  std::string section, name;
  clap_id id;
  std::vector<std::string> params;  // parameter names by slot; "" for an unused slot
};

// Reads every page through the table found under id, naming each slot's parameter.
std::vector<Page> readPages(mvhost::Instance &inst, const char *id) {
  auto *rc = inst.ext<clap_plugin_remote_controls_t>(id);
  EXPECT_NE(rc, nullptr) << id;
  std::vector<Page> pages;
  if (!rc) return pages;
  const uint32_t n = rc->count(inst.plugin());
  for (uint32_t i = 0; i < n; ++i) {
    clap_remote_controls_page_t raw;
    std::memset(&raw, 0xAB, sizeof raw);
    EXPECT_TRUE(rc->get(inst.plugin(), i, &raw));
    // Texts end inside their arrays and nothing of the old contents survives behind them.
    EXPECT_EQ(raw.section_name[sizeof raw.section_name - 1], 0);
    EXPECT_EQ(raw.page_name[sizeof raw.page_name - 1], 0);
    EXPECT_FALSE(raw.is_for_preset);
    Page p{raw.section_name, raw.page_name, raw.page_id, {}};
    for (clap_id pid : raw.param_ids) {
      if (pid == CLAP_INVALID_ID) {
        p.params.push_back("");
        continue;
      }
      auto info = inst.paramInfo(pid);
      EXPECT_TRUE(info) << "slot names parameter " << pid;
      p.params.push_back(info ? info->name : "?");
    }
    pages.push_back(p);
  }
  return pages;
}

}  // namespace

TEST(RemoteControls, PanelKnobsFirstThenTheLiveControlsUnderBothIds) {
  mvhost::Instance inst(plugin());
  ASSERT_TRUE(inst.ok());
  for (const char *id : {"clap.remote-controls/2", "clap.remote-controls.draft/2"}) {
    SCOPED_TRACE(id);
    std::vector<Page> pages = readPages(inst, id);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].params, (std::vector<std::string>{"Volume", "Treble", "Hi Mid", "Lo Mid", "Bass", "Boost",
                                                         "Hi Master (100 W amp)", "Lo Master (300 W amp)"}));
    EXPECT_EQ(pages[1].params,
              (std::vector<std::string>{"Lo Cut", "Mid Contour", "Hi Boost", "Boost switch (footswitch)", "Bi-Amp",
                                        "Bi-Amp frequency", "Output level (dB)", ""}));
    // One section, two named pages with ids of their own, and no parameter on two slots.
    std::set<std::string> seen;
    for (const Page &p : pages) {
      EXPECT_EQ(p.section, "MV 520TX");
      EXPECT_FALSE(p.name.empty());
      for (const std::string &name : p.params) {
        if (!name.empty()) {
          EXPECT_TRUE(seen.insert(name).second) << name << " twice";
        }
      }
    }
    EXPECT_NE(pages[0].id, pages[1].id);
    EXPECT_NE(pages[0].name, pages[1].name);
  }
}

TEST(RemoteControls, PagePastTheEndIsRefusedWithNothingWritten) {
  mvhost::Instance inst(plugin());
  ASSERT_TRUE(inst.ok());
  const clap_plugin_remote_controls_t *rc = inst.remoteControls();
  ASSERT_NE(rc, nullptr);
  for (uint32_t i : {rc->count(inst.plugin()), 99u, UINT32_MAX}) {
    clap_remote_controls_page_t page;
    std::memset(&page, 0xAB, sizeof page);
    EXPECT_FALSE(rc->get(inst.plugin(), i, &page)) << i;
    EXPECT_EQ(page.page_id, 0xABABABABu);
  }
  EXPECT_FALSE(rc->get(inst.plugin(), 0, nullptr));
}
