// The project's own small CLAP host: load a plugin library, create and drive instances,
// and feed them events, state streams and audio buffers. Used by the tests, the mv520tx
// command, the benchmarks and the editor tests.
//
//   Library   a loaded .clap (or a linked-in entry): init/deinit, factory, descriptors
//   Host      the clap_host of one instance: extensions, recorded requests, timers
//   Instance  one plugin instance: lifecycle, typed extensions, parameters, state, process
//   InputEvents / OutputEvents   event lists in and out of process and flush
//   IStream / OStream            in-memory state streams with fault switches
//   PresetIndexer                preset discovery: provider declarations, crawl, metadata
//   AudioBuffers                 32/64-bit, any ports and channels, separate or in place
#pragma once

#include "audio.h"
#include "events.h"
#include "host.h"
#include "instance.h"
#include "library.h"
#include "presets.h"
#include "streams.h"
