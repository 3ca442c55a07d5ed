/*
 * Serves the host's remote-controls extension from the fixed REMOTE_PAGES table: rc_count reports
 * its two pages, and rc_get copies one page into the host's struct by index. EXT_REMOTE bundles
 * both calls for the host.
 */
#include "remote.h"

#include "numtext.h"
#include "params.h"

#include <cstring>
#include <iterator>

const RemotePage REMOTE_PAGES[2] = {
    {1, "Panel", {P_VOLUME, P_TREBLE, P_HI_MID, P_LO_MID, P_BASS, P_BOOST, P_HI_MASTER, P_LO_MASTER}},
    {2, "Live", {P_LO_CUT, P_MID_CONTOUR, P_HI_BOOST, P_BOOST_SW, P_BIAMP, P_BIAMP_FREQ, P_OUT_LEVEL, -1}},
};

uint32_t rc_count(const clap_plugin_t *) { return uint32_t(std::size(REMOTE_PAGES)); }

bool rc_get(const clap_plugin_t *, uint32_t page_index, clap_remote_controls_page_t *page) {
  if (page_index >= std::size(REMOTE_PAGES) || !page) return false;
  const RemotePage &p = REMOTE_PAGES[page_index];
  // Zeroing first leaves none of the host's old bytes in the fields written below.
  std::memset(page, 0, sizeof *page);
  formatC(page->section_name, sizeof page->section_name, "%s", "MV 520TX");
  page->page_id = p.id;
  formatC(page->page_name, sizeof page->page_name, "%s", p.name);
  // A slot of -1 becomes CLAP_INVALID_ID, as in the last slot of page "Live".
  for (int k = 0; k < CLAP_REMOTE_CONTROLS_COUNT; ++k)
    page->param_ids[k] = p.params[k] < 0 ? CLAP_INVALID_ID : clap_id(p.params[k]);
  page->is_for_preset = false;
  return true;
}

const clap_plugin_remote_controls_t EXT_REMOTE = {rc_count, rc_get};
