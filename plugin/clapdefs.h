// The CLAP 1.2.2 interface as this project uses it: the records, function tables,
// identifiers and constants that the plugin and the project's own test host exchange.
// Written for x86-64 Linux (LP64, System V calling convention). Every record keeps its
// natural C layout; the static_asserts at the end pin each size, alignment and field
// offset so that a layout mistake stops the build instead of corrupting a host's memory.
#pragma once

#include <cstddef>
#include <cstdint>

// Every CLAP function uses the platform's C calling convention.
#define CLAP_ABI
// Keeps a symbol in the dynamic symbol table although the build hides everything else.
#define CLAP_EXPORT __attribute__((visibility("default")))

extern "C" {

// ---- scalar types and basic constants -------------------------------------------------

typedef uint32_t clap_id;
// Signed 32-bit, so each CLAP_PROCESS_* constant from the unnamed enum further down (0 to 4)
// converts to it unchanged; clap_plugin::process returns its result through this type.
typedef int32_t clap_process_status;
// The flag typedefs are plain 32-bit words rather than enum types, so several bits OR-ed together
// remain a valid value; the highest bit defined in this header is CLAP_PARAM_IS_ENUM at 1 << 16,
// well inside the width.
typedef uint32_t clap_param_info_flags;
typedef uint32_t clap_param_rescan_flags;
typedef uint32_t clap_param_clear_flags;
// unsigned long is 8 bytes only on LP64, which the static_assert on sizeof(long) pins; there it
// matches the pointer members of clap_window's union, so that union stays 8 bytes.
typedef unsigned long clap_xwnd;  // the X11 Window id
typedef void *clap_hwnd;
typedef void *clap_nsview;

// All 32 bits set, so it cannot collide with an id counted up from 0; remote control pages fill
// their unused slots with it.
static constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
// Both sizes include the terminating NUL, so a name holds at most 255 characters. They also fix
// layout: clap_param_info puts name at 16, module at 16 + 256 = 272 and min_value at 272 + 1024 =
// 1296, as the checks at the end assert.
enum { CLAP_NAME_SIZE = 256, CLAP_PATH_SIZE = 1024 };
// An event whose header.space_id differs from this belongs to another event space, and its type
// number is not one of the CLAP_EVENT_* values.
static constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// ---- version -----------------------------------------------------------------------

typedef struct clap_version {
  // Three 32-bit counters make 12 bytes with 4-byte alignment, so every record here that starts
  // with a clap_version and continues with a pointer has 4 padding bytes and its next field at
  // offset 16.
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
} clap_version_t;

#define CLAP_VERSION_MAJOR 1
#define CLAP_VERSION_MINOR 2
#define CLAP_VERSION_REVISION 2
// A braced initializer rather than a constant, so it can also set a clap_version_t member in place
// inside a larger aggregate initializer; the casts make each element uint32_t.
#define CLAP_VERSION_INIT \
  { (uint32_t)CLAP_VERSION_MAJOR, (uint32_t)CLAP_VERSION_MINOR, (uint32_t)CLAP_VERSION_REVISION }
// The version this header describes, 1.2.2; a descriptor or entry filled from it passes
// clap_version_is_compatible because its major is 1.
static constexpr clap_version_t CLAP_VERSION = CLAP_VERSION_INIT;

// A version is usable from 1.0 on; 0.x were pre-releases.
static inline constexpr bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

// ---- string identifiers (compared by content, case-sensitive) ---------------------

static constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";
// Each id is a char array, not a pointer, so sizeof gives the length plus the NUL, and matching a
// request needs a content comparison such as strcmp; comparing addresses fails for strings the
// other side built itself.
static constexpr char CLAP_EXT_PARAMS[] = "clap.params";
static constexpr char CLAP_EXT_STATE[] = "clap.state";
static constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
// Each _COMPAT id is a separate, differently spelled string for the same table; a lookup that
// tests only the primary id will not match a request made with the other spelling.
static constexpr char CLAP_EXT_CONFIGURABLE_AUDIO_PORTS[] = "clap.configurable-audio-ports/1";
static constexpr char CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT[] = "clap.configurable-audio-ports.draft1";
static constexpr char CLAP_EXT_LATENCY[] = "clap.latency";
static constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";
static constexpr char CLAP_EXT_GUI[] = "clap.gui";
// Port type strings as stored in clap_audio_port_info::port_type, where null or an empty string
// means unspecified.
static constexpr char CLAP_PORT_MONO[] = "mono";
static constexpr char CLAP_PORT_STEREO[] = "stereo";
// Values for clap_window::api; the api string tells which member of the window's union holds the
// handle, for example the x11 member for "x11".
static constexpr char CLAP_WINDOW_API_X11[] = "x11";
static constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
static constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
static constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";

// Feature tags are macros, so they expand to string literals that can sit directly in a static
// array of const char pointers; clap_plugin_descriptor::features needs such an array ending in a
// null pointer.
#define CLAP_PLUGIN_FEATURE_AUDIO_EFFECT "audio-effect"
#define CLAP_PLUGIN_FEATURE_DISTORTION "distortion"
#define CLAP_PLUGIN_FEATURE_STEREO "stereo"
#define CLAP_PLUGIN_FEATURE_MONO "mono"

// ---- events ------------------------------------------------------------------------

enum {
  // These numbers go into clap_event_header::type, a uint16_t, and apply only when space_id is
  // CLAP_CORE_EVENT_SPACE_ID; of them, only PARAM_VALUE and the two gesture types have record
  // layouts declared in this header.
  CLAP_EVENT_NOTE_ON = 0,
  CLAP_EVENT_NOTE_OFF = 1,
  CLAP_EVENT_NOTE_CHOKE = 2,
  CLAP_EVENT_NOTE_END = 3,
  CLAP_EVENT_NOTE_EXPRESSION = 4,
  // An event of this type is read as clap_event_param_value_t after checking the type; its
  // header.size is 56 on this target.
  CLAP_EVENT_PARAM_VALUE = 5,
  CLAP_EVENT_PARAM_MOD = 6,
  // Gesture begin and end share one record, clap_event_param_gesture_t, which names only the
  // parameter concerned.
  CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
  CLAP_EVENT_PARAM_GESTURE_END = 8,
  CLAP_EVENT_TRANSPORT = 9,
  CLAP_EVENT_MIDI = 10,
  CLAP_EVENT_MIDI_SYSEX = 11,
  CLAP_EVENT_MIDI2 = 12,
};

// Bits of clap_event_header::flags; they can be combined, so test them with a mask rather than
// comparing for equality.
enum clap_event_flags {
  CLAP_EVENT_IS_LIVE = 1 << 0,
  CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// First member of every event; size counts the whole event including this header.
typedef struct clap_event_header {
  // Lets a reader step over or copy an event whose type it does not know; for example a param
  // value event has size 56 and a gesture 20, as the layout checks confirm.
  uint32_t size;
  uint32_t time;      // sample offset within the block
  uint16_t space_id;  // 0 is the core event space
  uint16_t type;
  // The header is 16 bytes and 4-byte aligned, so any event record that follows it with a pointer
  // or double gets padding before that field.
  uint32_t flags;
} clap_event_header_t;

typedef struct clap_event_param_value {
  // The header sits at offset 0, so a header pointer from an input list whose type is
  // CLAP_EVENT_PARAM_VALUE may be cast to this record.
  clap_event_header_t header;
  // param_id ends at offset 20; four padding bytes then put the pointer cookie at 24.
  clap_id param_id;
  void *cookie;
  int32_t note_id;  // -1 for any
  int16_t port_index;
  int16_t channel;
  // port_index 36, channel 38 and key 40 end at 42; value needs 8-byte alignment, so six padding
  // bytes put it at 48 and the record ends at 56.
  int16_t key;
  double value;
} clap_event_param_value_t;

typedef struct clap_event_param_gesture {
  clap_event_header_t header;
  // No pointer or double follows the header, so the record keeps 4-byte alignment and a size of 16
  // + 4 = 20 bytes with no tail padding.
  clap_id param_id;
} clap_event_param_gesture_t;

// Reached only through a pointer in clap_process; never read here.
struct clap_event_transport;
// Only pointers to it appear here; as an incomplete type it can be passed along but not
// dereferenced or copied.
typedef struct clap_event_transport clap_event_transport_t;

// A list owned by the caller of process or flush; both functions receive the list itself, so its
// owner finds its own data through ctx. Valid indexes for get run from 0 to size() - 1.
typedef struct clap_input_events {
  void *ctx;
  uint32_t(CLAP_ABI *size)(const struct clap_input_events *list);
  // Returns the header only; the reader checks space_id and type before casting to a full event
  // record such as clap_event_param_value_t.
  const clap_event_header_t *(CLAP_ABI *get)(const struct clap_input_events *list, uint32_t index);
} clap_input_events_t;

// The counterpart for events going out; try_push copies the event, so the pushed record may live
// on the pusher's stack.
typedef struct clap_output_events {
  void *ctx;
  // Copies header->size bytes; false when the event could not be queued.
  bool(CLAP_ABI *try_push)(const struct clap_output_events *list, const clap_event_header_t *event);
} clap_output_events_t;

// ---- processing --------------------------------------------------------------------

enum {
  // Error is 0, so a zero-initialised status means failure.
  CLAP_PROCESS_ERROR = 0,
  CLAP_PROCESS_CONTINUE = 1,
  CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
  CLAP_PROCESS_TAIL = 3,
  CLAP_PROCESS_SLEEP = 4,
};

// One audio port's buffers: data32 or data64, each channel_count channel pointers.
typedef struct clap_audio_buffer {
  // A port fills one of data32 and data64; each points to channel_count channel pointers, and each
  // channel holds frames_count samples of the enclosing clap_process.
  float **data32;
  double **data64;
  // Two 32-bit fields after two pointers put constant_mask at 24 with no padding, giving 32 bytes
  // in all.
  uint32_t channel_count;
  uint32_t latency;
  // Only 64 bits wide, so a channel at index 64 or above can never be flagged constant.
  uint64_t constant_mask;  // bit i: channel i holds one value over the block (a hint)
} clap_audio_buffer_t;

typedef struct clap_process {
  // frames_count at 8 is followed by 4 padding bytes so that the transport pointer lands on 16.
  int64_t steady_time;  // -1 when unknown
  // The number of samples in every channel buffer for this call; event header times are offsets
  // into this range.
  uint32_t frames_count;
  const clap_event_transport_t *transport;
  const clap_audio_buffer_t *audio_inputs;
  clap_audio_buffer_t *audio_outputs;
  // The two counts share one 8-byte slot at 40 and 44, so in_events follows directly at 48 and the
  // record is 64 bytes.
  uint32_t audio_inputs_count;
  uint32_t audio_outputs_count;
  const clap_input_events_t *in_events;
  const clap_output_events_t *out_events;
} clap_process_t;

// ---- entry, factory, descriptor, plugin, host --------------------------------------

typedef struct clap_plugin_descriptor {
  // version at 0 takes 12 bytes and id starts at 16 after 4 padding bytes; nine pointers follow,
  // so the record is 16 + 9 * 8 = 88 bytes.
  clap_version_t clap_version;
  const char *id;
  const char *name;
  const char *vendor;
  const char *url;
  const char *manual_url;
  const char *support_url;
  const char *version;
  const char *description;
  // Read up to the first null pointer; an array without that terminator would be read past its
  // end.
  const char *const *features;  // null-terminated
} clap_plugin_descriptor_t;

// Two data pointers and twelve function pointers, 14 * 8 = 96 bytes; every function gets this
// record back as its first argument, and plugin_data is where it reaches its own instance.
typedef struct clap_plugin {
  const clap_plugin_descriptor_t *desc;
  void *plugin_data;
  bool(CLAP_ABI *init)(const struct clap_plugin *plugin);
  void(CLAP_ABI *destroy)(const struct clap_plugin *plugin);
  bool(CLAP_ABI *activate)(const struct clap_plugin *plugin, double sample_rate, uint32_t min_frames_count,
                           uint32_t max_frames_count);
  void(CLAP_ABI *deactivate)(const struct clap_plugin *plugin);
  bool(CLAP_ABI *start_processing)(const struct clap_plugin *plugin);
  void(CLAP_ABI *stop_processing)(const struct clap_plugin *plugin);
  void(CLAP_ABI *reset)(const struct clap_plugin *plugin);
  // Returns one of the CLAP_PROCESS_* values through the signed status type.
  clap_process_status(CLAP_ABI *process)(const struct clap_plugin *plugin, const clap_process_t *process);
  // Returns a function table such as clap_plugin_params_t, or null for an id it does not answer
  // to; the caller casts the result according to the id it asked for.
  const void *(CLAP_ABI *get_extension)(const struct clap_plugin *plugin, const char *id);
  void(CLAP_ABI *on_main_thread)(const struct clap_plugin *plugin);
} clap_plugin_t;

// Same leading version and 4-byte gap as the descriptor; host_data at 16 and nine pointers in all
// give 88 bytes.
typedef struct clap_host {
  clap_version_t clap_version;
  void *host_data;
  const char *name;
  const char *vendor;
  const char *url;
  const char *version;
  // Returns null for an extension the host lacks, so a host table such as clap_host_params_t or
  // clap_host_gui_t must be tested before use.
  const void *(CLAP_ABI *get_extension)(const struct clap_host *host, const char *extension_id);
  void(CLAP_ABI *request_restart)(const struct clap_host *host);
  void(CLAP_ABI *request_process)(const struct clap_host *host);
  void(CLAP_ABI *request_callback)(const struct clap_host *host);
} clap_host_t;

// Three function pointers, 24 bytes; it is the table returned by clap_plugin_entry::get_factory
// for CLAP_PLUGIN_FACTORY_ID.
typedef struct clap_plugin_factory {
  uint32_t(CLAP_ABI *get_plugin_count)(const struct clap_plugin_factory *factory);
  // Valid indexes run from 0 to get_plugin_count() - 1.
  const clap_plugin_descriptor_t *(CLAP_ABI *get_plugin_descriptor)(const struct clap_plugin_factory *factory,
                                                                    uint32_t index);
  // plugin_id is compared with each descriptor's id to choose which plugin to create.
  const clap_plugin_t *(CLAP_ABI *create_plugin)(const struct clap_plugin_factory *factory,
                                                 const clap_host_t *host, const char *plugin_id);
} clap_plugin_factory_t;

// The record the library exports; its version is followed by 4 padding bytes and three function
// pointers at 16, 24 and 32, for 40 bytes.
typedef struct clap_plugin_entry {
  clap_version_t clap_version;
  bool(CLAP_ABI *init)(const char *plugin_path);
  void(CLAP_ABI *deinit)(void);
  // factory_id is compared by content with ids such as CLAP_PLUGIN_FACTORY_ID or
  // CLAP_PRESET_DISCOVERY_FACTORY_ID; for an unknown id the function returns null.
  const void *(CLAP_ABI *get_factory)(const char *factory_id);
} clap_plugin_entry_t;

// ---- parameters ("clap.params") ----------------------------------------------------

enum {
  // One bit per property, bits 0 through 16, combined into clap_param_info::flags.
  CLAP_PARAM_IS_STEPPED = 1 << 0,
  CLAP_PARAM_IS_PERIODIC = 1 << 1,
  CLAP_PARAM_IS_HIDDEN = 1 << 2,
  CLAP_PARAM_IS_READONLY = 1 << 3,
  CLAP_PARAM_IS_BYPASS = 1 << 4,
  CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
  CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
  CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
  CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
  CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
  CLAP_PARAM_IS_MODULATABLE = 1 << 10,
  CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
  CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
  CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
  CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
  CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
  CLAP_PARAM_IS_ENUM = 1 << 16,
};

enum {
  // Bits for clap_host_params::rescan; several may be OR-ed into one call.
  CLAP_PARAM_RESCAN_VALUES = 1 << 0,
  CLAP_PARAM_RESCAN_TEXT = 1 << 1,
  CLAP_PARAM_RESCAN_INFO = 1 << 2,
  CLAP_PARAM_RESCAN_ALL = 1 << 3,
};

enum {
  // Bits for clap_host_params::clear, passed with the id of the parameter concerned.
  CLAP_PARAM_CLEAR_ALL = 1 << 0,
  CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
  CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};

// 1320 bytes: id and flags at 0 and 4, cookie at 8, the two char arrays from 16 to 1296, then
// three doubles at 1296, 1304 and 1312; the array sizes leave the doubles 8-aligned with no
// padding.
typedef struct clap_param_info {
  clap_id id;
  clap_param_info_flags flags;
  void *cookie;
  // Fixed buffers inside the record: a writer stops at CLAP_NAME_SIZE - 1 or CLAP_PATH_SIZE - 1
  // characters so there is room for the NUL.
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE];  // "/"-separated group path
  double min_value;
  double max_value;
  double default_value;
} clap_param_info_t;

// Six function pointers, 48 bytes; get_info takes an index from 0 to count() - 1, while get_value
// and the text functions take a clap_id.
typedef struct clap_plugin_params {
  uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin);
  bool(CLAP_ABI *get_info)(const clap_plugin_t *plugin, uint32_t param_index, clap_param_info_t *param_info);
  bool(CLAP_ABI *get_value)(const clap_plugin_t *plugin, clap_id param_id, double *out_value);
  // out_buffer_capacity counts bytes including the NUL, so text of that many characters does not
  // fit.
  bool(CLAP_ABI *value_to_text)(const clap_plugin_t *plugin, clap_id param_id, double value, char *out_buffer,
                                uint32_t out_buffer_capacity);
  bool(CLAP_ABI *text_to_value)(const clap_plugin_t *plugin, clap_id param_id, const char *param_value_text,
                                double *out_value);
  // Handles parameter events outside process, using the same list types as clap_process.
  void(CLAP_ABI *flush)(const clap_plugin_t *plugin, const clap_input_events_t *in, const clap_output_events_t *out);
} clap_plugin_params_t;

