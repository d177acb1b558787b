/*
 * Declares the C records through which host and plug-in call each other, as structs of function
 * pointers with context fields. The host reaches the library through
 * clap_plugin_entry::get_factory with a factory id string; the plug-in factory creates clap_plugin
 * records, and the preset-discovery factory creates providers that talk back through the indexer
 * and the metadata receiver. Both clap_plugin and clap_host expose get_extension, which maps a
 * CLAP_EXT_* id string to that side's table for the extension. Audio and events cross in
 * clap_process: buffers per port, plus input and output event lists made of records that each
 * begin with clap_event_header.
 */
#pragma once

// Our declarations of the part of the CLAP 1.2.5 C interface that the plug-in library and the
// offline host use: records, identifiers and constants, laid out exactly as the interface
// defines them (x86_64, natural alignment). Only what is used is declared; every record here
// has its size and field offsets pinned by the static assertions at the end of this file.

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- versions, ids, strings ----

struct clap_version {
    // 12 bytes with 4-byte alignment, so a record that starts with it and then holds a pointer
    // pads to offset 16; clap_host, clap_plugin_descriptor, clap_plugin_entry and the indexer all
    // do.
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};

using clap_id = std::uint32_t;

// The version whose layouts are declared and asserted in this file.
inline constexpr clap_version kClapVersion{1, 2, 5};
// All bits set, 4294967295, the value reserved for "no id", such as an in_place_pair with no
// partner port.
inline constexpr clap_id CLAP_INVALID_ID = 0xFFFFFFFFu;
// Fixed char arrays hold strings with their terminating zero, so a name fits at most 255
// characters and a path or module 1023.
inline constexpr std::size_t CLAP_NAME_SIZE = 256;
inline constexpr std::size_t CLAP_PATH_SIZE = 1024;
// Beat positions are fixed point, beats times 2147483648; 1.5 beats is 3221225472, and dividing by
// the factor gives beats back.
inline constexpr std::int64_t CLAP_BEATTIME_FACTOR = std::int64_t(1) << 31;
// Seconds use the same scale; 2 seconds is 4294967296.
inline constexpr std::int64_t CLAP_SECTIME_FACTOR = std::int64_t(1) << 31;

