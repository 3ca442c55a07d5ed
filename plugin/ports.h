// One audio input and one audio output port, mono or stereo as the host configures them,
// and the constant latency.
#pragma once

#include "clapdefs.h"

uint32_t ap_count(const clap_plugin_t *plugin, bool is_input);
bool ap_get(const clap_plugin_t *plugin, uint32_t index, bool is_input, clap_audio_port_info_t *info);
bool cap_can(const clap_plugin_t *plugin, const clap_audio_port_configuration_request_t *requests, uint32_t count);
bool cap_apply(const clap_plugin_t *plugin, const clap_audio_port_configuration_request_t *requests,
               uint32_t count);
uint32_t g_latency(const clap_plugin_t *plugin);

extern const clap_plugin_audio_ports_t EXT_PORTS;
extern const clap_plugin_configurable_audio_ports_t EXT_CAP;
extern const clap_plugin_latency_t EXT_LATENCY;
