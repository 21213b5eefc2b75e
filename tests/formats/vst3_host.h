/*
 * Plays the host in both directions: it calls the plugin through its C vtables, and offers its own
 * objects, built as a vtable pointer followed by data, for the plugin to call back. Values set
 * between blocks wait in queues that process() turns into parameter lists; what the component
 * reports comes back through the output list, is remembered, and is passed to the controller. The
 * order of use is load, activate, process, then unload, which also closes the editor. Steps that
 * fail return false, mostly with a reason kept for error(), and unload releases however much had
 * been created.
 */
#pragma once

// A small VST3 host for the tests, on the framework's C interface headers (travesty): loads a
// bundle's binary, creates the component and its separate controller, connects them through
// host-made messages, activates, processes blocks with parameter changes (handing the
// component's output changes to the controller), saves and loads
// state, and embeds the editor (X11) with the host's run-loop timers run by hand. Everything
// the plugin gets from the host lives as long as the host; messages are reference counted.

#include "travesty/audio_processor.h"
#include "travesty/bstream.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/view.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::test {

namespace vst3 {

// UTF-16 text from the plugin, as UTF-8.
inline std::string utf8(const std::int16_t* text, std::size_t size) {
    // Each unit is read as unsigned so that values from 0x8000 up do not turn negative before the
    // shifts. Reading stops at a zero or at size units, so a full buffer needs no terminator.
    std::string out;
    for (std::size_t i = 0; i < size && text[i]; ++i) {
        const auto c = static_cast<std::uint16_t>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // For example 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // For example 0x2013 splits into 2, 0 and 0x13, which gives the bytes E2 80 93.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Array parameters are really pointers, so the size is taken from the type; sizeof a would compare
// only a pointer's worth of bytes.
inline bool same(const v3_tuid a, const v3_tuid b) {
    return std::memcmp(a, b, sizeof(v3_tuid)) == 0;
}

// What the plugin calls through: the three IUnknown slots, then the interface's own.
template <class Interface> struct Vtable {
    v3_funknown unknown;
    Interface methods;
};

// A host object: a vtable pointer first (what the plugin calls through), then the data. The
// interfaces it answers to are listed with it; reference counts are kept only where the
// plugin owns the object (messages).
template <class Interface> struct Object {
    // This must stay the first member, and the type must have no virtual functions: the casts to
    // interface pointers all over this host rely on the object's address being the address of this
    // pointer.
    const Vtable<Interface>* vtable;
    std::vector<const std::uint8_t*> iids;
    // The count starts at 1 for whoever holds the new object: the host for its own members, the
    // plugin for a message it has asked for.
    int refs = 1;
    bool counted = false;

    void* self() { return this; }
    static v3_result V3_API query(void* self, const v3_tuid iid, void** out) {
        auto* o = static_cast<Object*>(self);
        // The base interface is answered for all objects, so the iids lists name only the specific
        // interfaces.
        if (same(iid, v3_funknown_iid)) {
            *out = self;
            return V3_OK;
        }
        for (const auto* known : o->iids)
            if (same(iid, known)) {
                *out = self;
                return V3_OK;
            }
        *out = nullptr;
        return V3_NO_INTERFACE;
    }
    // Shared by all the tables here. The matching unref is written per type, because only a
    // message deletes itself when its count reaches zero.
    static std::uint32_t V3_API ref(void* self) { return ++static_cast<Object*>(self)->refs; }
};

struct AttributeList;
struct Message;

// Each value type has its own map, so one id can hold an integer and a string at the same time
// without either replacing the other.
struct AttributeList : Object<v3_attribute_list> {
    std::map<std::string, std::int64_t> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::vector<std::int16_t>> strings;
    std::map<std::string, std::vector<std::uint8_t>> binaries;
    AttributeList() {
        vtable = &table;
        iids = {v3_attribute_list_iid};
    }
    // Only counts, since the list is a member of its message and goes away with it.
    static std::uint32_t V3_API unref(void* self) {
        return --static_cast<AttributeList*>(self)->refs;
    }
    static AttributeList& of(void* self) { return *static_cast<AttributeList*>(self); }
    // The entries fill the interface's slots by position, a setter and then a getter for each
    // type, so their order must match the C struct. Lambdas without captures convert to the plain
    // function pointers it needs.
    static inline const Vtable<v3_attribute_list> table = {
        {&query, &ref, &unref},
        [](void* s, const char* id, std::int64_t v) -> v3_result {
            of(s).ints[id] = v;
            return V3_OK;
        },
        [](void* s, const char* id, std::int64_t* v) -> v3_result {
            // A missing id is reported as an error and leaves the caller's variable as it was.
            auto it = of(s).ints.find(id);
            if (it == of(s).ints.end())
                return V3_INVALID_ARG;
            *v = it->second;
            return V3_OK;
        },
        [](void* s, const char* id, double v) -> v3_result {
            of(s).floats[id] = v;
            return V3_OK;
        },
        [](void* s, const char* id, double* v) -> v3_result {
            auto it = of(s).floats.find(id);
            if (it == of(s).floats.end())
                return V3_INVALID_ARG;
            *v = it->second;
            return V3_OK;
        },
        [](void* s, const char* id, const std::int16_t* text) -> v3_result {
            // The text is copied with its terminator, so the stored length counts it. A null
            // pointer is stored as an empty string, that is, a single zero.
            std::vector<std::int16_t> copy;
            for (; text && *text; ++text)
                copy.push_back(*text);
            copy.push_back(0);
            of(s).strings[id] = copy;
            return V3_OK;
        },
        [](void* s, const char* id, std::int16_t* text, std::uint32_t size) -> v3_result {
            auto it = of(s).strings.find(id);
            if (it == of(s).strings.end() || size == 0)
                return V3_INVALID_ARG;
            // The size is in bytes and the stored text in 16-bit units. For "Hello", stored as 6
            // units, an 8-byte buffer takes min(6, 4) = 4 units, and the last of them becomes the
            // terminator, leaving "Hel".
            const std::size_t n =
                std::min<std::size_t>(it->second.size(), size / sizeof(std::int16_t));
            std::memcpy(text, it->second.data(), n * sizeof(std::int16_t));
            text[n - 1] = 0;
            return V3_OK;
        },
        [](void* s, const char* id, const void* data, std::uint32_t size) -> v3_result {
            auto* b = static_cast<const std::uint8_t*>(data);
            // Takes a copy that replaces any earlier data under this id, so the caller's buffer is
            // free for reuse after the call.
            of(s).binaries[id].assign(b, b + size);
            return V3_OK;
        },
        [](void* s, const char* id, const void** data, std::uint32_t* size) -> v3_result {
            // Hands out a pointer into the map's own storage, not a copy. It holds until the same
            // id is set again or the message is deleted.
            auto it = of(s).binaries.find(id);
            if (it == of(s).binaries.end())
                return V3_INVALID_ARG;
            *data = it->second.data();
            *size = static_cast<std::uint32_t>(it->second.size());
            return V3_OK;
        },
    };
};

// Must be created with new, because the last unref deletes it. The plugin asks for one through
// HostApplication, fills its attributes and sends it to the other half over the connection point.
struct Message : Object<v3_message> {
    std::string id;
    AttributeList attributes;
    Message() {
        vtable = &table;
        iids = {v3_message_iid};
    }
    static std::uint32_t V3_API unref(void* self) {
        auto* m = static_cast<Message*>(self);
        // The count is copied out first, as the object may be gone by the time the result is
        // returned.
        const int left = --m->refs;
        if (left == 0)
            delete m;
        return static_cast<std::uint32_t>(left);
    }
    static inline const Vtable<v3_message> table = {
        {&query, &ref, &unref},
        [](void* s) -> const char* { return static_cast<Message*>(s)->id.c_str(); },
        [](void* s, const char* id) { static_cast<Message*>(s)->id = id ? id : ""; },
        [](void* s) -> v3_attribute_list** {
            // Lends the embedded list without raising its count; it lives exactly as long as the
            // message.
            return reinterpret_cast<v3_attribute_list**>(&static_cast<Message*>(s)->attributes);
        },
    };
};

// The context passed to both the component and the controller at initialisation, and the plugin's
// only source of message objects. It is a member of Vst3Host, so unref counts but does not delete.
struct HostApplication : Object<v3_host_application> {
    HostApplication() {
        vtable = &table;
        iids = {v3_host_application_iid};
    }
    static std::uint32_t V3_API unref(void* self) {
        return --static_cast<HostApplication*>(self)->refs;
    }
    static inline const Vtable<v3_host_application> table = {
        {&query, &ref, &unref},
        [](void*, v3_str_128 name) -> v3_result {
            // ASCII widens to UTF-16 one character at a time. The 17 characters and the terminator
            // take 18 of the 128 units.
            const char* text = "kelvane-test-host";
            std::size_t i = 0;
            for (; text[i]; ++i)
                name[i] = text[i];
            name[i] = 0;
            return V3_OK;
        },
        [](void*, v3_tuid cid, v3_tuid iid, void** out) -> v3_result {
            // Both the class and the interface must be the message's. The new object leaves with a
            // count of 1, which the caller owns and gives up with unref; any other request gets
            // null.
            if (same(cid, v3_message_iid) && same(iid, v3_message_iid)) {
                *out = new Message();
                return V3_OK;
            }
            *out = nullptr;
            return V3_NO_INTERFACE;
        },
    };
};

struct Edit {
    char kind; // 'b'egin, 'p'erform, 'e'nd
    v3_param_id id;
    // Carries a value for 'p' only; begin and end entries hold 0.
    double normalised;
};

// Logs the controller's edit calls in the order they arrive, so a test can check that each change
// is bracketed by a begin and an end.
struct ComponentHandler : Object<v3_component_handler> {
    std::vector<Edit> edits;
    int restarts = 0;
    ComponentHandler() {
        vtable = &table;
        iids = {v3_component_handler_iid};
    }
    static std::uint32_t V3_API unref(void* self) {
        return --static_cast<ComponentHandler*>(self)->refs;
    }
    static ComponentHandler& of(void* s) { return *static_cast<ComponentHandler*>(s); }
    static inline const Vtable<v3_component_handler> table = {
        {&query, &ref, &unref},
        [](void* s, v3_param_id id) -> v3_result {
            of(s).edits.push_back({'b', id, 0.0});
            return V3_OK;
        },
        [](void* s, v3_param_id id, double v) -> v3_result {
            of(s).edits.push_back({'p', id, v});
            return V3_OK;
        },
        [](void* s, v3_param_id id) -> v3_result {
            of(s).edits.push_back({'e', id, 0.0});
            return V3_OK;
        },
        [](void* s, std::int32_t) -> v3_result {
            // The restart flags are dropped; only the number of requests is kept.
            ++of(s).restarts;
            return V3_OK;
        },
    };
};

// A host stream; `chunk` (0: no limit) caps the bytes one read or write moves, as the API
// allows a host's stream to do.
struct Stream : Object<v3_bstream> {
    std::vector<std::uint8_t> bytes;
    // Stays between 0 and bytes.size(): reads stop at the end, writes move it to the end and seeks
    // are clamped. The subtraction in read relies on this, as the sizes are unsigned and would
    // wrap.
    std::size_t at = 0;
    std::size_t chunk = 0;
    // Negative requests count as 0. With chunk 7 a request for 32 bytes moves 7; with chunk 0 it
    // moves all 32.
    std::size_t limit(std::int32_t n) const {
        const auto wanted = static_cast<std::size_t>(std::max(n, 0));
        return chunk ? std::min(wanted, chunk) : wanted;
    }
    Stream() {
        vtable = &table;
        iids = {v3_bstream_iid};
    }
    static std::uint32_t V3_API unref(void* self) { return --static_cast<Stream*>(self)->refs; }
    static Stream& of(void* s) { return *static_cast<Stream*>(s); }
    static inline const Vtable<v3_bstream> table = {
        {&query, &ref, &unref},
        [](void* s, void* buffer, std::int32_t n, std::int32_t* done) -> v3_result {
            // A short read still succeeds, so the caller has to look at the count: with 10 bytes
            // stored and the position at 8, a request for 4 yields 2, and the next one yields 0.
            Stream& st = of(s);
            const std::size_t count = std::min(st.limit(n), st.bytes.size() - st.at);
            std::memcpy(buffer, st.bytes.data() + st.at, count);
            st.at += count;
            if (done)
                *done = static_cast<std::int32_t>(count);
            return V3_OK;
        },
        [](void* s, void* buffer, std::int32_t n, std::int32_t* done) -> v3_result {
            // Data goes to the end of the stream whatever the position was, and the position
            // follows it there.
            Stream& st = of(s);
            auto* b = static_cast<const std::uint8_t*>(buffer);
            const std::size_t count = st.limit(n);
            st.bytes.insert(st.bytes.end(), b, b + count);
            st.at = st.bytes.size();
            if (done)
                *done = static_cast<std::int32_t>(count);
            return V3_OK;
        },
        [](void* s, std::int64_t pos, std::int32_t mode, std::int64_t* result) -> v3_result {
            Stream& st = of(s);
            // A mode that is neither set nor current counts from the end. With 10 bytes stored, -4
            // from the end lands on 6, while 5 from the end is clamped to 10.
            const std::int64_t base = mode == V3_SEEK_SET ? 0
                                      : mode == V3_SEEK_CUR
                                          ? static_cast<std::int64_t>(st.at)
                                          : static_cast<std::int64_t>(st.bytes.size());
            st.at = static_cast<std::size_t>(std::clamp<std::int64_t>(
                base + pos, 0, static_cast<std::int64_t>(st.bytes.size())));
            if (result)
                *result = static_cast<std::int64_t>(st.at);
            return V3_OK;
        },
        [](void* s, std::int64_t* pos) -> v3_result {
            *pos = static_cast<std::int64_t>(of(s).at);
            return V3_OK;
        },
    };
};

// One parameter's points in a block.
struct ValueQueue : Object<v3_param_value_queue> {
    v3_param_id id = 0;
    // Pairs of frame offset and normalised value, kept in the order they were added; nothing here
    // sorts them.
    std::vector<std::pair<std::int32_t, double>> points;
    ValueQueue() {
        vtable = &table;
        iids = {v3_param_value_queue_iid};
    }
    static std::uint32_t V3_API unref(void* self) { return --static_cast<ValueQueue*>(self)->refs; }
    static ValueQueue& of(void* s) { return *static_cast<ValueQueue*>(s); }
    static inline const Vtable<v3_param_value_queue> table = {
        {&query, &ref, &unref},
        [](void* s) -> v3_param_id { return of(s).id; },
        [](void* s) -> std::int32_t { return static_cast<std::int32_t>(of(s).points.size()); },
        [](void* s, std::int32_t i, std::int32_t* offset, double* value) -> v3_result {
            // Checks the sign before the cast, since a negative index would become a huge unsigned
            // one. A refused index leaves both outputs untouched.
            if (i < 0 || static_cast<std::size_t>(i) >= of(s).points.size())
                return V3_INVALID_ARG;
            *offset = of(s).points[static_cast<std::size_t>(i)].first;
            *value = of(s).points[static_cast<std::size_t>(i)].second;
            return V3_OK;
        },
        [](void* s, std::int32_t offset, double value, std::int32_t* index) -> v3_result {
            // Used by the plugin when it writes output changes. The point goes last whatever its
            // offset, so the returned index is the new size minus one.
            of(s).points.push_back({offset, value});
            if (index)
                *index = static_cast<std::int32_t>(of(s).points.size() - 1);
            return V3_OK;
        },
    };
};

struct ParamChanges : Object<v3_param_changes> {
    // Queues are held by pointer so that their addresses stay put when the vector grows; the
    // plugin may still hold one queue while it adds another.
    std::vector<std::unique_ptr<ValueQueue>> queues;
    ParamChanges() {
        vtable = &table;
        iids = {v3_param_changes_iid};
    }
    // Keeps one queue per parameter: a repeated id gets its existing queue, so several changes to
    // it in a block become points of a single list.
    ValueQueue& queue_for(v3_param_id id) {
        for (auto& q : queues)
            if (q->id == id)
                return *q;
        queues.push_back(std::make_unique<ValueQueue>());
        queues.back()->id = id;
        return *queues.back();
    }
    static std::uint32_t V3_API unref(void* self) {
        return --static_cast<ParamChanges*>(self)->refs;
    }
    static ParamChanges& of(void* s) { return *static_cast<ParamChanges*>(s); }
    static inline const Vtable<v3_param_changes> table = {
        {&query, &ref, &unref},
        [](void* s) -> std::int32_t { return static_cast<std::int32_t>(of(s).queues.size()); },
        [](void* s, std::int32_t i) -> v3_param_value_queue** {
            if (i < 0 || static_cast<std::size_t>(i) >= of(s).queues.size())
                return nullptr;
            return reinterpret_cast<v3_param_value_queue**>(
                of(s).queues[static_cast<std::size_t>(i)].get());
        },
        [](void* s, v3_param_id* id, std::int32_t* index) -> v3_param_value_queue** {
            // The queue may be an old one anywhere in the list, so its index is found by comparing
            // addresses instead of being taken as the last.
            ValueQueue& q = of(s).queue_for(*id);
            for (std::size_t i = 0; i < of(s).queues.size(); ++i)
                if (of(s).queues[i].get() == &q && index)
                    *index = static_cast<std::int32_t>(i);
            return reinterpret_cast<v3_param_value_queue**>(&q);
        },
    };
};

// The editor's frame, which also answers as the host's run loop (timers are run by hand).
struct Frame : Object<v3_plugin_frame> {
    // An object of its own inside the frame, because a run loop needs its own vtable pointer at
    // its own address.
    struct Loop : Object<v3_run_loop> {
        // Handlers are stored as bare pointers with no reference taken, so the plugin has to
        // unregister them before it destroys them.
        std::vector<v3_timer_handler**> timers;
        std::vector<std::pair<v3_event_handler**, int>> handlers;
        Loop() {
            vtable = &table;
            iids = {v3_run_loop_iid};
        }
        static std::uint32_t V3_API unref(void* self) { return --static_cast<Loop*>(self)->refs; }
        static Loop& of(void* s) { return *static_cast<Loop*>(s); }
        static inline const Vtable<v3_run_loop> table = {
            {&query, &ref, &unref},
            [](void* s, v3_event_handler** h, int fd) -> v3_result {
                of(s).handlers.push_back({h, fd});
                return V3_OK;
            },
            [](void* s, v3_event_handler** h) -> v3_result {
                // Removes all entries of this handler, whichever descriptors they were registered
                // for.
                std::erase_if(of(s).handlers, [h](const auto& e) { return e.first == h; });
                return V3_OK;
            },
            [](void* s, v3_timer_handler** h, std::uint64_t) -> v3_result {
                // The interval is dropped, because timers fire only when run_timers() is called,
                // once per registration on each call.
                of(s).timers.push_back(h);
                return V3_OK;
            },
            [](void* s, v3_timer_handler** h) -> v3_result {
                std::erase(of(s).timers, h);
                return V3_OK;
            },
        };
    } loop;

    Frame() {
        vtable = &table;
        iids = {v3_plugin_frame_iid};
    }
    // The run loop is asked for through the frame but lives at a different address, so this
    // answers with the loop's own address and leaves other interfaces to the common query.
    static v3_result V3_API query_frame(void* self, const v3_tuid iid, void** out) {
        if (same(iid, v3_run_loop_iid)) {
            *out = &static_cast<Frame*>(self)->loop;
            return V3_OK;
        }
        return query(self, iid, out);
    }
    static std::uint32_t V3_API unref(void* self) { return --static_cast<Frame*>(self)->refs; }
    // A resize request from the plugin is accepted without any action; the editor's size changes
    // only through resize_editor().
    static inline const Vtable<v3_plugin_frame> table = {
        {&query_frame, &ref, &unref},
        [](void*, v3_plugin_view**, v3_view_rect*) -> v3_result { return V3_OK; },
    };
};

// The note events of one block, as a host's event list.
struct EventList : Object<v3_event_list> {
    // Filled by Vst3Host::note() and emptied after the block that delivers it. Events are copied
    // in and out, so the plugin holds no pointer into the vector.
    std::vector<v3_event> events;
    EventList() {
        vtable = &table;
        iids = {v3_event_list_iid};
    }
    static std::uint32_t V3_API unref(void* self) { return --static_cast<EventList*>(self)->refs; }
    static EventList& of(void* s) { return *static_cast<EventList*>(s); }
    static inline const Vtable<v3_event_list> table = {
        {&query, &ref, &unref},
        {[](void* s) -> std::uint32_t { return static_cast<std::uint32_t>(of(s).events.size()); },
         [](void* s, std::int32_t i, v3_event* out) -> v3_result {
             if (i < 0 || static_cast<std::size_t>(i) >= of(s).events.size())
                 return V3_INVALID_ARG;
             *out = of(s).events[static_cast<std::size_t>(i)];
             return V3_OK;
         },
         [](void* s, v3_event* e) -> v3_result {
             of(s).events.push_back(*e);
             return V3_OK;
         }},
    };
};

} // namespace vst3

struct Vst3Parameter {
    v3_param_id id;
    std::string title;
    // By the VST3 convention 0 means a continuous parameter, and n means n + 1 separate values.
    std::int32_t step_count;
    std::int32_t flags;
    std::string units;
};

class Vst3Host {
public:
    // Releases the audio processor interface after the component, as some hosts do.
    bool release_processor_last = false;

    ~Vst3Host() { unload(); }

    // Goes through the steps in the order VST3 expects: module entry, factory, component,
    // controller, connection, handler, state. A failure returns at once and leaves what exists in
    // the members for unload() to release.
    bool load(const std::string& binary) {
        library_ = ::dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library_)
            return fail(::dlerror());
        auto entry = reinterpret_cast<bool (*)(void*)>(::dlsym(library_, "ModuleEntry"));
        auto get_factory =
            reinterpret_cast<v3_plugin_factory** (*)()>(::dlsym(library_, "GetPluginFactory"));
        // Checked left to right, so the entry function runs only when both symbols were found. On
        // Linux it receives the handle from dlopen.
        if (!entry || !get_factory || !entry(library_))
            return fail("no ModuleEntry or GetPluginFactory");
        // Set only after a successful entry, so that unload() pairs it with exactly one
        // ModuleExit.
        entered_ = true;
        factory_ = get_factory();
        v3_class_info info{};
        bool found = false;
        // The break keeps info on the first audio class, whose name and class ID are used below.
        for (std::int32_t i = 0; i < v3_cpp_obj(factory_)->num_classes(factory_); ++i) {
            v3_cpp_obj(factory_)->get_class_info(factory_, i, &info);
            if (std::strcmp(info.category, "Audio Module Class") == 0) {
                found = true;
                break;
            }
        }
        if (!found)
            return fail("no audio module class");
        name_ = info.name;
        if (v3_cpp_obj(factory_)->create_instance(factory_, info.class_id, v3_component_iid,
                                                  reinterpret_cast<void**>(&component_)) != V3_OK)
            return fail("cannot create the component");
        auto* context = reinterpret_cast<v3_funknown**>(&app_);
        v3_cpp_obj_initialize(component_, context);
        // The processor is a second interface of the same component. If it is missing the pointer
        // stays null, which the return value at the end reports.
        v3_cpp_obj_query_interface(component_, v3_audio_processor_iid, &processor_);
        v3_tuid controller_id{};
        // The component names the class of its controller, which is then created through the same
        // factory as a separate object.
        v3_cpp_obj(component_)->get_controller_class_id(component_, controller_id);
        if (v3_cpp_obj(factory_)->create_instance(factory_, controller_id, v3_edit_controller_iid,
                                                  reinterpret_cast<void**>(&controller_)) != V3_OK)
            return fail("cannot create the controller");
        v3_cpp_obj_initialize(controller_, context);
        v3_cpp_obj_query_interface(component_, v3_connection_point_iid, &component_point_);
        v3_cpp_obj_query_interface(controller_, v3_connection_point_iid, &controller_point_);
        // Each half is told about the other, so messages can pass both ways. Without both points
        // the halves stay unconnected and loading goes on.
        if (component_point_ && controller_point_) {
            v3_cpp_obj(component_point_)->connect(component_point_, controller_point_);
            v3_cpp_obj(controller_point_)->connect(controller_point_, component_point_);
        }
        v3_cpp_obj(controller_)
            ->set_component_handler(controller_,
                                    reinterpret_cast<v3_component_handler**>(&handler_));
        // The controller starts with its own values, so it is brought in line with the component
        // before anyone reads a parameter.
        sync_controller();
        return processor_ != nullptr;
    }

    // Undoes load() from the outside in: the editor goes before the controller that made it,
    // processing stops before deactivation, the halves are disconnected before they are
    // terminated, and the library is closed after the last call into it. The null checks let it
    // run after a partial load or a second time.
    void unload() {
        close_editor();
        if (processor_) {
            if (processing_)
                v3_cpp_obj(processor_)->set_processing(processor_, false);
            if (active_)
                v3_cpp_obj(component_)->set_active(component_, false);
        }
        if (component_point_ && controller_point_) {
            v3_cpp_obj(component_point_)->disconnect(component_point_, controller_point_);
            v3_cpp_obj(controller_point_)->disconnect(controller_point_, component_point_);
        }
        // The two points have different interface types, but each vtable begins with the base
        // slots, so one loop can release both through them.
        for (void** p : {reinterpret_cast<void**>(component_point_),
                         reinterpret_cast<void**>(controller_point_)})
            if (p)
                static_cast<v3_funknown*>(*p)->unref(p);
        if (processor_ && !release_processor_last)
            v3_cpp_obj_unref(processor_);
        if (controller_) {
            v3_cpp_obj_terminate(controller_);
            v3_cpp_obj_unref(controller_);
        }
        if (component_) {
            v3_cpp_obj_terminate(component_);
            v3_cpp_obj_unref(component_);
        }
        if (processor_ && release_processor_last)
            v3_cpp_obj_unref(processor_);
        // Cleared so that a second call, such as the destructor's after an explicit unload(),
        // releases nothing twice.
        component_point_ = controller_point_ = nullptr;
        processor_ = nullptr;
        controller_ = nullptr;
        component_ = nullptr;
        if (factory_)
            v3_cpp_obj_unref(factory_);
        factory_ = nullptr;
        // ModuleExit is code in the library, so it has to run before dlclose; a module without
        // that symbol is just closed.
        if (entered_) {
            if (auto exit = reinterpret_cast<bool (*)()>(::dlsym(library_, "ModuleExit")))
                exit();
        }
        entered_ = false;
        if (library_)
            ::dlclose(library_);
        library_ = nullptr;
    }

    // `sidechain`: the auxiliary input bus is activated too, for process() to feed.
    bool activate(double rate, std::int32_t max_block, std::int32_t channels,
                  bool sidechain = false) {
        // Remembered because process() describes its buses with this count; the arrays passed
        // there must have as many channels.
        channels_ = channels;
        // The set-up and the bus choice both come before set_active, because VST3 takes them only
        // while the component is inactive.
        if (setup(rate, max_block) != V3_OK)
            return fail("setup_processing refused");
        v3_cpp_obj(component_)->activate_bus(component_, V3_AUDIO, V3_INPUT, 0, true);
        if (sidechain &&
            v3_cpp_obj(component_)->activate_bus(component_, V3_AUDIO, V3_INPUT, 1, true) != V3_OK)
            return fail("no auxiliary input bus");
        v3_cpp_obj(component_)->activate_bus(component_, V3_AUDIO, V3_OUTPUT, 0, true);
        active_ = v3_cpp_obj(component_)->set_active(component_, true) == V3_OK;
        // Processing starts only if activation succeeded. The two flags record how far it got, so
        // deactivate() and unload() undo just that much.
        processing_ = active_ && v3_cpp_obj(processor_)->set_processing(processor_, true) == V3_OK;
        return processing_;
    }
    // Stops processing and deactivates, as a host does before a new set-up.
    void deactivate() {
        if (processing_)
            v3_cpp_obj(processor_)->set_processing(processor_, false);
        if (active_)
            v3_cpp_obj(component_)->set_active(component_, false);
        processing_ = active_ = false;
    }
    v3_result set_active(bool on) {
        const v3_result result = v3_cpp_obj(component_)->set_active(component_, on);
        // True only after a successful switch on. The processing flag is left alone, so a test can
        // drive activation by itself.
        active_ = on && result == V3_OK;
        return result;
    }
    // Returns the plugin's own result instead of a bool, so a test can look at a refusal directly.
    v3_result setup(double rate, std::int32_t max_block) {
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, max_block, rate};
        return v3_cpp_obj(processor_)->setup_processing(processor_, &setup);
    }