// Three host functions, 24 bytes; the host table a plugin gets from clap_host::get_extension with
// CLAP_EXT_PARAMS.
typedef struct clap_host_params {
  void(CLAP_ABI *rescan)(const clap_host_t *host, clap_param_rescan_flags flags);
  void(CLAP_ABI *clear)(const clap_host_t *host, clap_id param_id, clap_param_clear_flags flags);
  void(CLAP_ABI *request_flush)(const clap_host_t *host);
} clap_host_params_t;

// ---- state ("clap.state") ----------------------------------------------------------

typedef struct clap_istream {
  // Because a read may return fewer bytes than asked without error, a loader keeps reading until
  // it has what it needs, gets 0 or gets -1.
  void *ctx;
  // Bytes read, 0 at the end of the stream, -1 on error; may deliver fewer than asked.
  int64_t(CLAP_ABI *read)(const struct clap_istream *stream, void *buffer, uint64_t size);
} clap_istream_t;

// Writes may be short as well, so a saver loops until every byte is taken or -1 comes back.
typedef struct clap_ostream {
  void *ctx;
  // Bytes written (may be fewer than asked) or -1 on error.
  int64_t(CLAP_ABI *write)(const struct clap_ostream *stream, const void *buffer, uint64_t size);
} clap_ostream_t;