// Four single bytes, alpha first, with no padding: 4 bytes.
struct clap_color {
    std::uint8_t alpha;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// ---- events ----

inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Values of header.type; they mean these kinds only when header.space_id is
// CLAP_CORE_EVENT_SPACE_ID.
enum : std::uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

struct clap_event_header {
    // Because every event carries its whole size, a reader can step over an event whose type it
    // doesn't handle.
    std::uint32_t size; // of the whole event, header included
    std::uint32_t time; // frame offset within the block
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};

// Layout: note_id at 16, port_index 20, channel 22, key 24, then 6 padding bytes so the double
// lands on 32; 40 bytes in all.
struct clap_event_note {
    clap_event_header header;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel; // 0..15, -1 any
    std::int16_t key;     // 0..127, -1 any
    double velocity;      // 0..1
};

// param_id sits at 16, then 4 padding bytes so cookie aligns at 24; note_id is at 32, key at 40,
// and value at 48 after padding, giving 56 bytes.
struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// No field here needs 8-byte alignment, so the record is 16 + 4 = 20 bytes with no tail padding.
struct clap_event_param_gesture {
    clap_event_header header;
    clap_id param_id;
};

enum : std::uint32_t {
    // Each bit says that its group of transport fields holds valid data; a field whose bit is
    // clear must not be read.
    CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
};

// flags at 16, 4 padding bytes, then eight 8-byte fields from song_pos_beats at 24 to bar_start at
// 88; bar_number at 96 and the two 16-bit signature fields at 100 and 102 end it at 104.
struct clap_event_transport {
    clap_event_header header;
    std::uint32_t flags;
    std::int64_t song_pos_beats;   // beats times CLAP_BEATTIME_FACTOR
    std::int64_t song_pos_seconds; // seconds times CLAP_SECTIME_FACTOR
    double tempo;
    double tempo_inc;
    std::int64_t loop_start_beats;
    std::int64_t loop_end_beats;
    std::int64_t loop_start_seconds;
    std::int64_t loop_end_seconds;
    std::int64_t bar_start;
    std::int32_t bar_number;
    std::uint16_t tsig_num;
    std::uint16_t tsig_denom;
};

struct clap_event_midi {
    clap_event_header header;
    std::uint16_t port_index;
    // port_index at 16 and the three bytes at 18 end at 21; the 4-byte alignment from the header
    // pads the record to 24.
    std::uint8_t data[3];
};

struct clap_input_events {
    void* ctx;
    // A list read by index from 0 to size() - 1; ctx belongs to whoever made the list.
    std::uint32_t (*size)(const clap_input_events* list);
    const clap_event_header* (*get)(const clap_input_events* list, std::uint32_t index);
};

struct clap_output_events {
    void* ctx;
    // Returns false when the event could not be queued.
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};

// ---- audio and process ----

struct clap_audio_buffer {
    // Arrays of per-channel sample pointers, channel_count entries each, one array for 32-bit and
    // one for 64-bit samples.
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    // For example, a mask of 0b101 marks channels 0 and 2 as constant.
    std::uint64_t constant_mask; // bit k: channel k holds one value for the whole block
};

using clap_process_status = std::int32_t;
// What process returns; CLAP_PROCESS_ERROR is 0, so a zeroed status reads as an error.
enum : clap_process_status {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// steady_time at 0 and frames_count at 8, padded so transport sits at 16; the two counts share
// offsets 40 and 44, and out_events at 56 ends the record at 64.
struct clap_process {
    std::int64_t steady_time; // -1 when the host has none
    std::uint32_t frames_count;
    const clap_event_transport* transport; // may be null
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

// ---- host ----

struct clap_host {
    clap_version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Maps a CLAP_EXT_* id to the host's table for that extension, or null when the host has none.
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    void (*request_restart)(const clap_host* host);
    void (*request_process)(const clap_host* host);
    // The host answers this later by calling the plug-in's on_main_thread on its main thread.
    void (*request_callback)(const clap_host* host);
};

// ---- plug-in ----

struct clap_plugin_descriptor {
    clap_version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // The array has no count; a reader walks it until the null entry.
    const char* const* features; // ends with a null pointer
};

struct clap_plugin {
    const clap_plugin_descriptor* desc;
    // The plug-in's own context pointer, used the same way as provider_data in the provider
    // record.
    void* plugin_data;
    bool (*init)(const clap_plugin* plugin);
    void (*destroy)(const clap_plugin* plugin);
    bool (*activate)(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin* plugin);
    bool (*start_processing)(const clap_plugin* plugin);
    void (*stop_processing)(const clap_plugin* plugin);
    void (*reset)(const clap_plugin* plugin);
    clap_process_status (*process)(const clap_plugin* plugin, const clap_process* process);
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin* plugin);
};

// ---- entry and factories ----

struct clap_plugin_entry {
    clap_version clap_version;
    // After the 12-byte version and 4 padding bytes, init sits at 16; three pointers bring the
    // record to 40.
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";
// Two ids name the preset-discovery factory, the stable one and its draft spelling; one record
// layout serves both.
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] = "clap.preset-discovery-factory/draft-2";

struct clap_plugin_factory {
    // Descriptors are fetched by index from 0 to the count minus one, while create_plugin picks by
    // the descriptor's id string.
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                           std::uint32_t index);
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id);
};

enum : std::uint32_t {
    // The file kind's location is a path; the plugin kind stands for presets held inside the
    // plug-in.
    CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,
    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,
};

struct clap_preset_discovery_provider_descriptor {
    clap_version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
};

enum : std::uint32_t {
    // Bits that may be combined; a location may be factory and user content at once.
    CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1u << 0,
    CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1u << 1,
    CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1u << 2,
    CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1u << 3,
};

using clap_timestamp = std::uint64_t;
// Zero stands for an unknown time.
inline constexpr clap_timestamp CLAP_TIMESTAMP_UNKNOWN = 0;

struct clap_universal_plugin_id {
    // The abi string names the plug-in format whose id follows, "clap" for this interface.
    const char* abi;
    const char* id;
};