    // Queues a plain value for the next block; the host tells the controller as hosts do.
    void set(v3_param_id id, double plain) {
        const double normalised =
            v3_cpp_obj(controller_)->plain_parameter_to_normalised(controller_, id, plain);
        // Queued before the range check, so the component receives the value whatever it is. For
        // NaN both comparisons below are false, and the controller is not told.
        pending_.push_back({id, normalised});
        if (normalised >= 0.0 && normalised <= 1.0) // the controller takes nothing else (NaN)
            v3_cpp_obj(controller_)->set_parameter_normalised(controller_, id, normalised);
    }
    // Reaches only the component, at frame 0 of the next block; unlike set(), it leaves the
    // controller's value as it was.
    void set_normalised(v3_param_id id, double normalised) { pending_.push_back({id, normalised}); }
    // Queues a normalised change at a frame of the next block, as a host sends a mapped MIDI
    // controller.
    void change_at(v3_param_id id, std::int32_t frame, double normalised) {
        // Kept apart from pending_ because these carry a frame. Points for one parameter go out in
        // call order, so queue them with rising frames.
        points_.push_back({id, {frame, normalised}});
    }
    // The parameter the controller's MIDI mapping names for a controller on bus 0, if any.
    std::optional<v3_param_id> midi_controller(std::int16_t channel, std::int16_t controller) {
        // The mapping is an optional interface of the controller. It is held just for this one
        // question and released before the answer is looked at.
        v3_midi_mapping** mapping = nullptr;
        if (v3_cpp_obj_query_interface(controller_, v3_midi_mapping_iid, &mapping) != V3_OK ||
            !mapping)
            return std::nullopt;
        v3_param_id id = 0;
        const v3_result found = v3_cpp_obj(mapping)->get_midi_controller_assignment(
            mapping, 0, channel, controller, &id);
        v3_cpp_obj_unref(mapping);
        if (found != V3_TRUE)
            return std::nullopt;
        return id;
    }
    // The process context of every later block: tempo and the song position in quarter notes
    // at the block's start (4/4, playing), or none.
    void transport(std::optional<std::pair<double, double>> bpm_and_quarters) {
        // process() does not advance the position, so a caller that wants the song to move sets a
        // new pair before each block.
        transport_ = bpm_and_quarters;
    }
    // Queues a note on (velocity above 0) or off at a frame of the next block, on the event bus.
    void note(std::int32_t frame, std::int16_t channel, std::int16_t pitch, float velocity) {
        // Zeroing the whole event also selects event bus 0.
        v3_event e{};
        e.sample_offset = frame;
        if (velocity > 0.0f) {
            e.type = V3_EVENT_NOTE_ON;
            e.note_on = {channel, pitch, 0.0f, velocity, 0, -1};
        } else {
            e.type = V3_EVENT_NOTE_OFF;
            e.note_off = {channel, pitch, 0.0f, 0, 0.0f};
        }
        notes_.events.push_back(e);
    }