// Two functions, 16 bytes; each receives a stream whose ctx belongs to the host, and false reports
// failure.
typedef struct clap_plugin_state {
  bool(CLAP_ABI *save)(const clap_plugin_t *plugin, const clap_ostream_t *stream);
  bool(CLAP_ABI *load)(const clap_plugin_t *plugin, const clap_istream_t *stream);
} clap_plugin_state_t;

// ---- presets: discovery factory ("clap.preset-discovery-factory/2") and "clap.preset-load/2"

static constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
// Ids for the preset discovery factory, reached through clap_plugin_entry::get_factory, and for
// the preset-load extension, reached through get_extension; each has a second spelling next to it.
static constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] = "clap.preset-discovery-factory/draft-2";
static constexpr char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
static constexpr char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

typedef uint64_t clap_timestamp;
// Zero is reserved for an unknown time, so set_timestamps and soundpack records pass it when a
// time is not known.
static constexpr clap_timestamp CLAP_TIMESTAMP_UNKNOWN = 0;

// Location kinds travel as plain uint32_t in records and function arguments, not as this enum
// type, so their size is 4 bytes whatever the enum's underlying type.
enum clap_preset_discovery_location_kind {
  CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,    // a path in the file system
  CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,  // inside the plugin library; the location is null
};

// Bits for the flags of a location or soundpack record and for the receiver's set_flags; they can
// be combined.
enum clap_preset_discovery_flags {
  CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0,
  CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1,
  CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2,
  CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3,
};

// A plugin named across formats: abi "clap" and the descriptor id for a CLAP plugin.
typedef struct clap_universal_plugin_id {
  // Two string pointers, 16 bytes.
  const char *abi;
  const char *id;
} clap_universal_plugin_id_t;

// Host side: receives the presets of one location during get_metadata.
typedef struct clap_preset_discovery_metadata_receiver {
  // Ten function pointers after receiver_data, 88 bytes; every call gets the receiver back, so its
  // owner finds its data through receiver_data.
  void *receiver_data;
  void(CLAP_ABI *on_error)(const struct clap_preset_discovery_metadata_receiver *receiver, int32_t os_error,
                           const char *error_message);
  // False: make no more calls on this receiver.
  bool(CLAP_ABI *begin_preset)(const struct clap_preset_discovery_metadata_receiver *receiver, const char *name,
                               const char *load_key);
  // Describes the preset opened by the most recent begin_preset.
  void(CLAP_ABI *add_plugin_id)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                const clap_universal_plugin_id_t *plugin_id);
  void(CLAP_ABI *set_soundpack_id)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                   const char *soundpack_id);
  void(CLAP_ABI *set_flags)(const struct clap_preset_discovery_metadata_receiver *receiver, uint32_t flags);
  void(CLAP_ABI *add_creator)(const struct clap_preset_discovery_metadata_receiver *receiver, const char *creator);
  void(CLAP_ABI *set_description)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                  const char *description);
  void(CLAP_ABI *set_timestamps)(const struct clap_preset_discovery_metadata_receiver *receiver,
                                 clap_timestamp creation_time, clap_timestamp modification_time);
  void(CLAP_ABI *add_feature)(const struct clap_preset_discovery_metadata_receiver *receiver, const char *feature);
  void(CLAP_ABI *add_extra_info)(const struct clap_preset_discovery_metadata_receiver *receiver, const char *key,
                                 const char *value);
} clap_preset_discovery_metadata_receiver_t;