// What the host's indexer hands the provider for one preset file; not thread-safe.
struct clap_preset_discovery_metadata_receiver {
    // Eleven pointers, 88 bytes: begin_preset at 16, set_flags at 40, set_timestamps at 64 and
    // add_extra_info at 80.
    void* receiver_data;
    void (*on_error)(const clap_preset_discovery_metadata_receiver* receiver, std::int32_t os_error,
                     const char* error_message);
    // False: the provider stops calling the receiver.
    bool (*begin_preset)(const clap_preset_discovery_metadata_receiver* receiver, const char* name,
                         const char* load_key);
    void (*add_plugin_id)(const clap_preset_discovery_metadata_receiver* receiver,
                          const clap_universal_plugin_id* plugin_id);
    void (*set_soundpack_id)(const clap_preset_discovery_metadata_receiver* receiver, const char* soundpack_id);
    void (*set_flags)(const clap_preset_discovery_metadata_receiver* receiver, std::uint32_t flags);
    void (*add_creator)(const clap_preset_discovery_metadata_receiver* receiver, const char* creator);
    void (*set_description)(const clap_preset_discovery_metadata_receiver* receiver, const char* description);
    void (*set_timestamps)(const clap_preset_discovery_metadata_receiver* receiver, clap_timestamp creation_time,
                           clap_timestamp modification_time);
    void (*add_feature)(const clap_preset_discovery_metadata_receiver* receiver, const char* feature);
    void (*add_extra_info)(const clap_preset_discovery_metadata_receiver* receiver, const char* key,
                           const char* value);
};

struct clap_preset_discovery_filetype {
    const char* name;
    const char* description;
    // Without the dot; empty or null matches every file.
    const char* file_extension;
};

struct clap_preset_discovery_location {
    // flags at 0 and name at 8, with padding after the 4-byte flags and again after kind at 16, so
    // location sits at 24; 32 bytes.
    std::uint32_t flags;
    const char* name;
    std::uint32_t kind;
    // A folder or a file for the file kind; null for presets inside the plug-in.
    const char* location;
};

struct clap_preset_discovery_soundpack {
    std::uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    // Seven 8-byte fields after the padded flags put release_timestamp at 56, for 64 bytes.
    clap_timestamp release_timestamp;
};

// One provider as the host's indexer sees it; one provider is never called concurrently.
struct clap_preset_discovery_provider {
    // Six pointers, 48 bytes; get_metadata is the fifth field, at 32.
    const clap_preset_discovery_provider_descriptor* desc;
    void* provider_data;
    bool (*init)(const clap_preset_discovery_provider* provider);
    void (*destroy)(const clap_preset_discovery_provider* provider);
    bool (*get_metadata)(const clap_preset_discovery_provider* provider, std::uint32_t location_kind,
                         const char* location, const clap_preset_discovery_metadata_receiver* metadata_receiver);
    const void* (*get_extension)(const clap_preset_discovery_provider* provider, const char* extension_id);
};

struct clap_preset_discovery_indexer {
    clap_version clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // name through version take 16..47, so indexer_data is at 48 and the three declare callbacks
    // and get_extension follow at 56, 64, 72 and 80.
    void* indexer_data;
    bool (*declare_filetype)(const clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_filetype* filetype);
    bool (*declare_location)(const clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_location* location);
    bool (*declare_soundpack)(const clap_preset_discovery_indexer* indexer,
                              const clap_preset_discovery_soundpack* soundpack);
    const void* (*get_extension)(const clap_preset_discovery_indexer* indexer, const char* extension_id);
};

struct clap_preset_discovery_factory {
    std::uint32_t (*count)(const clap_preset_discovery_factory* factory);
    const clap_preset_discovery_provider_descriptor* (*get_descriptor)(
        const clap_preset_discovery_factory* factory, std::uint32_t index);
    // Creates a provider for the given indexer; the provider uses that indexer for its
    // declarations.
    const clap_preset_discovery_provider* (*create)(const clap_preset_discovery_factory* factory,
                                                    const clap_preset_discovery_indexer* indexer,
                                                    const char* provider_id);
};

// ---- streams ----

struct clap_istream {
    void* ctx;
    // Bytes read (0 at the end), or -1 on error.
    std::int64_t (*read)(const clap_istream* stream, void* buffer, std::uint64_t size);
};

struct clap_ostream {
    void* ctx;
    // Bytes written, or -1 on error.
    std::int64_t (*write)(const clap_ostream* stream, const void* buffer, std::uint64_t size);
};

// ---- extensions: audio ports and configurations ----

inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
// The port_type strings; a port of another kind may give a different string.
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";
inline constexpr char CLAP_PORT_SURROUND[] = "surround";

enum : std::uint32_t { CLAP_AUDIO_PORT_IS_MAIN = 1u << 0 };

// id 0 and name 4..259, flags 260, channel_count 264, padding so port_type aligns at 272,
// in_place_pair 280, tail padding to 288.
struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports {
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_audio_port_info* info);
};

inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

struct clap_audio_ports_config {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t input_port_count;
    std::uint32_t output_port_count;
    // Each bool is followed by padding up to its 4-byte count, and each count by padding up to its
    // pointer: has_main_input 268, count 272, type 280, has_main_output 288, type 296, 304 bytes.
    bool has_main_input;
    std::uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    std::uint32_t main_output_channel_count;
    const char* main_output_port_type;
};

struct clap_plugin_audio_ports_config {
    std::uint32_t (*count)(const clap_plugin* plugin);
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, clap_audio_ports_config* config);
    bool (*select)(const clap_plugin* plugin, clap_id config_id);
};

// ---- extension: note ports ----

inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

enum : std::uint32_t {
    // supported_dialects is a mask of these bits, while preferred_dialect is meant to hold one of
    // them.
    CLAP_NOTE_DIALECT_CLAP = 1u << 0,
    CLAP_NOTE_DIALECT_MIDI = 1u << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1u << 3,
};

struct clap_note_port_info {
    clap_id id;
    std::uint32_t supported_dialects;
    std::uint32_t preferred_dialect;
    // Only 4-byte fields, so 4 + 4 + 4 + 256 = 268 bytes with no padding.
    char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports {
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_note_port_info* info);
};

// ---- extension: parameters ----

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";

enum : std::uint32_t {
    // Bits of clap_param_info::flags; they may be combined, such as a stepped, automatable
    // parameter.
    CLAP_PARAM_IS_STEPPED = 1u << 0,
    CLAP_PARAM_IS_PERIODIC = 1u << 1,
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_BYPASS = 1u << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
};

enum : std::uint32_t {
    // Bits passed to the host's rescan to say what it should read again.
    CLAP_PARAM_RESCAN_VALUES = 1u << 0,
    CLAP_PARAM_RESCAN_TEXT = 1u << 1,
    CLAP_PARAM_RESCAN_INFO = 1u << 2,
    CLAP_PARAM_RESCAN_ALL = 1u << 3,
};

// id 0 and flags 4, cookie 8, name 16..271 and module 272..1295; the three doubles at 1296, 1304
// and 1312 end it at 1320.
struct clap_param_info {
    clap_id id;
    std::uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params {
    std::uint32_t (*count)(const clap_plugin* plugin);
    bool (*get_info)(const clap_plugin* plugin, std::uint32_t param_index, clap_param_info* param_info);
    // Takes a param_id, not the index that get_info uses.
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* out_buffer,
                          std::uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // Lets parameter events be exchanged without a process call.
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};

struct clap_host_params {
    void (*rescan)(const clap_host* host, std::uint32_t flags);
    void (*clear)(const clap_host* host, clap_id param_id, std::uint32_t flags);
    void (*request_flush)(const clap_host* host);
};

// ---- extension: state ----

inline constexpr char CLAP_EXT_STATE[] = "clap.state";

struct clap_plugin_state {
    // Both go through the stream records above, so save and load handle partial reads and writes
    // by looping.
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);
};

struct clap_host_state {
    void (*mark_dirty)(const clap_host* host);
};

// ---- extensions: latency, tail ----

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";
inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";

struct clap_plugin_latency {
    std::uint32_t (*get)(const clap_plugin* plugin);
};

struct clap_host_latency {
    void (*changed)(const clap_host* host);
};

struct clap_plugin_tail {
    std::uint32_t (*get)(const clap_plugin* plugin);
};

// ---- extension: track information ----

inline constexpr char CLAP_EXT_TRACK_INFO[] = "clap.track-info/1";
// The same extension under two ids, the stable one and its draft spelling.
inline constexpr char CLAP_EXT_TRACK_INFO_COMPAT[] = "clap.track-info.draft/1";

enum : std::uint64_t {
    CLAP_TRACK_INFO_HAS_TRACK_NAME = 1u << 0,
    CLAP_TRACK_INFO_HAS_TRACK_COLOR = 1u << 1,
    CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL = 1u << 2,
};

// flags 0, name 8..263, color 264, channel count 268, port type 272: 280 bytes.
struct clap_track_info {
    std::uint64_t flags;
    char name[CLAP_NAME_SIZE];
    clap_color color;
    std::int32_t audio_channel_count;
    const char* audio_port_type;
};

struct clap_plugin_track_info {
    void (*changed)(const clap_plugin* plugin);
};