    // One block; `output_changes` false passes no output-parameter list (the API allows it);
    // `sidechain`, when given, is the auxiliary input bus.
    v3_result process(const float* const* in, float* const* out, std::int32_t frames,
                      bool output_changes = true, const float* const* sidechain = nullptr) {
        // These lists live on the stack for one call, so the plugin may use their pointers only
        // until process returns.
        vst3::ParamChanges input, output;
        // Values without a frame go in first, at frame 0, and the timed ones follow. So set() and
        // then change_at() with frame 64 on the same parameter give one queue with points at 0 and
        // 64.
        for (const auto& [id, value] : pending_)
            input.queue_for(id).points.push_back({0, value});
        pending_.clear();
        for (const auto& [id, point] : points_)
            input.queue_for(id).points.push_back(point);
        points_.clear();
        // The second entry is filled in even without a sidechain, but the bus count below then
        // stays at 1, so its null pointer is not announced to the plugin.
        v3_audio_bus_buffers in_buses[2] = {{channels_, 0, {const_cast<float**>(in)}},
                                            {channels_, 0, {const_cast<float**>(sidechain)}}};
        v3_audio_bus_buffers out_bus{channels_, 0, {const_cast<float**>(out)}};
        v3_process_data data{};
        data.process_mode = V3_REALTIME;
        data.symbolic_sample_size = V3_SAMPLE_32;
        data.nframes = frames;
        data.num_input_buses = sidechain ? 2 : 1;
        data.num_output_buses = 1;
        data.inputs = in_buses;
        data.outputs = &out_bus;
        auto* input_ptr = &input;
        auto* output_ptr = &output;
        data.input_params = reinterpret_cast<v3_param_changes**>(input_ptr);
        data.output_params =
            output_changes ? reinterpret_cast<v3_param_changes**>(output_ptr) : nullptr;
        auto* notes_ptr = &notes_;
        // Without notes the event list pointer stays null from the zeroed data, so blocks without
        // events also exercise that case.
        if (!notes_.events.empty())
            data.input_events = reinterpret_cast<v3_event_list**>(notes_ptr);
        // Declared outside the condition because data keeps its address until the process call.
        // Without a transport, data.ctx stays null.
        v3_process_context context{};
        if (transport_) {
            // The flags tell the plugin which fields hold real values, so each field filled in
            // below needs its flag here.
            context.state = V3_PROCESS_CTX_PLAYING | V3_PROCESS_CTX_PROJECT_TIME_VALID |
                            V3_PROCESS_CTX_TEMPO_VALID | V3_PROCESS_CTX_TIME_SIG_VALID;
            context.bpm = transport_->first;
            context.project_time_quarters = transport_->second;
            context.time_sig_numerator = 4;
            context.time_sig_denom = 4;
            data.ctx = &context;
        }
        const v3_result result = v3_cpp_obj(processor_)->process(processor_, &data);
        // Cleared only now, as the plugin read this list itself during the call, whereas the
        // parameter queues had been copied beforehand.
        notes_.events.clear();
        // The component's output changes go to the controller, as hosts hand them over.
        for (const auto& queue : output.queues) {
            // The component may have asked for a queue without adding a point; back() needs at
            // least one.
            if (queue->points.empty())
                continue;
            // The last point stands for the whole block: with 0.2 at frame 0 and 0.7 at frame 63,
            // 0.7 is kept. It stays until a later block reports again.
            outputs_[queue->id] = queue->points.back().second;
            v3_cpp_obj(controller_)
                ->set_parameter_normalised(controller_, queue->id, queue->points.back().second);
        }
        return result;
    }
    // The plain value the component last reported for an output parameter (0: none yet).
    double output(v3_param_id id) const {
        const auto it = outputs_.find(id);
        // Stored values are normalised, so the controller converts them to plain ones on each
        // read.
        return it == outputs_.end() ? 0.0 : to_plain(id, it->second);
    }