// Three string pointers, 24 bytes.
typedef struct clap_preset_discovery_filetype {
  const char *name;
  const char *description;     // may be null
  const char *file_extension;  // without the dot; null or empty: every file
} clap_preset_discovery_filetype_t;

// flags at 0, 4 padding bytes, name at 8, kind at 16, 4 padding bytes, location at 24: 32 bytes in
// all.
typedef struct clap_preset_discovery_location {
  uint32_t flags;  // CLAP_PRESET_DISCOVERY_IS_*
  const char *name;
  uint32_t kind;         // clap_preset_discovery_location_kind
  const char *location;  // a path for FILE, null for PLUGIN
} clap_preset_discovery_location_t;

// flags at 0, padding to 8, six string pointers from 8 to 56 and release_timestamp at 56: 64
// bytes.
typedef struct clap_preset_discovery_soundpack {
  uint32_t flags;
  const char *id;
  const char *name;
  const char *description;
  const char *homepage_url;
  const char *vendor;
  const char *image_path;
  clap_timestamp release_timestamp;
} clap_preset_discovery_soundpack_t;

// version, 4 padding bytes and three string pointers: 16 + 3 * 8 = 40 bytes.
typedef struct clap_preset_discovery_provider_descriptor {
  clap_version_t clap_version;
  const char *id;
  const char *name;
  const char *vendor;  // may be null
} clap_preset_discovery_provider_descriptor_t;

// Plugin side: made by the factory, called by the host one function at a time.
typedef struct clap_preset_discovery_provider {
  // desc at 0, provider_data at 8 and four functions from 16 to 40: 48 bytes.
  const clap_preset_discovery_provider_descriptor_t *desc;
  void *provider_data;
  bool(CLAP_ABI *init)(const struct clap_preset_discovery_provider *provider);
  void(CLAP_ABI *destroy)(const struct clap_preset_discovery_provider *provider);
  // location_kind is one of clap_preset_discovery_location_kind and location is null for the
  // PLUGIN kind; the presets found go to metadata_receiver rather than into the return value.
  bool(CLAP_ABI *get_metadata)(const struct clap_preset_discovery_provider *provider, uint32_t location_kind,
                               const char *location,
                               const clap_preset_discovery_metadata_receiver_t *metadata_receiver);
  const void *(CLAP_ABI *get_extension)(const struct clap_preset_discovery_provider *provider,
                                        const char *extension_id);
} clap_preset_discovery_provider_t;

// Host side: what a provider declares its file types and locations to during init.
typedef struct clap_preset_discovery_indexer {
  // version, 4 padding bytes, four strings from 16, indexer_data at 48 and four functions from 56
  // to 80: 88 bytes.
  clap_version_t clap_version;
  const char *name;
  const char *vendor;
  const char *url;
  const char *version;
  void *indexer_data;
  bool(CLAP_ABI *declare_filetype)(const struct clap_preset_discovery_indexer *indexer,
                                   const clap_preset_discovery_filetype_t *filetype);
  bool(CLAP_ABI *declare_location)(const struct clap_preset_discovery_indexer *indexer,
                                   const clap_preset_discovery_location_t *location);
  bool(CLAP_ABI *declare_soundpack)(const struct clap_preset_discovery_indexer *indexer,
                                    const clap_preset_discovery_soundpack_t *soundpack);
  const void *(CLAP_ABI *get_extension)(const struct clap_preset_discovery_indexer *indexer,
                                        const char *extension_id);
} clap_preset_discovery_indexer_t;

// Same shape as clap_plugin_factory, 24 bytes: count, a descriptor by index from 0 to count() - 1,
// and create by provider id.
typedef struct clap_preset_discovery_factory {
  uint32_t(CLAP_ABI *count)(const struct clap_preset_discovery_factory *factory);
  const clap_preset_discovery_provider_descriptor_t *(CLAP_ABI *get_descriptor)(
      const struct clap_preset_discovery_factory *factory, uint32_t index);
  const clap_preset_discovery_provider_t *(CLAP_ABI *create)(const struct clap_preset_discovery_factory *factory,
                                                             const clap_preset_discovery_indexer_t *indexer,
                                                             const char *provider_id);
} clap_preset_discovery_factory_t;

// One function pointer, 8 bytes; the three arguments are those a receiver got for the preset
// during get_metadata.
typedef struct clap_plugin_preset_load {
  // Main thread: loads the preset the discovery reported at (kind, location, load_key).
  bool(CLAP_ABI *from_location)(const clap_plugin_t *plugin, uint32_t location_kind, const char *location,
                                const char *load_key);
} clap_plugin_preset_load_t;

// Two function pointers, 16 bytes.
typedef struct clap_host_preset_load {
  void(CLAP_ABI *on_error)(const clap_host_t *host, uint32_t location_kind, const char *location,
                           const char *load_key, int32_t os_error, const char *msg);
  void(CLAP_ABI *loaded)(const clap_host_t *host, uint32_t location_kind, const char *location,
                         const char *load_key);
} clap_host_preset_load_t;

// ---- audio ports, configurable audio ports, latency -------------------------------

