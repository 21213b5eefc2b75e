/*
 * For sound, the calls go in one order: load(), activate(), then process() for each block. Values
 * from set() and midi() wait in two queues until process() or flush() turns them into one event
 * list, which the plugin reads through in_size() and in_get(); parameter values and gestures it
 * pushes back through out_push() gather in sent(). The plugin finds the host's timers and its
 * parameter and state callbacks through get_extension(), and static callbacks get back to their
 * ClapHost through host_data or ctx. unload() takes everything down, from the destructor at the
 * latest.
 */
#pragma once

// A small CLAP host for the tests: loads a .clap with dlopen, creates its one plugin, activates
// it, sends parameter values as events with each block, collects what the plugin sends back,
// saves and loads state, and embeds the editor (X11) with the host's timers run by hand.

#include "clap/entry.h"
#include "clap/events.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/timer-support.h"
#include "clap/plugin-factory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::test {

// One event the plugin pushed, copied out of the plugin's own struct. For a parameter value
// `value` is the number sent; for the begin or end of a gesture it is 0.0 and means nothing, so
// look at `type` first.
struct ClapSentEvent {
    std::uint16_t type;
    clap_id param;
    double value;
};

class ClapHost {
public:
    // The plugin gets the address of host_ in create_plugin() and may call through it until it is
    // destroyed; host_data leads those calls back to this object. The request callbacks do
    // nothing, since the test itself decides when to restart, process or run timers.
    ClapHost() {
        host_.clap_version = CLAP_VERSION;
        host_.host_data = this;
        host_.name = "kelvane-test-host";
        host_.vendor = "tests";
        host_.url = "";
        host_.version = "1";
        host_.get_extension = &ClapHost::get_extension;
        host_.request_restart = [](const clap_host_t*) {};
        host_.request_process = [](const clap_host_t*) {};
        host_.request_callback = [](const clap_host_t*) {};
    }
    ~ClapHost() { unload(); }
    // A copy's host_data would still point to the first object, and both destructors would destroy
    // the same plugin and close the same library.
    ClapHost(const ClapHost&) = delete;
    ClapHost& operator=(const ClapHost&) = delete;