struct clap_host_track_info {
    bool (*get)(const clap_host* host, clap_track_info* info);
};

// ---- extension: preset loading ----

inline constexpr char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
inline constexpr char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

struct clap_plugin_preset_load {
    // location_kind and location are those that the provider declared, and load_key is what it
    // passed to begin_preset.
    bool (*from_location)(const clap_plugin* plugin, std::uint32_t location_kind, const char* location,
                          const char* load_key);
};

struct clap_host_preset_load {
    void (*on_error)(const clap_host* host, std::uint32_t location_kind, const char* location,
                     const char* load_key, std::int32_t os_error, const char* msg);
    void (*loaded)(const clap_host* host, std::uint32_t location_kind, const char* location,
                   const char* load_key);
};

// ---- extension: project location ----

inline constexpr char CLAP_EXT_PROJECT_LOCATION[] = "clap.project-location/2";

enum : std::uint32_t {
    // Element kinds along a project path, from the project down to a nested device chain.
    CLAP_PROJECT_LOCATION_PROJECT = 1,
    CLAP_PROJECT_LOCATION_TRACK_GROUP = 2,
    CLAP_PROJECT_LOCATION_TRACK = 3,
    CLAP_PROJECT_LOCATION_DEVICE = 4,
    CLAP_PROJECT_LOCATION_NESTED_DEVICE_CHAIN = 5,
};

enum : std::uint64_t {
    CLAP_PROJECT_LOCATION_HAS_INDEX = 1u << 0,
    CLAP_PROJECT_LOCATION_HAS_COLOR = 1u << 1,
};

// flags 0, kind 8, track_kind 12, index 16, id 20..1043, name 1044..1299, color 1300; the 1304
// total is a multiple of 8.
struct clap_project_location_element {
    std::uint64_t flags;
    std::uint32_t kind;
    std::uint32_t track_kind;
    std::uint32_t index;
    char id[CLAP_PATH_SIZE];
    char name[CLAP_NAME_SIZE];
    clap_color color;
};

struct clap_plugin_project_location {
    void (*set)(const clap_plugin* plugin, const clap_project_location_element* path,
                std::uint32_t num_elements);
};

// ---- extension: gain-adjustment metering ----

inline constexpr char CLAP_EXT_GAIN_ADJUSTMENT_METERING[] = "clap.gain-adjustment-metering/0";

struct clap_plugin_gain_adjustment_metering {
    double (*get)(const clap_plugin* plugin);
};

// ---- host extensions looked up, not called ----

inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

// Looked up but not called, so only its layout must match.
struct clap_host_thread_check {
    bool (*is_main_thread)(const clap_host* host);
    bool (*is_audio_thread)(const clap_host* host);
};

// ---- extension: gui (the editor as a child of a host window) ----

inline constexpr char CLAP_EXT_GUI[] = "clap.gui";
// Values of clap_window::api; the api string decides which union member holds the window.
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";

// api at 0 and an 8-byte union at 8, so 16 bytes; each window system reads only its own member.
struct clap_window {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

// Three bools at 0..2, one padding byte, then the two 4-byte ratio terms at 4 and 8: 12 bytes.
struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};

// Fifteen pointers, 120 bytes; set_parent is the eleventh, at 80, and hide the fifteenth, at 112.
struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin* plugin);
    bool (*set_scale)(const clap_plugin* plugin, double scale);
    bool (*get_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const clap_plugin* plugin);
    bool (*get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
    bool (*adjust_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size)(const clap_plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent)(const clap_plugin* plugin, const clap_window* window);
    bool (*set_transient)(const clap_plugin* plugin, const clap_window* window);
    void (*suggest_title)(const clap_plugin* plugin, const char* title);
    bool (*show)(const clap_plugin* plugin);
    bool (*hide)(const clap_plugin* plugin);
};

struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host* host);
    // The host may refuse; a false return means the editor keeps its old size.
    bool (*request_resize)(const clap_host* host, std::uint32_t width, std::uint32_t height);
    bool (*request_show)(const clap_host* host);
    bool (*request_hide)(const clap_host* host);
    void (*closed)(const clap_host* host, bool was_destroyed);
};

// ---- extensions: posix-fd-support and timer-support (the editor's share of the host's loop) ----

inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";
enum : std::uint32_t {
    // Bits for register_fd and modify_fd, and those that on_fd receives; they may be combined.
    CLAP_POSIX_FD_READ = 1u << 0,
    CLAP_POSIX_FD_WRITE = 1u << 1,
    CLAP_POSIX_FD_ERROR = 1u << 2,
};

struct clap_plugin_posix_fd_support {
    void (*on_fd)(const clap_plugin* plugin, int fd, std::uint32_t flags);
};

struct clap_host_posix_fd_support {
    bool (*register_fd)(const clap_host* host, int fd, std::uint32_t flags);
    bool (*modify_fd)(const clap_host* host, int fd, std::uint32_t flags);
    bool (*unregister_fd)(const clap_host* host, int fd);
};

inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin* plugin, clap_id timer_id);
};

struct clap_host_timer_support {
    // On success the host writes the new id through timer_id; on_timer later receives that id.
    bool (*register_timer)(const clap_host* host, std::uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host* host, clap_id timer_id);
};

// ---- host extension: context menu (a parameter's menu popped up by the host) ----

inline constexpr char CLAP_EXT_CONTEXT_MENU[] = "clap.context-menu/1";
inline constexpr char CLAP_EXT_CONTEXT_MENU_COMPAT[] = "clap.context-menu.draft/0";
// PARAM makes clap_context_menu_target::id a parameter id; GLOBAL leaves it unused.
enum : std::uint32_t {
    CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL = 0,
    CLAP_CONTEXT_MENU_TARGET_KIND_PARAM = 1,
};

struct clap_context_menu_target {
    std::uint32_t kind;
    clap_id id;
};

struct clap_context_menu_builder;

struct clap_host_context_menu {
    bool (*populate)(const clap_host* host, const clap_context_menu_target* target,
                     const clap_context_menu_builder* builder);
    bool (*perform)(const clap_host* host, const clap_context_menu_target* target, clap_id action_id);
    bool (*can_popup)(const clap_host* host);
    // Shows the host's menu for the target at screen position (x, y) on screen_index.
    bool (*popup)(const clap_host* host, const clap_context_menu_target* target, std::int32_t screen_index,
                  std::int32_t x, std::int32_t y);
};

} // extern "C"

// The layouts of the interface on x86_64; a record that does not match cannot talk to a host.
static_assert(sizeof(clap_version) == 12);
// The asserts turn any layout drift into a compile error instead of a mismatch at run time.
static_assert(sizeof(clap_color) == 4);
static_assert(sizeof(clap_event_header) == 16 && offsetof(clap_event_header, space_id) == 8 &&
              offsetof(clap_event_header, type) == 10 && offsetof(clap_event_header, flags) == 12);
static_assert(sizeof(clap_event_note) == 40 && offsetof(clap_event_note, key) == 24 &&
              offsetof(clap_event_note, velocity) == 32);
// Checks the padding points worked out at the record: cookie 24, note_id 32, key 40, value 48.
static_assert(sizeof(clap_event_param_value) == 56 && offsetof(clap_event_param_value, cookie) == 24 &&
              offsetof(clap_event_param_value, note_id) == 32 && offsetof(clap_event_param_value, key) == 40 &&
              offsetof(clap_event_param_value, value) == 48);
static_assert(sizeof(clap_event_param_gesture) == 20);
static_assert(sizeof(clap_event_transport) == 104 && offsetof(clap_event_transport, song_pos_beats) == 24 &&
              offsetof(clap_event_transport, tempo) == 40 && offsetof(clap_event_transport, bar_number) == 96);
// data at 18 shows that no padding separates the 16-bit port_index from the byte array.
static_assert(sizeof(clap_event_midi) == 24 && offsetof(clap_event_midi, data) == 18);
static_assert(sizeof(clap_audio_buffer) == 32 && offsetof(clap_audio_buffer, constant_mask) == 24);
static_assert(sizeof(clap_process) == 64 && offsetof(clap_process, transport) == 16 &&
              offsetof(clap_process, audio_inputs_count) == 40 && offsetof(clap_process, out_events) == 56);
// 56 = 16 + 5 * 8: get_extension follows host_data and the four strings.
static_assert(sizeof(clap_host) == 88 && offsetof(clap_host, get_extension) == 56 &&
              offsetof(clap_host, request_callback) == 80);
