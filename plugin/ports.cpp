/*
 * Answers the host's audio-port, configurable-port and latency queries for exactly one main port
 * per direction. ap_get reports the channel count held in the instance's atomic inChannels or
 * outChannels, and cap_apply writes those counts only after cap_can has accepted every request, so
 * a rejected batch changes nothing. The latency is the constant LATENCY.
 */
#include "ports.h"

#include "instance.h"
#include "numtext.h"

#include <cstring>

namespace {

// One channel is mono; any other count, which after acceptable can only be 2, is stereo.
const char *portTypeOf(int32_t channels) { return channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO; }

// Port 0 only, one or two channels, and a port type that is absent or names that count.
bool acceptable(const clap_audio_port_configuration_request_t &r) {
  if (r.port_index != 0 || (r.channel_count != 1 && r.channel_count != 2)) return false;
  // A null port type is accepted; otherwise it must match the count, e.g. 2 channels with
  // CLAP_PORT_STEREO.
  return !r.port_type || std::strcmp(r.port_type, portTypeOf(int32_t(r.channel_count))) == 0;
}

}  // namespace

uint32_t ap_count(const clap_plugin_t *, bool) { return 1; }

bool ap_get(const clap_plugin_t *plugin, uint32_t index, bool is_input, clap_audio_port_info_t *info) {
  if (index != 0 || !info) return false;
  const Plugin *P = toPlugin(plugin);
  int32_t channels = is_input ? P->inChannels.load() : P->outChannels.load();
  // Zeroing first leaves every field not set below at zero.
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  formatC(info->name, sizeof info->name, "%s", is_input ? "Input" : "Output");
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->channel_count = uint32_t(channels);
  info->port_type = portTypeOf(channels);
  // The input and output are not paired for in-place processing.
  info->in_place_pair = CLAP_INVALID_ID;
  return true;
}

bool cap_can(const clap_plugin_t *, const clap_audio_port_configuration_request_t *requests, uint32_t count) {
  // A null array is accepted only with a count of zero, as an empty request set.
  if (count > 0 && !requests) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (!acceptable(requests[i])) return false;
  return true;
}

// All requests or none; a later request for the same direction wins.
bool cap_apply(const clap_plugin_t *plugin, const clap_audio_port_configuration_request_t *requests,
               uint32_t count) {
  if (!cap_can(plugin, requests, count)) return false;
  Plugin *P = toPlugin(plugin);
  for (uint32_t i = 0; i < count; ++i)
    (requests[i].is_input ? P->inChannels : P->outChannels).exchange(int32_t(requests[i].channel_count));
  return true;
}

uint32_t g_latency(const clap_plugin_t *) { return LATENCY; }

const clap_plugin_audio_ports_t EXT_PORTS = {ap_count, ap_get};
const clap_plugin_configurable_audio_ports_t EXT_CAP = {cap_can, cap_apply};
const clap_plugin_latency_t EXT_LATENCY = {g_latency};