    std::vector<std::uint8_t> save_state(std::size_t chunk = 0) {
        vst3::Stream stream;
        // A cap makes the component's writes come up short, so it must loop until all its bytes
        // are out.
        stream.chunk = chunk;
        if (v3_cpp_obj(component_)
                ->get_state(component_, reinterpret_cast<v3_bstream**>(&stream)) != V3_OK)
            return {};
        return stream.bytes;
    }
    bool load_state(const std::vector<std::uint8_t>& bytes, std::size_t chunk = 0) {
        vst3::Stream stream;
        stream.bytes = bytes;
        stream.chunk = chunk;
        // The new stream starts at position 0, so the component reads from the first byte, in
        // pieces when a cap is set.
        if (v3_cpp_obj(component_)
                ->set_state(component_, reinterpret_cast<v3_bstream**>(&stream)) != V3_OK)
            return false;
        // The controller gets the state read back from the component, not the bytes passed in, so
        // it shows what the component actually took.
        return sync_controller();
    }

    std::vector<Vst3Parameter> parameters() const {
        std::vector<Vst3Parameter> out;
        for (std::int32_t i = 0; i < v3_cpp_obj(controller_)->get_parameter_count(controller_);
             ++i) {
            // Zeroed on each pass, so no text or flag is carried over from the parameter before.
            v3_param_info info{};
            v3_cpp_obj(controller_)->get_parameter_info(controller_, i, &info);
            out.push_back({info.param_id, vst3::utf8(info.title, 128), info.step_count, info.flags,
                           vst3::utf8(info.units, 128)});
        }
        return out;
    }
    double to_plain(v3_param_id id, double normalised) const {
        return v3_cpp_obj(controller_)->normalised_parameter_to_plain(controller_, id, normalised);
    }
    // The controller's text for a plain value, and its unit label.
    std::string text(v3_param_id id, double plain) const {
        // The controller formats only normalised values, so the plain one is converted first. The
        // zeroed buffer gives an empty string if nothing is written.
        v3_str_128 text{};
        const double n =
            v3_cpp_obj(controller_)->plain_parameter_to_normalised(controller_, id, plain);
        v3_cpp_obj(controller_)->get_parameter_string_for_value(controller_, id, n, text);
        return vst3::utf8(text, 128);
    }
    double plain(v3_param_id id) const {
        // This is the controller's idea of the value. After set_normalised() or change_at() it can
        // differ from the component's.
        const double n = v3_cpp_obj(controller_)->get_parameter_normalised(controller_, id);
        return v3_cpp_obj(controller_)->normalised_parameter_to_plain(controller_, id, n);
    }