enum {
  // Bits of clap_audio_port_info::flags; they can be combined.
  CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
  CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
  CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

// 288 bytes: id at 0, name from 4 to 260 with no padding, flags 260, channel_count 264, 4 padding
// bytes, port_type 272, in_place_pair 280 and 4 tail bytes to reach a multiple of 8.
typedef struct clap_audio_port_info {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  uint32_t flags;
  uint32_t channel_count;
  const char *port_type;  // "mono", "stereo", or null/"" for unspecified
  clap_id in_place_pair;
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports {
  // is_input chooses the side; get takes an index from 0 to count(plugin, is_input) - 1 and fills
  // info.
  uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin, bool is_input);
  bool(CLAP_ABI *get)(const clap_plugin_t *plugin, uint32_t index, bool is_input, clap_audio_port_info_t *info);
} clap_plugin_audio_ports_t;

// is_input at 0, 3 padding bytes, port_index 4, channel_count 8, 4 padding bytes, then the
// pointers at 16 and 24: 32 bytes.
typedef struct clap_audio_port_configuration_request {
  bool is_input;
  uint32_t port_index;
  uint32_t channel_count;
  const char *port_type;       // may be null
  const void *port_details;    // only for surround and ambisonic types
} clap_audio_port_configuration_request_t;

// Both functions take an array of request_count requests, one per port to configure.
typedef struct clap_plugin_configurable_audio_ports {
  bool(CLAP_ABI *can_apply_configuration)(const clap_plugin_t *plugin,
                                          const struct clap_audio_port_configuration_request *requests,
                                          uint32_t request_count);
  bool(CLAP_ABI *apply_configuration)(const clap_plugin_t *plugin,
                                      const struct clap_audio_port_configuration_request *requests,
                                      uint32_t request_count);
} clap_plugin_configurable_audio_ports_t;

// One function pointer, 8 bytes; get reports the plugin's latency in samples.
typedef struct clap_plugin_latency {
  uint32_t(CLAP_ABI *get)(const clap_plugin_t *plugin);
} clap_plugin_latency_t;

// ---- timer support ------------------------------------------------------------------

typedef struct clap_plugin_timer_support {
  // timer_id is the id that clap_host_timer_support::register_timer wrote out.
  void(CLAP_ABI *on_timer)(const clap_plugin_t *plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support {
  // On success register_timer writes timer_id; the same id later reaches on_timer and is passed to
  // unregister_timer.
  bool(CLAP_ABI *register_timer)(const clap_host_t *host, uint32_t period_ms, clap_id *timer_id);
  bool(CLAP_ABI *unregister_timer)(const clap_host_t *host, clap_id timer_id);
} clap_host_timer_support_t;

// ---- editor ("clap.gui") ------------------------------------------------------------

typedef struct clap_window {
  // api at 0, then an 8-byte union at 8; all four members share offset 8, and x11 fits because
  // unsigned long is 8 bytes on this target.
  const char *api;
  union {
    clap_nsview cocoa;
    clap_xwnd x11;
    clap_hwnd win32;
    void *ptr;
  };
} clap_window_t;

// Three bools at 0, 1 and 2, one padding byte, then two uint32_t at 4 and 8: 12 bytes, 4-aligned.
typedef struct clap_gui_resize_hints {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  uint32_t aspect_ratio_width;
  uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

// Fifteen function pointers, 120 bytes.
typedef struct clap_plugin_gui {
  // api is one of the CLAP_WINDOW_API_* strings and is compared by content.
  bool(CLAP_ABI *is_api_supported)(const clap_plugin_t *plugin, const char *api, bool is_floating);
  // Reports through its two out parameters.
  bool(CLAP_ABI *get_preferred_api)(const clap_plugin_t *plugin, const char **api, bool *is_floating);
  bool(CLAP_ABI *create)(const clap_plugin_t *plugin, const char *api, bool is_floating);
  void(CLAP_ABI *destroy)(const clap_plugin_t *plugin);
  bool(CLAP_ABI *set_scale)(const clap_plugin_t *plugin, double scale);
  // width and height are out parameters.
  bool(CLAP_ABI *get_size)(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);
  bool(CLAP_ABI *can_resize)(const clap_plugin_t *plugin);
  bool(CLAP_ABI *get_resize_hints)(const clap_plugin_t *plugin, clap_gui_resize_hints_t *hints);
  // width and height are in-out: they carry a proposed size in and the adjusted size out.
  bool(CLAP_ABI *adjust_size)(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);
  bool(CLAP_ABI *set_size)(const clap_plugin_t *plugin, uint32_t width, uint32_t height);
  // window->api tells which union member of the window holds the parent handle.
  bool(CLAP_ABI *set_parent)(const clap_plugin_t *plugin, const clap_window_t *window);
  bool(CLAP_ABI *set_transient)(const clap_plugin_t *plugin, const clap_window_t *window);
  void(CLAP_ABI *suggest_title)(const clap_plugin_t *plugin, const char *title);
  bool(CLAP_ABI *show)(const clap_plugin_t *plugin);
  bool(CLAP_ABI *hide)(const clap_plugin_t *plugin);
} clap_plugin_gui_t;

// ---- remote controls ("clap.remote-controls/2") and render mode ("clap.render") ------

static constexpr char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
// Remote controls also has a second spelling; clap.render has only one.
static constexpr char CLAP_EXT_REMOTE_CONTROLS_COMPAT[] = "clap.remote-controls.draft/2";
static constexpr char CLAP_EXT_RENDER[] = "clap.render";
// The length of clap_remote_controls_page::param_ids.
enum { CLAP_REMOTE_CONTROLS_COUNT = 8 };
// Values for clap_plugin_render_mode, an int32_t, as passed to clap_plugin_render::set.
enum { CLAP_RENDER_REALTIME = 0, CLAP_RENDER_OFFLINE = 1 };
typedef int32_t clap_plugin_render_mode;

// One page of eight controller slots; unused slots hold CLAP_INVALID_ID.
typedef struct clap_remote_controls_page {
  char section_name[CLAP_NAME_SIZE];
  clap_id page_id;
  char page_name[CLAP_NAME_SIZE];
  clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT];
  bool is_for_preset;
} clap_remote_controls_page_t;

typedef struct clap_plugin_remote_controls {
  uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin);
  // Fills the caller's page record; page_index runs from 0 to count() - 1.
  bool(CLAP_ABI *get)(const clap_plugin_t *plugin, uint32_t page_index, clap_remote_controls_page_t *page);
} clap_plugin_remote_controls_t;

typedef struct clap_plugin_render {
  // Two function pointers, 16 bytes.
  bool(CLAP_ABI *has_hard_realtime_requirement)(const clap_plugin_t *plugin);
  bool(CLAP_ABI *set)(const clap_plugin_t *plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;
// The host's side of "clap.gui" (same id). Sizes are physical pixels on X11.
typedef struct clap_host_gui {
  // Five function pointers, 40 bytes.
  void(CLAP_ABI *resize_hints_changed)(const clap_host_t *host);
  bool(CLAP_ABI *request_resize)(const clap_host_t *host, uint32_t width, uint32_t height);
  bool(CLAP_ABI *request_show)(const clap_host_t *host);
  bool(CLAP_ABI *request_hide)(const clap_host_t *host);
  void(CLAP_ABI *closed)(const clap_host_t *host, bool was_destroyed);
} clap_host_gui_t;

}  // extern "C"

// ---- layout checks (x86-64 System V) -------------------------------------------------

#define CLAPDEFS_RECORD(T, size_, align_) \
  static_assert(sizeof(T) == (size_), #T " size"); \
  static_assert(alignof(T) == (align_), #T " alignment")
// offsetof is defined for standard-layout types, which these C records are; each failing check
// names the record and field in its message.
#define CLAPDEFS_FIELD(T, f, off) static_assert(offsetof(T, f) == (off), #T "." #f " offset")

// Every size and offset below assumes 8-byte pointers and long and a 1-byte bool; on an LLP64
// target, where long is 4 bytes, clap_xwnd and many offsets would differ, so this check fails
// first with a clear message.
static_assert(sizeof(void *) == 8 && sizeof(long) == 8 && sizeof(bool) == 1, "LP64 target expected");

// 12 bytes with 4-byte alignment, the source of the 4-byte gap after every leading version field.
CLAPDEFS_RECORD(clap_version_t, 12, 4);
CLAPDEFS_FIELD(clap_version_t, major, 0);
CLAPDEFS_FIELD(clap_version_t, minor, 4);
CLAPDEFS_FIELD(clap_version_t, revision, 8);

// init at 16 rather than 12 confirms the padding after the version.
CLAPDEFS_RECORD(clap_plugin_entry_t, 40, 8);
CLAPDEFS_FIELD(clap_plugin_entry_t, clap_version, 0);
CLAPDEFS_FIELD(clap_plugin_entry_t, init, 16);
CLAPDEFS_FIELD(clap_plugin_entry_t, deinit, 24);
CLAPDEFS_FIELD(clap_plugin_entry_t, get_factory, 32);

CLAPDEFS_RECORD(clap_plugin_factory_t, 24, 8);
CLAPDEFS_FIELD(clap_plugin_factory_t, get_plugin_count, 0);
CLAPDEFS_FIELD(clap_plugin_factory_t, get_plugin_descriptor, 8);
CLAPDEFS_FIELD(clap_plugin_factory_t, create_plugin, 16);

// id at 16 and features at 80 make 88 bytes.
CLAPDEFS_RECORD(clap_plugin_descriptor_t, 88, 8);
CLAPDEFS_FIELD(clap_plugin_descriptor_t, clap_version, 0);
CLAPDEFS_FIELD(clap_plugin_descriptor_t, id, 16);
CLAPDEFS_FIELD(clap_plugin_descriptor_t, name, 24);
CLAPDEFS_FIELD(clap_plugin_descriptor_t, vendor, 32);
CLAPDEFS_FIELD(clap_plugin_descriptor_t, url, 40);
CLAPDEFS_FIELD(clap_plugin_descriptor_t, manual_url, 48);
CLAPDEFS_FIELD(clap_plugin_descriptor_t, support_url, 56);
CLAPDEFS_FIELD(clap_plugin_descriptor_t, version, 64);
CLAPDEFS_FIELD(clap_plugin_descriptor_t, description, 72);
CLAPDEFS_FIELD(clap_plugin_descriptor_t, features, 80);

// desc and plugin_data, then the functions at 16 through 88 in steps of 8.
CLAPDEFS_RECORD(clap_plugin_t, 96, 8);
CLAPDEFS_FIELD(clap_plugin_t, desc, 0);
CLAPDEFS_FIELD(clap_plugin_t, plugin_data, 8);
CLAPDEFS_FIELD(clap_plugin_t, init, 16);
CLAPDEFS_FIELD(clap_plugin_t, destroy, 24);
CLAPDEFS_FIELD(clap_plugin_t, activate, 32);
CLAPDEFS_FIELD(clap_plugin_t, deactivate, 40);
CLAPDEFS_FIELD(clap_plugin_t, start_processing, 48);
CLAPDEFS_FIELD(clap_plugin_t, stop_processing, 56);
CLAPDEFS_FIELD(clap_plugin_t, reset, 64);
CLAPDEFS_FIELD(clap_plugin_t, process, 72);
CLAPDEFS_FIELD(clap_plugin_t, get_extension, 80);
CLAPDEFS_FIELD(clap_plugin_t, on_main_thread, 88);

// host_data at 16, then strings and functions up to request_callback at 80.
CLAPDEFS_RECORD(clap_host_t, 88, 8);
CLAPDEFS_FIELD(clap_host_t, clap_version, 0);
CLAPDEFS_FIELD(clap_host_t, host_data, 16);
CLAPDEFS_FIELD(clap_host_t, name, 24);
CLAPDEFS_FIELD(clap_host_t, vendor, 32);
CLAPDEFS_FIELD(clap_host_t, url, 40);
CLAPDEFS_FIELD(clap_host_t, version, 48);
CLAPDEFS_FIELD(clap_host_t, get_extension, 56);
CLAPDEFS_FIELD(clap_host_t, request_restart, 64);
CLAPDEFS_FIELD(clap_host_t, request_process, 72);
CLAPDEFS_FIELD(clap_host_t, request_callback, 80);

// transport at 16 confirms the 4 padding bytes after frames_count at 8.
CLAPDEFS_RECORD(clap_process_t, 64, 8);
CLAPDEFS_FIELD(clap_process_t, steady_time, 0);
CLAPDEFS_FIELD(clap_process_t, frames_count, 8);
CLAPDEFS_FIELD(clap_process_t, transport, 16);
CLAPDEFS_FIELD(clap_process_t, audio_inputs, 24);
CLAPDEFS_FIELD(clap_process_t, audio_outputs, 32);
CLAPDEFS_FIELD(clap_process_t, audio_inputs_count, 40);
CLAPDEFS_FIELD(clap_process_t, audio_outputs_count, 44);
CLAPDEFS_FIELD(clap_process_t, in_events, 48);
CLAPDEFS_FIELD(clap_process_t, out_events, 56);

// The two 32-bit counts fill 16 to 24, so constant_mask needs no padding.
CLAPDEFS_RECORD(clap_audio_buffer_t, 32, 8);
CLAPDEFS_FIELD(clap_audio_buffer_t, data32, 0);
CLAPDEFS_FIELD(clap_audio_buffer_t, data64, 8);
CLAPDEFS_FIELD(clap_audio_buffer_t, channel_count, 16);
CLAPDEFS_FIELD(clap_audio_buffer_t, latency, 20);
CLAPDEFS_FIELD(clap_audio_buffer_t, constant_mask, 24);

// Alignment 4, not 8, because the header holds no pointer or 64-bit field.
CLAPDEFS_RECORD(clap_event_header_t, 16, 4);
CLAPDEFS_FIELD(clap_event_header_t, size, 0);
CLAPDEFS_FIELD(clap_event_header_t, time, 4);
CLAPDEFS_FIELD(clap_event_header_t, space_id, 8);
CLAPDEFS_FIELD(clap_event_header_t, type, 10);
CLAPDEFS_FIELD(clap_event_header_t, flags, 12);

CLAPDEFS_RECORD(clap_input_events_t, 24, 8);
CLAPDEFS_FIELD(clap_input_events_t, ctx, 0);
CLAPDEFS_FIELD(clap_input_events_t, size, 8);
CLAPDEFS_FIELD(clap_input_events_t, get, 16);

CLAPDEFS_RECORD(clap_output_events_t, 16, 8);
CLAPDEFS_FIELD(clap_output_events_t, ctx, 0);
CLAPDEFS_FIELD(clap_output_events_t, try_push, 8);

// cookie at 24 and value at 48 confirm the padding after param_id and after key.
CLAPDEFS_RECORD(clap_event_param_value_t, 56, 8);
CLAPDEFS_FIELD(clap_event_param_value_t, header, 0);
CLAPDEFS_FIELD(clap_event_param_value_t, param_id, 16);
CLAPDEFS_FIELD(clap_event_param_value_t, cookie, 24);
CLAPDEFS_FIELD(clap_event_param_value_t, note_id, 32);
CLAPDEFS_FIELD(clap_event_param_value_t, port_index, 36);
CLAPDEFS_FIELD(clap_event_param_value_t, channel, 38);
CLAPDEFS_FIELD(clap_event_param_value_t, key, 40);
CLAPDEFS_FIELD(clap_event_param_value_t, value, 48);

// Size 20 with alignment 4: no tail padding.
CLAPDEFS_RECORD(clap_event_param_gesture_t, 20, 4);
CLAPDEFS_FIELD(clap_event_param_gesture_t, header, 0);
CLAPDEFS_FIELD(clap_event_param_gesture_t, param_id, 16);

// 1320 = 1296 + 3 * 8, the three doubles after the two char arrays.
CLAPDEFS_RECORD(clap_param_info_t, 1320, 8);
CLAPDEFS_FIELD(clap_param_info_t, id, 0);
CLAPDEFS_FIELD(clap_param_info_t, flags, 4);
CLAPDEFS_FIELD(clap_param_info_t, cookie, 8);
CLAPDEFS_FIELD(clap_param_info_t, name, 16);
CLAPDEFS_FIELD(clap_param_info_t, module, 272);
CLAPDEFS_FIELD(clap_param_info_t, min_value, 1296);
CLAPDEFS_FIELD(clap_param_info_t, max_value, 1304);
CLAPDEFS_FIELD(clap_param_info_t, default_value, 1312);

CLAPDEFS_RECORD(clap_plugin_params_t, 48, 8);
CLAPDEFS_FIELD(clap_plugin_params_t, count, 0);
CLAPDEFS_FIELD(clap_plugin_params_t, get_info, 8);
CLAPDEFS_FIELD(clap_plugin_params_t, get_value, 16);
CLAPDEFS_FIELD(clap_plugin_params_t, value_to_text, 24);
CLAPDEFS_FIELD(clap_plugin_params_t, text_to_value, 32);
CLAPDEFS_FIELD(clap_plugin_params_t, flush, 40);

CLAPDEFS_RECORD(clap_host_params_t, 24, 8);
CLAPDEFS_FIELD(clap_host_params_t, rescan, 0);
CLAPDEFS_FIELD(clap_host_params_t, clear, 8);
CLAPDEFS_FIELD(clap_host_params_t, request_flush, 16);

CLAPDEFS_RECORD(clap_istream_t, 16, 8);
CLAPDEFS_FIELD(clap_istream_t, ctx, 0);
CLAPDEFS_FIELD(clap_istream_t, read, 8);

CLAPDEFS_RECORD(clap_ostream_t, 16, 8);
CLAPDEFS_FIELD(clap_ostream_t, ctx, 0);
CLAPDEFS_FIELD(clap_ostream_t, write, 8);

CLAPDEFS_RECORD(clap_plugin_state_t, 16, 8);
CLAPDEFS_FIELD(clap_plugin_state_t, save, 0);
CLAPDEFS_FIELD(clap_plugin_state_t, load, 8);

CLAPDEFS_RECORD(clap_universal_plugin_id_t, 16, 8);
CLAPDEFS_FIELD(clap_universal_plugin_id_t, abi, 0);
CLAPDEFS_FIELD(clap_universal_plugin_id_t, id, 8);

// Ten functions after receiver_data, from 8 to 80.
CLAPDEFS_RECORD(clap_preset_discovery_metadata_receiver_t, 88, 8);
CLAPDEFS_FIELD(clap_preset_discovery_metadata_receiver_t, receiver_data, 0);
CLAPDEFS_FIELD(clap_preset_discovery_metadata_receiver_t, on_error, 8);
CLAPDEFS_FIELD(clap_preset_discovery_metadata_receiver_t, begin_preset, 16);
CLAPDEFS_FIELD(clap_preset_discovery_metadata_receiver_t, add_plugin_id, 24);
CLAPDEFS_FIELD(clap_preset_discovery_metadata_receiver_t, set_soundpack_id, 32);
CLAPDEFS_FIELD(clap_preset_discovery_metadata_receiver_t, set_flags, 40);
CLAPDEFS_FIELD(clap_preset_discovery_metadata_receiver_t, add_creator, 48);
CLAPDEFS_FIELD(clap_preset_discovery_metadata_receiver_t, set_description, 56);
CLAPDEFS_FIELD(clap_preset_discovery_metadata_receiver_t, set_timestamps, 64);
CLAPDEFS_FIELD(clap_preset_discovery_metadata_receiver_t, add_feature, 72);
CLAPDEFS_FIELD(clap_preset_discovery_metadata_receiver_t, add_extra_info, 80);

CLAPDEFS_RECORD(clap_preset_discovery_filetype_t, 24, 8);
CLAPDEFS_FIELD(clap_preset_discovery_filetype_t, name, 0);
CLAPDEFS_FIELD(clap_preset_discovery_filetype_t, description, 8);
CLAPDEFS_FIELD(clap_preset_discovery_filetype_t, file_extension, 16);

// kind at 16 and location at 24 confirm the padding after each 32-bit field.
CLAPDEFS_RECORD(clap_preset_discovery_location_t, 32, 8);
CLAPDEFS_FIELD(clap_preset_discovery_location_t, flags, 0);
CLAPDEFS_FIELD(clap_preset_discovery_location_t, name, 8);
CLAPDEFS_FIELD(clap_preset_discovery_location_t, kind, 16);
CLAPDEFS_FIELD(clap_preset_discovery_location_t, location, 24);

CLAPDEFS_RECORD(clap_preset_discovery_soundpack_t, 64, 8);
CLAPDEFS_FIELD(clap_preset_discovery_soundpack_t, flags, 0);
CLAPDEFS_FIELD(clap_preset_discovery_soundpack_t, id, 8);
CLAPDEFS_FIELD(clap_preset_discovery_soundpack_t, name, 16);
CLAPDEFS_FIELD(clap_preset_discovery_soundpack_t, description, 24);
CLAPDEFS_FIELD(clap_preset_discovery_soundpack_t, homepage_url, 32);
CLAPDEFS_FIELD(clap_preset_discovery_soundpack_t, vendor, 40);
CLAPDEFS_FIELD(clap_preset_discovery_soundpack_t, image_path, 48);
CLAPDEFS_FIELD(clap_preset_discovery_soundpack_t, release_timestamp, 56);

CLAPDEFS_RECORD(clap_preset_discovery_provider_descriptor_t, 40, 8);
CLAPDEFS_FIELD(clap_preset_discovery_provider_descriptor_t, clap_version, 0);
CLAPDEFS_FIELD(clap_preset_discovery_provider_descriptor_t, id, 16);
CLAPDEFS_FIELD(clap_preset_discovery_provider_descriptor_t, name, 24);
CLAPDEFS_FIELD(clap_preset_discovery_provider_descriptor_t, vendor, 32);

// Four functions from 16 to 40 follow desc and provider_data.
CLAPDEFS_RECORD(clap_preset_discovery_provider_t, 48, 8);
CLAPDEFS_FIELD(clap_preset_discovery_provider_t, desc, 0);
CLAPDEFS_FIELD(clap_preset_discovery_provider_t, provider_data, 8);
CLAPDEFS_FIELD(clap_preset_discovery_provider_t, init, 16);
CLAPDEFS_FIELD(clap_preset_discovery_provider_t, destroy, 24);
CLAPDEFS_FIELD(clap_preset_discovery_provider_t, get_metadata, 32);
CLAPDEFS_FIELD(clap_preset_discovery_provider_t, get_extension, 40);

// indexer_data at 48 follows the four strings from 16 to 40.
CLAPDEFS_RECORD(clap_preset_discovery_indexer_t, 88, 8);
CLAPDEFS_FIELD(clap_preset_discovery_indexer_t, clap_version, 0);
CLAPDEFS_FIELD(clap_preset_discovery_indexer_t, name, 16);
CLAPDEFS_FIELD(clap_preset_discovery_indexer_t, vendor, 24);
CLAPDEFS_FIELD(clap_preset_discovery_indexer_t, url, 32);
CLAPDEFS_FIELD(clap_preset_discovery_indexer_t, version, 40);
CLAPDEFS_FIELD(clap_preset_discovery_indexer_t, indexer_data, 48);
CLAPDEFS_FIELD(clap_preset_discovery_indexer_t, declare_filetype, 56);
CLAPDEFS_FIELD(clap_preset_discovery_indexer_t, declare_location, 64);
CLAPDEFS_FIELD(clap_preset_discovery_indexer_t, declare_soundpack, 72);
CLAPDEFS_FIELD(clap_preset_discovery_indexer_t, get_extension, 80);

CLAPDEFS_RECORD(clap_preset_discovery_factory_t, 24, 8);
CLAPDEFS_FIELD(clap_preset_discovery_factory_t, count, 0);
CLAPDEFS_FIELD(clap_preset_discovery_factory_t, get_descriptor, 8);
CLAPDEFS_FIELD(clap_preset_discovery_factory_t, create, 16);

CLAPDEFS_RECORD(clap_plugin_preset_load_t, 8, 8);
CLAPDEFS_FIELD(clap_plugin_preset_load_t, from_location, 0);

CLAPDEFS_RECORD(clap_host_preset_load_t, 16, 8);
CLAPDEFS_FIELD(clap_host_preset_load_t, on_error, 0);
CLAPDEFS_FIELD(clap_host_preset_load_t, loaded, 8);

// Lengths including the NUL: 31 + 1, 37 + 1, 18 + 1 and 24 + 1 bytes; any edit to one of the four
// preset ids changes its size and stops the build.
static_assert(sizeof CLAP_PRESET_DISCOVERY_FACTORY_ID == 32 && sizeof CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT == 38 &&
                  sizeof CLAP_EXT_PRESET_LOAD == 19 && sizeof CLAP_EXT_PRESET_LOAD_COMPAT == 25,
              "preset id lengths");

// flags at 260 is 4 + 256, right after name; port_type at 272 confirms 4 padding bytes after
// channel_count.
CLAPDEFS_RECORD(clap_audio_port_info_t, 288, 8);
CLAPDEFS_FIELD(clap_audio_port_info_t, id, 0);
CLAPDEFS_FIELD(clap_audio_port_info_t, name, 4);
CLAPDEFS_FIELD(clap_audio_port_info_t, flags, 260);
CLAPDEFS_FIELD(clap_audio_port_info_t, channel_count, 264);
CLAPDEFS_FIELD(clap_audio_port_info_t, port_type, 272);
CLAPDEFS_FIELD(clap_audio_port_info_t, in_place_pair, 280);

CLAPDEFS_RECORD(clap_plugin_audio_ports_t, 16, 8);
CLAPDEFS_FIELD(clap_plugin_audio_ports_t, count, 0);
CLAPDEFS_FIELD(clap_plugin_audio_ports_t, get, 8);

// port_index at 4 confirms 3 padding bytes after is_input; port_type at 16 confirms 4 more after
// channel_count.
CLAPDEFS_RECORD(clap_audio_port_configuration_request_t, 32, 8);
CLAPDEFS_FIELD(clap_audio_port_configuration_request_t, is_input, 0);
CLAPDEFS_FIELD(clap_audio_port_configuration_request_t, port_index, 4);
CLAPDEFS_FIELD(clap_audio_port_configuration_request_t, channel_count, 8);
CLAPDEFS_FIELD(clap_audio_port_configuration_request_t, port_type, 16);
CLAPDEFS_FIELD(clap_audio_port_configuration_request_t, port_details, 24);

CLAPDEFS_RECORD(clap_plugin_configurable_audio_ports_t, 16, 8);
CLAPDEFS_FIELD(clap_plugin_configurable_audio_ports_t, can_apply_configuration, 0);
CLAPDEFS_FIELD(clap_plugin_configurable_audio_ports_t, apply_configuration, 8);

CLAPDEFS_RECORD(clap_plugin_latency_t, 8, 8);
CLAPDEFS_FIELD(clap_plugin_latency_t, get, 0);

CLAPDEFS_RECORD(clap_plugin_timer_support_t, 8, 8);
CLAPDEFS_FIELD(clap_plugin_timer_support_t, on_timer, 0);

CLAPDEFS_RECORD(clap_host_timer_support_t, 16, 8);
CLAPDEFS_FIELD(clap_host_timer_support_t, register_timer, 0);
CLAPDEFS_FIELD(clap_host_timer_support_t, unregister_timer, 8);

// All four union members report offset 8, so reading x11 or ptr reaches the same bytes.
CLAPDEFS_RECORD(clap_window_t, 16, 8);
CLAPDEFS_FIELD(clap_window_t, api, 0);
CLAPDEFS_FIELD(clap_window_t, cocoa, 8);
CLAPDEFS_FIELD(clap_window_t, x11, 8);
CLAPDEFS_FIELD(clap_window_t, win32, 8);
CLAPDEFS_FIELD(clap_window_t, ptr, 8);

// The aspect ratio fields at 4 and 8 confirm one padding byte after the three bools.
CLAPDEFS_RECORD(clap_gui_resize_hints_t, 12, 4);
CLAPDEFS_FIELD(clap_gui_resize_hints_t, can_resize_horizontally, 0);
CLAPDEFS_FIELD(clap_gui_resize_hints_t, can_resize_vertically, 1);
CLAPDEFS_FIELD(clap_gui_resize_hints_t, preserve_aspect_ratio, 2);
CLAPDEFS_FIELD(clap_gui_resize_hints_t, aspect_ratio_width, 4);
CLAPDEFS_FIELD(clap_gui_resize_hints_t, aspect_ratio_height, 8);

// hide at 112 is the fifteenth pointer, ending at 120.
CLAPDEFS_RECORD(clap_plugin_gui_t, 120, 8);
CLAPDEFS_FIELD(clap_plugin_gui_t, is_api_supported, 0);
CLAPDEFS_FIELD(clap_plugin_gui_t, get_preferred_api, 8);
CLAPDEFS_FIELD(clap_plugin_gui_t, create, 16);
CLAPDEFS_FIELD(clap_plugin_gui_t, destroy, 24);
CLAPDEFS_FIELD(clap_plugin_gui_t, set_scale, 32);
CLAPDEFS_FIELD(clap_plugin_gui_t, get_size, 40);
CLAPDEFS_FIELD(clap_plugin_gui_t, can_resize, 48);
CLAPDEFS_FIELD(clap_plugin_gui_t, get_resize_hints, 56);
CLAPDEFS_FIELD(clap_plugin_gui_t, adjust_size, 64);
CLAPDEFS_FIELD(clap_plugin_gui_t, set_size, 72);
CLAPDEFS_FIELD(clap_plugin_gui_t, set_parent, 80);
CLAPDEFS_FIELD(clap_plugin_gui_t, set_transient, 88);
CLAPDEFS_FIELD(clap_plugin_gui_t, suggest_title, 96);
CLAPDEFS_FIELD(clap_plugin_gui_t, show, 104);
CLAPDEFS_FIELD(clap_plugin_gui_t, hide, 112);

// 552 includes three padding bytes after is_for_preset at 548.
CLAPDEFS_RECORD(clap_remote_controls_page_t, 552, 4);
CLAPDEFS_FIELD(clap_remote_controls_page_t, section_name, 0);
CLAPDEFS_FIELD(clap_remote_controls_page_t, page_id, 256);
CLAPDEFS_FIELD(clap_remote_controls_page_t, page_name, 260);
CLAPDEFS_FIELD(clap_remote_controls_page_t, param_ids, 516);
CLAPDEFS_FIELD(clap_remote_controls_page_t, is_for_preset, 548);

CLAPDEFS_RECORD(clap_plugin_remote_controls_t, 16, 8);
CLAPDEFS_FIELD(clap_plugin_remote_controls_t, count, 0);
CLAPDEFS_FIELD(clap_plugin_remote_controls_t, get, 8);

// Two function pointers at 0 and 8.
CLAPDEFS_RECORD(clap_plugin_render_t, 16, 8);
CLAPDEFS_FIELD(clap_plugin_render_t, has_hard_realtime_requirement, 0);
CLAPDEFS_FIELD(clap_plugin_render_t, set, 8);
// Five function pointers from 0 to 32, 40 bytes.
CLAPDEFS_RECORD(clap_host_gui_t, 40, 8);
CLAPDEFS_FIELD(clap_host_gui_t, resize_hints_changed, 0);
CLAPDEFS_FIELD(clap_host_gui_t, request_resize, 8);
CLAPDEFS_FIELD(clap_host_gui_t, request_show, 16);
CLAPDEFS_FIELD(clap_host_gui_t, request_hide, 24);
CLAPDEFS_FIELD(clap_host_gui_t, closed, 32);

#undef CLAPDEFS_RECORD
#undef CLAPDEFS_FIELD