static_assert(sizeof(clap_plugin_descriptor) == 88 && offsetof(clap_plugin_descriptor, features) == 80);
static_assert(sizeof(clap_plugin) == 96 && offsetof(clap_plugin, on_main_thread) == 88);
static_assert(sizeof(clap_plugin_entry) == 40 && offsetof(clap_plugin_entry, init) == 16);
static_assert(sizeof(clap_audio_port_info) == 288 && offsetof(clap_audio_port_info, flags) == 260 &&
              offsetof(clap_audio_port_info, port_type) == 272 && offsetof(clap_audio_port_info, in_place_pair) == 280);
// Pins each padded field of the config record, so no bool or count can move unnoticed.
static_assert(sizeof(clap_audio_ports_config) == 304 &&
              offsetof(clap_audio_ports_config, has_main_input) == 268 &&
              offsetof(clap_audio_ports_config, main_input_channel_count) == 272 &&
              offsetof(clap_audio_ports_config, main_input_port_type) == 280 &&
              offsetof(clap_audio_ports_config, has_main_output) == 288 &&
              offsetof(clap_audio_ports_config, main_output_port_type) == 296);
static_assert(sizeof(clap_note_port_info) == 268);
// module at 272 = 16 + 256 and min_value at 1296 = 272 + 1024.
static_assert(sizeof(clap_param_info) == 1320 && offsetof(clap_param_info, cookie) == 8 &&
              offsetof(clap_param_info, module) == 272 && offsetof(clap_param_info, min_value) == 1296);
static_assert(sizeof(clap_track_info) == 280 && offsetof(clap_track_info, color) == 264 &&
              offsetof(clap_track_info, audio_port_type) == 272);
// id at 20 right after three 4-byte fields and flags, name at 1044 = 20 + 1024, color at 1300 =
// 1044 + 256.
static_assert(sizeof(clap_project_location_element) == 1304 &&
              offsetof(clap_project_location_element, id) == 20 &&
              offsetof(clap_project_location_element, name) == 1044 &&
              offsetof(clap_project_location_element, color) == 1300);
static_assert(sizeof(clap_preset_discovery_provider_descriptor) == 40);
static_assert(sizeof(clap_universal_plugin_id) == 16);
static_assert(sizeof(clap_preset_discovery_metadata_receiver) == 88 &&
              offsetof(clap_preset_discovery_metadata_receiver, begin_preset) == 16 &&
              offsetof(clap_preset_discovery_metadata_receiver, set_flags) == 40 &&
              offsetof(clap_preset_discovery_metadata_receiver, set_timestamps) == 64 &&
              offsetof(clap_preset_discovery_metadata_receiver, add_extra_info) == 80);
static_assert(sizeof(clap_preset_discovery_filetype) == 24);
static_assert(sizeof(clap_preset_discovery_location) == 32 && offsetof(clap_preset_discovery_location, kind) == 16 &&
              offsetof(clap_preset_discovery_location, location) == 24);
static_assert(sizeof(clap_preset_discovery_soundpack) == 64 &&
              offsetof(clap_preset_discovery_soundpack, release_timestamp) == 56);
static_assert(sizeof(clap_preset_discovery_provider) == 48 &&
              offsetof(clap_preset_discovery_provider, get_metadata) == 32);
static_assert(sizeof(clap_preset_discovery_indexer) == 88 && offsetof(clap_preset_discovery_indexer, name) == 16 &&
              offsetof(clap_preset_discovery_indexer, indexer_data) == 48 &&
              offsetof(clap_preset_discovery_indexer, get_extension) == 80);
// offset 8 for the union holds only with 8-byte pointers, matching the x86_64 target.
static_assert(sizeof(clap_window) == 16 && offsetof(clap_window, x11) == 8);
static_assert(sizeof(clap_gui_resize_hints) == 12 && offsetof(clap_gui_resize_hints, aspect_ratio_width) == 4);
// 80 and 112 are indexes 10 and 14 times 8 bytes.
static_assert(sizeof(clap_plugin_gui) == 120 && offsetof(clap_plugin_gui, set_parent) == 80 &&
              offsetof(clap_plugin_gui, hide) == 112);
static_assert(sizeof(clap_host_gui) == 40 && offsetof(clap_host_gui, request_resize) == 8);
static_assert(sizeof(clap_host_posix_fd_support) == 24 && sizeof(clap_host_timer_support) == 16);
// popup is the fourth pointer, at 24.
static_assert(sizeof(clap_context_menu_target) == 8 && sizeof(clap_host_context_menu) == 32 &&
              offsetof(clap_host_context_menu, popup) == 24);