    // Loads the file and creates the plugin; the error, if any, in `error()`.
    bool load(const std::string& path) {
        // RTLD_NOW resolves every symbol here, so a missing one fails the load with a text from
        // dlerror() and not later in the middle of a test. RTLD_LOCAL keeps the plugin's symbols
        // out of the lookups of libraries loaded after it.
        library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library_)
            return fail(::dlerror());
        // clap_entry is a data symbol, a struct of function pointers, so the address dlsym() gives
        // is used as it is. Its init() has to succeed before get_factory() may be called.
        entry_ = static_cast<const clap_plugin_entry_t*>(::dlsym(library_, "clap_entry"));
        if (!entry_ || !entry_->init(path.c_str()))
            return fail("no clap_entry, or init failed");
        factory_ =
            static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (!factory_ || factory_->get_plugin_count(factory_) != 1)
            return fail("the factory does not hold exactly one plugin");
        descriptor_ = factory_->get_plugin_descriptor(factory_, 0);
        plugin_ = factory_->create_plugin(factory_, &host_, descriptor_->id);
        if (!plugin_ || !plugin_->init(plugin_))
            return fail("create_plugin or init failed");
        // A CLAP plugin may be asked for extensions only from its init() on, so these lookups come
        // last. A missing extension gives a null pointer and load() still returns true;
        // create_editor() checks gui_ for that.
        params_ = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        state_ = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        gui_ = extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        timer_ = extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
        ports_ = extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
        return true;
    }

    // Undoes the set-up in reverse, as CLAP demands: editor, processing, activation, plugin,
    // entry, and the library last, because all the calls before dlclose() run code inside it. The
    // three pointers are nulled, so the destructor does nothing more after an explicit call.
    void unload() {
        if (plugin_) {
            if (gui_created_)
                gui_->destroy(plugin_);
            if (processing_)
                plugin_->stop_processing(plugin_);
            if (active_)
                plugin_->deactivate(plugin_);
            plugin_->destroy(plugin_);
            plugin_ = nullptr;
        }
        if (entry_)
            entry_->deinit();
        entry_ = nullptr;
        if (library_)
            ::dlclose(library_);
        library_ = nullptr;
    }

    // Blocks may have from 1 to `max_frames` frames afterwards, and process() describes each of
    // its buffers with `channels`. Processing starts only if activation succeeded. If just
    // start_processing() fails, active_ stays true, so that deactivate() or unload() still undoes
    // the activation.
    bool activate(double rate, std::uint32_t max_frames, std::uint32_t channels) {
        channels_ = channels;
        active_ = plugin_->activate(plugin_, rate, 1, max_frames);
        processing_ = active_ && plugin_->start_processing(plugin_);
        return processing_;
    }
    void deactivate() {
        if (processing_)
            plugin_->stop_processing(plugin_);
        if (active_)
            plugin_->deactivate(plugin_);
        // With both flags cleared, a later unload() does not stop or deactivate a second time, and
        // activate() may be called again with another rate.
        processing_ = active_ = false;
    }

    // Queues a parameter value for the next block.
    void set(clap_id param, double value) { pending_.push_back({param, value}); }
    // Queues a MIDI message at a frame of the next block (on the note port).
    void midi(std::uint32_t frame, const std::uint8_t (&bytes)[3]) {
        clap_event_midi_t e{};
        // The frame is the event's time, counted from the start of the next block.
        // fill_in_events() keeps the order of the queue, and CLAP wants events sorted by time, so
        // queue messages with rising frames.
        e.header = {sizeof e, frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        e.port_index = 0;
        std::memcpy(e.data, bytes, 3);
        pending_midi_.push_back(e);
    }
    // The transport of every later block: tempo and the song position in quarter notes at the
    // block's start, or none.
    void transport(std::optional<std::pair<double, double>> bpm_and_beats, bool playing = true) {
        transport_ = bpm_and_beats;
        playing_ = playing;
    }

    // One block, planar, in place allowed; `sidechain` null leaves the sidechain port out.
    // Returns the process status.
    clap_process_status process(const float* const* in, float* const* out, std::uint32_t frames,
                                const float* const* sidechain = nullptr) {
        fill_in_events();
        clap_event_transport_t transport{};
        if (transport_) {
            transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT,
                                0};
            transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
                              CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
                              (playing_ ? CLAP_TRANSPORT_IS_PLAYING : 0);
            transport.tempo = transport_->first;
            // CLAP counts beats in fixed point, so quarter notes are multiplied by
            // CLAP_BEATTIME_FACTOR and rounded. The bar follows from a fixed 4/4 time: position
            // 9.5 gives floor(9.5 / 4) = bar 2, which starts at beat 8.
            transport.song_pos_beats =
                static_cast<clap_beattime>(std::llround(transport_->second * CLAP_BEATTIME_FACTOR));
            transport.tsig_num = 4;
            transport.tsig_denom = 4;
            const double bar = std::floor(transport_->second / 4.0);
            transport.bar_number = static_cast<std::int32_t>(bar);
            transport.bar_start =
                static_cast<clap_beattime>(std::llround(bar * 4.0 * CLAP_BEATTIME_FACTOR));
        }
        clap_input_events_t input{this, &in_size, &in_get};
        clap_output_events_t output{this, &out_push};
        // Both input ports are always described, but audio_inputs_count below tells the plugin how
        // many there are. Without a sidechain it is 1, and the second entry with its null data is
        // not offered. The const_casts are there because CLAP uses one buffer type for inputs and
        // outputs.
        clap_audio_buffer_t in_buffers[2] = {
            {const_cast<float**>(in), nullptr, channels_, 0, 0},
            {const_cast<float**>(sidechain), nullptr, channels_, 0, 0}};
        clap_audio_buffer_t out_buffer{const_cast<float**>(out), nullptr, channels_, 0, 0};
        clap_process_t p{};
        p.steady_time = static_cast<std::int64_t>(steady_);
        p.frames_count = frames;
        p.audio_inputs = in_buffers;
        p.audio_outputs = &out_buffer;
        p.audio_inputs_count = sidechain ? 2 : 1;
        p.audio_outputs_count = 1;
        p.in_events = &input;
        p.out_events = &output;
        p.transport = transport_ ? &transport : nullptr;
        // The running frame count goes on over every process() call, also across deactivate() and
        // activate(); nothing sets it back to 0.
        steady_ += frames;
        return plugin_->process(plugin_, &p);
    }

    // The plugin's state through a stream that takes or gives at most `chunk` bytes a call
    // (0: no limit), as the API allows a host's stream to do.
    std::vector<std::uint8_t> save_state(std::size_t chunk = 0) {
        ByteStream bytes{{}, 0, chunk};
        clap_ostream_t stream{
            &bytes,
            [](const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t {
                auto* out = static_cast<ByteStream*>(s->ctx);
                const std::size_t n = out->limit(size);
                // Only the first n bytes are taken, and n is returned, so the plugin has to come
                // back with the rest: with chunk 7, a write of 10 bytes takes 7 and then 3.
                auto* b = static_cast<const std::uint8_t*>(data);
                out->bytes.insert(out->bytes.end(), b, b + n);
                return static_cast<std::int64_t>(n);
            }};
        // A failed save gives an empty vector even if some bytes were written before, so callers
        // can test for failure with empty().
        if (!state_->save(plugin_, &stream))
            bytes.bytes.clear();
        return bytes.bytes;
    }

    bool load_state(const std::vector<std::uint8_t>& bytes, std::size_t chunk = 0) {
        ByteStream cursor{bytes, 0, chunk};
        clap_istream_t stream{
            &cursor, [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
                auto* c = static_cast<ByteStream*>(s->ctx);
                // Gives the least of what is left, what is asked for and the chunk. With 10 bytes,
                // chunk 7 and requests of 64, the reads return 7, then 3, then 0, which is how a
                // CLAP stream says it has ended.
                const std::size_t n =
                    std::min<std::size_t>(c->bytes.size() - c->at, c->limit(size));
                std::memcpy(buffer, c->bytes.data() + c->at, n);
                c->at += n;
                return static_cast<std::int64_t>(n);
            }};
        return state_->load(plugin_, &stream);
    }

    // The parameter events queued with set(), handed over outside processing.
    void flush() {
        // This drains both queues, so MIDI queued earlier goes along in the same list and is not
        // sent again with the next block.
        fill_in_events();
        clap_input_events_t input{this, &in_size, &in_get};
        clap_output_events_t output{this, &out_push};
        params_->flush(plugin_, &input, &output);
    }

    double value(clap_id param) const {
        // The result of get_value() is dropped here. To see whether the plugin refuses an id, call
        // get_value() through params().
        double v = 0.0;
        params_->get_value(plugin_, param, &v);
        return v;
    }

    // Editor: created as a child of `parent`, shown, timers registered.
    bool open_editor(unsigned long parent) { return create_editor() && place_editor(parent); }
    // The two steps apart: a host may ask about sizes between them.
    bool create_editor() {
        // The `false` asks for an embedded editor, not a floating window. gui_created_ is set only
        // after create() succeeded, and close_editor() and unload() rely on it to destroy the
        // editor once per creation.
        if (!gui_ || !gui_->is_api_supported(plugin_, CLAP_WINDOW_API_X11, false) ||
            !gui_->create(plugin_, CLAP_WINDOW_API_X11, false))
            return false;
        gui_created_ = true;
        return true;
    }
    bool place_editor(unsigned long parent) {
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        return gui_->set_parent(plugin_, &window) && gui_->show(plugin_);
    }
    void close_editor() {
        if (gui_created_) {
            gui_->hide(plugin_);
            gui_->destroy(plugin_);
            gui_created_ = false;
        }
    }
    // Runs every registered timer once, as a host's main loop would.
    void run_timers() {
        for (clap_id id : timers_)
            timer_->on_timer(plugin_, id);
    }

    const clap_plugin_t* plugin() const { return plugin_; }
    const clap_plugin_factory_t* factory() const { return factory_; }
    const clap_host_t* host() const { return &host_; }
    const clap_plugin_descriptor_t* descriptor() const { return descriptor_; }
    const clap_plugin_params_t* params() const { return params_; }
    const clap_plugin_gui_t* gui() const { return gui_; }
    const clap_plugin_audio_ports_t* ports() const { return ports_; }
    const std::vector<clap_id>& timers() const { return timers_; }
    std::vector<ClapSentEvent>& sent() { return sent_; }
    // How often the plugin said its values or state changed (params rescan, state mark_dirty).
    int edits_reported() const { return edits_reported_; }
    const std::string& error() const { return error_; }

private:
    template <typename T> const T* extension(const char* id) {
        return static_cast<const T*>(plugin_->get_extension(plugin_, id));
    }
    bool fail(const std::string& why) {
        error_ = why;
        return false;
    }
    // The context behind both stream directions: save_state() appends to `bytes`, load_state()
    // reads them from `at` on. limit() cuts one call's size to `chunk`, so 100 bytes asked with
    // chunk 7 become 7, and with chunk 0 stay 100.
    struct ByteStream {
        std::vector<std::uint8_t> bytes;
        std::size_t at;
        std::size_t chunk;
        std::size_t limit(std::uint64_t size) const {
            return chunk ? std::min<std::size_t>(size, chunk) : static_cast<std::size_t>(size);
        }
    };
    // Builds the list for one process() or flush() and empties the queues, so each event is sent
    // once. Parameter values come first, all at frame 0, then the MIDI in queue order; the list is
    // therefore sorted by time as long as the MIDI was. It stays untouched while the plugin holds
    // pointers from in_get().
    void fill_in_events() {
        in_events_.clear();
        for (const auto& [param, value] : pending_) {
            clap_event_param_value_t e{};
            e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            e.param_id = param;
            // CLAP reads -1 in these fields as a wildcard: the value is meant for the parameter as
            // a whole and not for a single note, port, channel or key.
            e.note_id = e.port_index = e.channel = e.key = -1;
            e.value = value;
            in_events_.push_back({.param = e});
        }
        pending_.clear();
        for (const auto& e : pending_midi_)
            in_events_.push_back({.midi = e});
        pending_midi_.clear();
    }
    static ClapHost* self(const clap_host_t* h) { return static_cast<ClapHost*>(h->host_data); }

    static const void* get_extension(const clap_host_t* h, const char* id) {
        ClapHost* host = self(h);
        if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT))
            return &host->timer_support_;
        if (!std::strcmp(id, CLAP_EXT_GUI))
            return &host->host_gui_;
        if (!std::strcmp(id, CLAP_EXT_PARAMS))
            return &host->host_params_;
        if (!std::strcmp(id, CLAP_EXT_STATE))
            return &host->host_state_;
        return nullptr;
    }
    static std::uint32_t in_size(const clap_input_events_t* list) {
        return static_cast<std::uint32_t>(static_cast<ClapHost*>(list->ctx)->in_events_.size());
    }
    static const clap_event_header_t* in_get(const clap_input_events_t* list, std::uint32_t index) {
        return &static_cast<ClapHost*>(list->ctx)->in_events_[index].header;
    }
    // Copies what is needed, since the plugin's event need not outlive the call. Other kinds of
    // event are accepted and dropped, so true does not mean that sent() has grown.
    static bool out_push(const clap_output_events_t* list, const clap_event_header_t* e) {
        auto* host = static_cast<ClapHost*>(list->ctx);
        if (e->type == CLAP_EVENT_PARAM_VALUE) {
            auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
            host->sent_.push_back({e->type, v->param_id, v->value});
        } else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                   e->type == CLAP_EVENT_PARAM_GESTURE_END) {
            auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
            host->sent_.push_back({e->type, g->param_id, 0.0});
        }
        return true;
    }

    clap_host_t host_{};
    // Registering ignores the period asked for, because run_timers() fires every timer once per
    // call. Ids count up from 1 and a removed one is not given out again.
    clap_host_timer_support_t timer_support_{[](const clap_host_t* h, std::uint32_t, clap_id* id) {
                                                 auto* host = self(h);
                                                 *id = host->next_timer_++;
                                                 host->timers_.push_back(*id);
                                                 return true;
                                             },
                                             [](const clap_host_t* h, clap_id id) {
                                                 auto& timers = self(h)->timers_;
                                                 std::erase(timers, id);
                                                 return true;
                                             }};
    clap_host_gui_t host_gui_{[](const clap_host_t*) {},
                              [](const clap_host_t*, std::uint32_t, std::uint32_t) { return true; },
                              [](const clap_host_t*) { return true; },
                              [](const clap_host_t*) { return true; },
                              [](const clap_host_t*, bool) {}};
    // Only rescan and mark_dirty are counted. A flush request from the plugin does nothing here,
    // so queued values wait until the test calls process() or flush().
    clap_host_params_t host_params_{
        [](const clap_host_t* h, clap_param_rescan_flags) { ++self(h)->edits_reported_; },
        [](const clap_host_t*, clap_id, clap_param_clear_flags) {}, [](const clap_host_t*) {}};
    clap_host_state_t host_state_{[](const clap_host_t* h) { ++self(h)->edits_reported_; }};
    int edits_reported_ = 0;

    void* library_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_factory_t* factory_ = nullptr;
    const clap_plugin_descriptor_t* descriptor_ = nullptr;
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_timer_support_t* timer_ = nullptr;
    const clap_plugin_audio_ports_t* ports_ = nullptr;
    std::uint32_t channels_ = 2;
    bool active_ = false;
    bool processing_ = false;
    bool gui_created_ = false;
    std::uint64_t steady_ = 0;
    std::vector<std::pair<clap_id, double>> pending_;
    // Each CLAP event struct begins with its header, so in_get() can hand out the header's address
    // whichever member was filled in. The plugin reads the type there and casts to the full
    // struct.
    union InEvent {
        clap_event_header_t header;
        clap_event_param_value_t param;
        clap_event_midi_t midi;
    };
    std::vector<InEvent> in_events_;
    std::vector<clap_event_midi_t> pending_midi_;
    std::optional<std::pair<double, double>> transport_;
    bool playing_ = true;
    std::vector<ClapSentEvent> sent_;
    std::vector<clap_id> timers_;
    clap_id next_timer_ = 1;
    std::string error_;
};

} // namespace kelvane::test