    // Editor: created, framed and attached under `parent`.
    bool open_editor(unsigned long parent) {
        view_ = v3_cpp_obj(controller_)->create_view(controller_, "editor");
        if (!view_)
            return fail("no editor view");
        if (v3_cpp_obj(view_)->is_platform_type_supported(view_, "X11EmbedWindowID") != V3_OK)
            return fail("no X11 embedding");
        // The frame is set before attaching, so the view can already get the run loop from it and
        // register timers while it opens.
        v3_cpp_obj(view_)->set_frame(view_, reinterpret_cast<v3_plugin_frame**>(&frame_));
        // The X11 window ID itself travels in the pointer argument; it is not the address of a
        // variable.
        return v3_cpp_obj(view_)->attached(view_, reinterpret_cast<void*>(parent),
                                           "X11EmbedWindowID") == V3_OK;
    }
    v3_view_rect editor_size() const {
        // Stays all zero when no editor is open.
        v3_view_rect rect{};
        if (view_)
            v3_cpp_obj(view_)->get_size(view_, &rect);
        return rect;
    }
    // The host resizes the editor (when it says it can be resized).
    bool resize_editor(std::int32_t width, std::int32_t height) {
        v3_view_rect rect{0, 0, width, height};
        // Evaluated left to right, so a fixed-size editor is not sent a new size and the call
        // returns false.
        return view_ && v3_cpp_obj(view_)->can_resize(view_) == V3_TRUE &&
               v3_cpp_obj(view_)->on_size(view_, &rect) == V3_OK;
    }
    void close_editor() {
        if (!view_)
            return;
        // The view must leave its parent window before the last reference goes. Clearing the
        // pointer makes another call do nothing.
        v3_cpp_obj(view_)->removed(view_);
        v3_cpp_obj_unref(view_);
        view_ = nullptr;
    }
    void run_timers() {
        // Runs over a copy, because a callback may register or remove timers and so change the
        // vector during the loop. The handlers below are treated the same way.
        for (v3_timer_handler** t : std::vector<v3_timer_handler**>(frame_.loop.timers))
            v3_cpp_obj(t)->on_timer(t);
        // No descriptor is polled: each handler is told that its descriptor is ready, so it has to
        // cope with finding nothing to read.
        for (const auto& [h, fd] : std::vector(frame_.loop.handlers))
            v3_cpp_obj(h)->on_fd_is_set(h, fd);
    }
    std::size_t timer_count() const { return frame_.loop.timers.size(); }

    std::uint32_t latency() const {
        return v3_cpp_obj(processor_)->get_latency_samples(processor_);
    }
    // Gives the log itself, not a copy, so a test can empty it between steps.
    std::vector<vst3::Edit>& edits() { return handler_.edits; }
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    // Hands the component's state to the controller, as hosts do after loading.
    bool sync_controller() {
        vst3::Stream stream;
        v3_cpp_obj(component_)->get_state(component_, reinterpret_cast<v3_bstream**>(&stream));
        // Writing left the position at the end, where the controller would read 0 bytes, so it
        // goes back to the start.
        stream.at = 0;
        return v3_cpp_obj(controller_)
                   ->set_component_state(controller_, reinterpret_cast<v3_bstream**>(&stream)) ==
               V3_OK;
    }
    bool fail(const std::string& why) {
        // Holds the latest reason; a later success does not clear it, so read it only after a
        // failure.
        error_ = why;
        return false;
    }

    // These are members because the plugin keeps their addresses. The destructor's body unloads
    // the plugin before they are destroyed, and the host must stay at one address while a plugin
    // is loaded.
    vst3::HostApplication app_;
    vst3::ComponentHandler handler_;
    vst3::Frame frame_;
    void* library_ = nullptr;
    bool entered_ = false;
    v3_plugin_factory** factory_ = nullptr;
    v3_component** component_ = nullptr;
    v3_audio_processor** processor_ = nullptr;
    v3_edit_controller** controller_ = nullptr;
    v3_connection_point** component_point_ = nullptr;
    v3_connection_point** controller_point_ = nullptr;
    v3_plugin_view** view_ = nullptr;
    std::int32_t channels_ = 2;
    bool active_ = false;
    bool processing_ = false;
    // Normalised values for frame 0 of the next block, emptied when that block is built.
    std::vector<std::pair<v3_param_id, double>> pending_;
    std::map<v3_param_id, double> outputs_;
    vst3::EventList notes_;
    std::vector<std::pair<v3_param_id, std::pair<std::int32_t, double>>> points_;
    std::optional<std::pair<double, double>> transport_;
    std::string name_;
    std::string error_;
};

} // namespace kelvane::test
