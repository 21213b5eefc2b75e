// The built kelvane.so driven through its descriptor the way demanding hosts and plugin
// testers do: odd block sizes, in-place buffers, hostile input and control values, lifecycle
// cycles, odd sample rates. During run() nothing may allocate, lock or sleep: this program
// replaces those calls and counts them while a run() is in progress.

#include "dsp/common.h"
#include "engine/parameters.h"
#include "lv2/ports.h"
#include "lv2/uris.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <pthread.h>
#include <semaphore.h>
#include <string>
#include <time.h>
#include <vector>

// ---- interposers -------------------------------------------------------------------------

// Under AddressSanitizer the runtime owns malloc and the lock calls, and replacing them
// breaks its start-up: the sanitizer build runs every test here without counting.
#if defined(__SANITIZE_ADDRESS__)
#define KELVANE_COUNTING 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested under its own #if because a compiler without __has_feature could not parse the call if
// both tests shared one expression.
#define KELVANE_COUNTING 0
#endif
#endif
#ifndef KELVANE_COUNTING
// Reached when neither branch above set the macro, so counting is the default and a sanitizer
// build opts out.
#define KELVANE_COUNTING 1
#endif

namespace {
// A constant as well as a macro, so a test can skip itself with a plain `if` at run time. Where
// counting is off the counters stay at 0 and expect_real_time_safe() passes without having
// measured anything.
constexpr bool kCounting = KELVANE_COUNTING;
// The gate for all three counters. It is one flag for the whole process, so a call made from any
// thread while it is up is counted, not just calls from the thread inside run().
std::atomic<bool> g_watching{false};
std::atomic<int> g_allocations{0}, g_locks{0}, g_sleeps{0};

// Runs inside malloc and the lock calls themselves, so it must not allocate, lock or log; two
// atomic operations are all it does. Relaxed order is enough because the counters are plain totals
// that guard no other data.
inline void note(std::atomic<int>& counter) {
    if (g_watching.load(std::memory_order_relaxed))
        counter.fetch_add(1, std::memory_order_relaxed);
}

// RTLD_NEXT asks for the definition after this program's own in the lookup order. An ordinary
// lookup of the name would return the replacement below, which would then call itself without end.
template <typename F> F next_symbol(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}
} // namespace

#if KELVANE_COUNTING
extern "C" {
// The allocator is reached through glibc's internal entry points, not through next_symbol(),
// because dlsym may itself allocate and would come back into these replacements before they had a
// real function to call. This ties the counting build to glibc.
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

// Symbol lookup visits the program before libc, so calls from the loaded plugin land here too. The
// usual operator new gets its memory from malloc and is counted by the same route.
void* malloc(size_t n) {
    note(g_allocations);
    return __libc_malloc(n);
}
// Releasing memory counts as an allocation, since it enters the same allocator and is equally
// unwelcome in run(). Freeing null does no work and is left out of the count.
void free(void* p) {
    if (p)
        note(g_allocations);
    __libc_free(p);
}
void* calloc(size_t n, size_t size) {
    note(g_allocations);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    note(g_allocations);
    return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) {
    note(g_allocations);
    return __libc_memalign(alignment, n);
}
// Shares the memalign entry with the function above; every aligned variant has to be replaced, or
// memory obtained through it would escape the count.
void* aligned_alloc(size_t alignment, size_t n) {
    note(g_allocations);
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    note(g_allocations);
    *out = __libc_memalign(alignment, n);
    // Unlike its neighbours, this call reports failure through its return value, so a null result
    // becomes ENOMEM.
    return *out ? 0 : ENOMEM;
}

int pthread_mutex_lock(pthread_mutex_t* m) {
    // The real function is looked up on the first call and kept in the static, so later calls cost
    // one indirect jump. The other lock and sleep replacements follow the same pattern.
    static auto real = next_symbol<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    note(g_locks);
    return real(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
    static auto real = next_symbol<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    // Counted before the attempt, so a try that fails to get the mutex adds one as well: the tests
    // ask for no lock calls at all, not just for no waiting.
    note(g_locks);
    return real(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    static auto real = next_symbol<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    note(g_locks);
    return real(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    static auto real = next_symbol<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    note(g_locks);
    return real(l);
}
// Counted with the locks, since it can block until another thread posts.
int sem_wait(sem_t* s) {
    static auto real = next_symbol<int (*)(sem_t*)>("sem_wait");
    note(g_locks);
    return real(s);
}
// Goes to the sleep counter: the caller is suspended until it is woken, however briefly it held
// the mutex.
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
    static auto real = next_symbol<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
    note(g_sleeps);
    return real(c, m);
}
int nanosleep(const struct timespec* request, struct timespec* remaining) {
    static auto real = next_symbol<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    note(g_sleeps);
    return real(request, remaining);
}
int clock_nanosleep(clockid_t clock, int flags, const struct timespec* request,
                    struct timespec* remaining) {
    static auto real =
        next_symbol<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>(
            "clock_nanosleep");
    note(g_sleeps);
    return real(clock, flags, request, remaining);
}
int usleep(useconds_t us) {
    static auto real = next_symbol<int (*)(useconds_t)>("usleep");
    note(g_sleeps);
    return real(us);
}
unsigned sleep(unsigned seconds) {
    static auto real = next_symbol<unsigned (*)(unsigned)>("sleep");
    note(g_sleeps);
    return real(seconds);
}
// Yielding hands the processor to other threads for an unknown time, so it is counted like a
// sleep.
int sched_yield() {
    static auto real = next_symbol<int (*)()>("sched_yield");
    note(g_sleeps);
    return real();
}
}
#endif

// ---- a small host ------------------------------------------------------------------------

namespace {

using kelvane::lv2::control_port;
using kelvane::lv2::enabled_port;
using kelvane::lv2::meter_output;
using kelvane::lv2::meter_port;

const LV2_Descriptor* descriptor(const char* uri) {
    // Opened once, on the first call, and never closed, so the descriptors returned stay valid for
    // the whole program. RTLD_NOW resolves every function at load time; lazy binding would leave
    // that work to the first call, possibly inside a counted run(). A failed load is remembered
    // too, and each later call returns null.
    static void* library = ::dlopen(KELVANE_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(::dlsym(library, "lv2_descriptor"));
    if (!entry)
        return nullptr;
    // The plugin lists its descriptors by index and ends the list with null, which also ends this
    // loop. An unknown URI therefore falls through to the null below.
    for (uint32_t i = 0; const LV2_Descriptor* d = entry(i); ++i)
        if (std::strcmp(d->URI, uri) == 0)
            return d;
    return nullptr;
}

// Declared ahead because HostFeatures stores its address, while its body needs the complete
// HostFeatures type.
int log_printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...);

// Features a full host offers: URID map, log (captured), options with a maximum block.
struct HostFeatures {
    // The feature structs point into this object: the handles are `this`, and the options point at
    // max_block_value. It must stay in place and outlive the plugin, so copying is deleted and the
    // tests declare the host before the Instance that uses it.
    explicit HostFeatures(int32_t max_block = 0) : max_block_value(max_block) {
        map.handle = this;
        map.map = [](LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
            auto* self = static_cast<HostFeatures*>(handle);
            // Identifiers are positions in `uris` plus one, since 0 is reserved in LV2 for "no
            // URID". The first URI mapped gets 1, the second 2, and mapping the first again finds
            // it and returns 1. Entries must not be removed or reordered, or identifiers already
            // handed out would change meaning.
            for (std::size_t i = 0; i < self->uris.size(); ++i)
                if (self->uris[i] == uri)
                    return static_cast<LV2_URID>(i + 1);
            self->uris.emplace_back(uri);
            return static_cast<LV2_URID>(self->uris.size());
        };
        log.handle = this;
        log.printf = log_printf;
        log.vprintf = [](LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
            char text[512];
            // Text beyond 511 characters is cut, while the returned count is the full length as
            // vsnprintf reports it. Messages are appended to `logged` one after another so that a
            // test can search them all.
            const int n = std::vsnprintf(text, sizeof text, format, args);
            static_cast<HostFeatures*>(handle)->logged += text;
            return n;
        };
        map_feature = {LV2_URID__map, &map};
        log_feature = {LV2_LOG__log, &log};
        list.push_back(&map_feature);
        list.push_back(&log_feature);
        if (max_block > 0) {
            // The URIDs come from the same map the plugin will use, so both sides agree on the
            // numbers. The value is passed by address, not copied into the option.
            options[0] = {LV2_OPTIONS_INSTANCE,
                          0,
                          map.map(this, LV2_BUF_SIZE__maxBlockLength),
                          sizeof(int32_t),
                          map.map(this, LV2_ATOM__Int),
                          &max_block_value};
            // The all-zero entry ends the options array; a reader walks it until it meets a zero
            // key and a null value.
            options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
            options_feature = {LV2_OPTIONS__options, options};
            bounded_feature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
            list.push_back(&options_feature);
            list.push_back(&bounded_feature);
        }
        // The feature list ends with null, so this push must come after the optional ones:
        // anything added later would not be seen.
        list.push_back(nullptr);
    }
    HostFeatures(const HostFeatures&) = delete;

    const LV2_Feature* const* features() const { return list.data(); }

    int32_t max_block_value;
    std::vector<std::string> uris;
    LV2_URID_Map map{};
    LV2_Log_Log log{};
    LV2_Options_Option options[2]{};
    LV2_Feature map_feature{}, log_feature{}, options_feature{}, bounded_feature{};
    std::vector<const LV2_Feature*> list;
    std::string logged;
};

// Turns its variable arguments into a va_list and hands them to the vprintf member, so both ways
// of logging share one capture path.
int log_printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = static_cast<HostFeatures*>(handle)->log.vprintf(handle, type, format, args);
    va_end(args);
    return n;
}

// What one run() did, or the sum over several when render() adds them up.
struct Counts {
    int allocations, locks, sleeps;
};

// Everything on: ladders in both slots, the FM carrier, the sub-octave and both dry paths.
std::array<float, kNumberOfParameters> everything_on() {
    std::array<float, kNumberOfParameters> v{};
    // The defaults fill the whole table first; the choices below must follow, or this loop would
    // overwrite them.
    for (const auto& spec : kParameterTable)
        v[spec.identifier] = spec.default_value;
    v[FilterOneType] = 4;
    v[FilterTwoType] = 6;
    v[Filter1Resonance] = 0.8f;
    v[Filter2Drive] = 0.7f;
    v[SuboctaveMenu] = 1;
    v[RingModTone] = 440;
    v[RingModFMFactor] = 1.5f;
    v[RingModFMIndex] = 2;
    v[RingModDryMixLevel] = -6;
    v[DryMixLevel] = -12;
    return v;
}

// One plugin instance together with the memory its ports point at. A test creates it, checks ok(),
// calls activate(), then run() or render(); the destructor deactivates if needed before cleanup.
// The plugin holds addresses of the members here, so the object cannot be copied.
class Instance {
public:
    Instance(const char* uri, double rate, const HostFeatures& host)
        : descriptor_(descriptor(uri)), channels_(kelvane::lv2::plugin_channels(uri)),
          sidechain_(kelvane::lv2::plugin_has_sidechain(uri)) {
        if (!descriptor_)
            return;
        // A refusal leaves the handle null, which ok() reports and the destructor respects. The
        // bundle path does not exist, so the plugin has to start without reading files from it.
        handle_ = descriptor_->instantiate(descriptor_, rate, "/nonexistent/Kelvane.lv2/",
                                           host.features());
        controls = everything_on();
        // The editor's request for the meters, as one event at frame 0.
        LV2_URID_Map map = host.map;
        const auto m = [&](const char* uri) { return map.map(map.handle, uri); };
        // The size of an atom excludes its own header: 8 bytes of sequence body, 16 of event and 8
        // of object body make 32, in a request of 40 bytes. Unit and event time stay zero from
        // initialisation, which means frame 0.
        request_.sequence.atom = {sizeof(LV2_Atom_Sequence_Body) + sizeof(LV2_Atom_Event) +
                                      sizeof(LV2_Atom_Object_Body),
                                  m(LV2_ATOM__Sequence)};
        request_.event.body = {sizeof(LV2_Atom_Object_Body), m(LV2_ATOM__Object)};
        request_.object = {0, m(KELVANE_METERS_WANTED_URI)};
    }
    ~Instance() {
        if (handle_) {
            if (active_)
                descriptor_->deactivate(handle_);
            descriptor_->cleanup(handle_);
        }
    }
    Instance(const Instance&) = delete;

    bool ok() const { return handle_ != nullptr; }
    uint32_t channels() const { return channels_; }
    void activate() {
        // Ports are connected before activation, so the plugin has its control values in view if
        // it reads them there.
        connect_controls();
        descriptor_->activate(handle_);
        active_ = true;
    }
    void deactivate() {
        descriptor_->deactivate(handle_);
        active_ = false;
    }

    // Runs one block with planar buffers; `in` == `out` runs in place.
    Counts run(std::vector<float>* in, std::vector<float>* out, uint32_t frames) {
        for (uint32_t c = 0; c < channels_; ++c) {
            // Audio ports come first: inputs from 0, outputs from channels_. For stereo that is 0
            // and 1 in, 2 and 3 out; for mono 0 in and 1 out. They are reconnected for each run
            // because the caller may pass other buffers.
            descriptor_->connect_port(handle_, c, in[c].data());
            descriptor_->connect_port(handle_, channels_ + c, out[c].data());
        }
        connect_controls();
        g_allocations = g_locks = g_sleeps = 0;
        // The window opens after the connections and closes as soon as the plugin returns, so only
        // run() itself is measured. Counters are cleared first, which makes each result belong to
        // one block.
        g_watching = true;
        descriptor_->run(handle_, frames);
        g_watching = false;
        return {g_allocations.load(), g_locks.load(), g_sleeps.load()};
    }

    // Renders `input` (planar) in runs of the given lengths, cycling through them.
    std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& input,
                                           const std::vector<uint32_t>& lengths,
                                           Counts* worst = nullptr) {
        // All channels are taken to be as long as the first. At least one of the lengths must be
        // above zero, or the loop below would not advance.
        const std::size_t total = input[0].size();
        std::vector<std::vector<float>> output(channels_, std::vector<float>(total));
        uint32_t largest = 0;
        for (uint32_t l : lengths)
            largest = std::max(largest, l);
        std::vector<float> in[2], out[2];
        for (uint32_t c = 0; c < channels_; ++c) {
            // Sized once for the longest run, so the same addresses serve the whole render. The
            // minimum of 1 keeps data() pointing at real storage even if the lengths are all zero.
            in[c].resize(std::max<uint32_t>(largest, 1));
            out[c].resize(std::max<uint32_t>(largest, 1));
        }
        std::size_t at = 0;
        for (std::size_t k = 0; at < total; ++k) {
            // The last run is cut to what is left: 12000 frames in runs of 512 give 23 full runs
            // (11776 frames) and a final one of 224.
            const auto n = static_cast<uint32_t>(
                std::min<std::size_t>(lengths[k % lengths.size()], total - at));
            for (uint32_t c = 0; c < channels_; ++c)
                std::copy_n(input[c].begin() + at, n, in[c].begin());
            const Counts counts = run(in, out, n);
            // Despite its name this is a sum over the runs, added to whatever the caller already
            // had in it. Tests rely on that to check several renders with one Counts.
            if (worst) {
                worst->allocations += counts.allocations;
                worst->locks += counts.locks;
                worst->sleeps += counts.sleeps;
            }
            for (uint32_t c = 0; c < channels_; ++c)
                std::copy_n(out[c].begin(), n, output[c].begin() + at);
            at += n;
        }
        return output;
    }

    // Runs one block on audio buffers connected by hand (null for an unconnected port).
    void run_raw(const std::array<float*, 4>& audio, uint32_t frames) {
        // Inputs then outputs, in port order; mono uses the first two entries of the array.
        // Connections made here last until the next run() or run_raw() replaces them.
        for (uint32_t port = 0; port < 2 * channels_; ++port)
            descriptor_->connect_port(handle_, port, audio[port]);
        connect_controls();
        descriptor_->run(handle_, frames);
    }

    // The plugin is given the addresses of these values, so a test changes a control by assigning
    // here between runs.
    std::array<float, kNumberOfParameters> controls{};
    float enabled = 1.0f;
    bool controls_unconnected = false; // the sixteen controls and `enabled` connected to null
    // The meter outputs (input peak, output peak), connected from the next run on.
    std::array<float, 2> meters{-1.0f, -1.0f};
    bool meters_connected = false;
    bool editor_asks = false; // the next runs carry the editor's request for the meters

private:
    // Called before activation and before each run, so a change to one of the flags above takes
    // effect at the next block. A port whose flag is off is explicitly set to null, which undoes
    // an earlier connection.
    void connect_controls() {
        for (uint32_t id = 0; id < kNumberOfParameters; ++id)
            descriptor_->connect_port(handle_, control_port(channels_, id),
                                      controls_unconnected ? nullptr : &controls[id]);
        descriptor_->connect_port(handle_, enabled_port(channels_),
                                  controls_unconnected ? nullptr : &enabled);
        for (const auto which : {meter_output::input, meter_output::output})
            descriptor_->connect_port(handle_, meter_port(channels_, sidechain_, which),
                                      meters_connected ? &meters[static_cast<uint32_t>(which)]
                                                       : nullptr);
        descriptor_->connect_port(handle_, kelvane::lv2::events_port(channels_),
                                  editor_asks ? &request_.sequence : nullptr);
    }

    // The three parts must stay in this order and adjacent, since the plugin reads them as one
    // block of memory starting at `sequence`.
    struct {
        LV2_Atom_Sequence sequence{};
        LV2_Atom_Event event{};
        LV2_Atom_Object_Body object{};
    } request_;

    const LV2_Descriptor* descriptor_;
    uint32_t channels_;
    bool sidechain_ = false;
    LV2_Handle handle_ = nullptr;
    bool active_ = false;
};

// Music-like planar input: sines and a decaying noise burst.
std::vector<std::vector<float>> music(uint32_t channels, double rate, double seconds) {
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
    // A fixed seed makes the signal a pure function of the arguments, so two calls with the same
    // ones give identical samples and renders can be compared exactly.
    uint32_t seed = 99;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits of the seed, 0 to 16777215, divided by 2^23 give 0 up to just under 2;
        // subtracting 1 centres the noise on zero in [-1, 1).
        const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        // The burst starts a third of the way in and falls to about 37% after 1/15 s. At its
        // loudest the sum stays within 0.35 + 0.2 + 0.4 = 0.95, inside full scale. The first sine
        // differs per channel (220 and 275 Hz), so swapped channels would show.
        const double burst =
            t > seconds / 3 ? 0.4 * std::exp(-(t - seconds / 3) * 15.0) * noise : 0.0;
        for (uint32_t c = 0; c < channels; ++c)
            out[c][i] =
                static_cast<float>(0.35 * std::sin(kelvane::kTwoPi * (220.0 + 55.0 * c) * t) +
                                   0.2 * std::sin(kelvane::kTwoPi * 587.0 * t) + burst);
    }
    return out;
}

// Finite and within ±1 everywhere; returns the first offender's index or -1.
long first_bad_sample(const std::vector<std::vector<float>>& output) {
    // The finite check is needed beside the limit: a NaN compares false with everything and would
    // slip past `> 1.0f`. The index does not say which channel it was found in; empty output gives
    // -1.
    for (const auto& channel : output)
        for (std::size_t i = 0; i < channel.size(); ++i)
            if (!std::isfinite(channel[i]) || std::fabs(channel[i]) > 1.0f)
                return static_cast<long>(i);
    return -1;
}

// Expects exact zeros, with no allowance for a first block: whatever the plugin needs must be
// obtained in instantiate() or activate().
void expect_real_time_safe(const Counts& counts) {
    EXPECT_EQ(counts.allocations, 0) << "allocations during run()";
    EXPECT_EQ(counts.locks, 0) << "locks during run()";
    EXPECT_EQ(counts.sleeps, 0) << "sleeps during run()";
}

const char* const kPlugins[] = {KELVANE_STEREO_URI, KELVANE_MONO_URI};

TEST(Lv2Torture, CountersSeeThePluginsOwnAllocations) {
    // Guards the guard: instantiation allocates inside the plugin, and the counters must
    // notice, or the real-time checks below would pass vacuously.
    if (!kCounting)
        GTEST_SKIP() << "no counting under the sanitizers; the plain build counts";
    HostFeatures host;
    // Also loads the library before counting starts; otherwise the allocations of dlopen itself
    // would satisfy the check below.
    ASSERT_NE(descriptor(KELVANE_STEREO_URI), nullptr);
    g_allocations = 0;
    g_watching = true;
    Instance plugin(KELVANE_STEREO_URI, 48000.0, host);
    g_watching = false;
    ASSERT_TRUE(plugin.ok());
    EXPECT_GT(g_allocations.load(), 0);
}

TEST(Lv2Torture, InstantiatesAtCommonRatesAndRefusesImpossibleOnes) {
    for (const char* uri : kPlugins) {
        // The accepted rates include both ends of the range, 1 and 768000; the second list probes
        // just outside with 0 and 768001.
        for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 8000.0, 768000.0, 1.0}) {
            SCOPED_TRACE(std::string(uri) + " at " + std::to_string(rate));
            HostFeatures host;
            Instance plugin(uri, rate, host);
            ASSERT_TRUE(plugin.ok()) << host.logged;
            plugin.activate();
            Counts counts{};
            // The length follows the rate: 2000 frames at 8000 Hz make three runs of 512 and one
            // of 464. At 1 Hz a quarter second comes to zero frames, so that case covers creation
            // and activation without a run.
            const auto out = plugin.render(music(plugin.channels(), rate, 0.25), {512}, &counts);
            EXPECT_EQ(first_bad_sample(out), -1);
            expect_real_time_safe(counts);
        }
        for (double rate :
             {0.0, -1.0, std::nan(""), 1e9, 768001.0, std::numeric_limits<double>::infinity()}) {
            SCOPED_TRACE(std::string(uri) + " at " + std::to_string(rate));
            HostFeatures host;
            Instance plugin(uri, rate, host);
            EXPECT_FALSE(plugin.ok());
            // A refusal must also tell the user why, so the captured log has to mention the rate.
            EXPECT_NE(host.logged.find("sample rate"), std::string::npos) << host.logged;
        }
    }
}

TEST(Lv2Torture, EveryBlockSizeIsBoundedFiniteAndRealTimeSafe) {
    struct Case {
        int32_t offered_max; // 0: the host offers no options
        uint32_t frames;
    };
    // The pairs sit around the offered maximum, and some go well past it: a host that promised 512
    // and sends 5000 must still get a sound block. Zero frames is a legal run too.
    const Case cases[] = {{0, 0},   {0, 1},   {0, 63},    {0, 64},     {0, 8192},    {0, 20000},
                          {512, 0}, {512, 1}, {512, 511}, {512, 5000}, {8192, 8192}, {8192, 30000}};
    for (const char* uri : kPlugins)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(uri) + " max " + std::to_string(c.offered_max) + " frames " +
                         std::to_string(c.frames));
            HostFeatures host(c.offered_max);
            Instance plugin(uri, 48000.0, host);
            ASSERT_TRUE(plugin.ok());
            plugin.activate();
            const auto input = music(plugin.channels(), 48000.0, 1.0);
            std::vector<float> in[2], out[2];
            for (uint32_t ch = 0; ch < plugin.channels(); ++ch) {
                in[ch].assign(input[ch].begin(),
                              input[ch].begin() +
                                  std::min<std::size_t>(input[ch].size(), c.frames));
                // Pads just the zero-frame case, where the buffer would otherwise be empty and
                // have no storage to connect; the other sizes fit in the 48000 frames of input.
                in[ch].resize(std::max<uint32_t>(c.frames, 1), 0.25f);
                // 7.0 lies outside the permitted ±1, so any frame the plugin leaves unwritten in
                // the first run is caught by first_bad_sample().
                out[ch].assign(in[ch].size(), 7.0f);
            }
            // Repeated on the same instance, so state carried over from one block to the next is
            // exercised as well.
            for (int repeat = 0; repeat < 3; ++repeat) {
                expect_real_time_safe(plugin.run(in, out, c.frames));
                std::vector<std::vector<float>> written;
                for (uint32_t ch = 0; ch < plugin.channels(); ++ch)
                    written.emplace_back(out[ch].begin(), out[ch].begin() + c.frames);
                EXPECT_EQ(first_bad_sample(written), -1);
            }
        }
}

TEST(Lv2Torture, SameSamplesWhateverTheRunLength) {
    // Hosts cut blocks however they like (8192 is common for offline export); the sound
    // must not depend on it, with or without a maximum offered.
    const std::vector<std::vector<uint32_t>> patterns = {{1},    {64},    {4096},
                                                         {8192}, {20000}, {1, 700, 64, 3000, 13}};
    for (const char* uri : kPlugins)
        for (double rate : {44100.0, 48000.0}) {
            SCOPED_TRACE(std::string(uri) + " at " + std::to_string(rate));
            const auto input = music(kelvane::lv2::plugin_channels(uri), rate, 1.2);
            HostFeatures reference_host;
            Instance reference(uri, rate, reference_host);
            ASSERT_TRUE(reference.ok());
            reference.activate();
            // The yardstick is a host without options that runs 256 frames at a time; the other
            // combinations are held to these samples.
            const auto expected = reference.render(input, {256});
            for (int32_t offered : {0, 256, 4096, 8192})
                for (const auto& lengths : patterns) {
                    SCOPED_TRACE("max " + std::to_string(offered) + ", first run length " +
                                 std::to_string(lengths[0]));
                    HostFeatures host(offered);
                    Instance plugin(uri, rate, host);
                    plugin.activate();
                    // Exact equality, with no tolerance: any state advanced per run instead of per
                    // sample would show. At 48000 Hz the 20000 pattern runs 20000, 20000 and 17600
                    // frames, the mixed one walks through all its lengths and starts over.
                    EXPECT_TRUE(plugin.render(input, lengths) == expected);
                }
        }
}

TEST(Lv2Torture, InPlaceBuffersGiveTheSameOutput) {
    for (const char* uri : kPlugins)
        for (uint32_t block : {1000u, 4096u, 8192u}) {
            SCOPED_TRACE(std::string(uri) + " blocks of " + std::to_string(block));
            HostFeatures host_a, host_b;
            Instance separate(uri, 48000.0, host_a), in_place(uri, 48000.0, host_b);
            separate.activate();
            in_place.activate();
            const auto input = music(separate.channels(), 48000.0, 1.0);
            // Full blocks alone are compared; for 8192 that is five blocks, 40960 of 48000 frames.
            // Both instances keep their state from block to block, so they must receive the same
            // sequence.
            for (std::size_t at = 0; at + block <= input[0].size(); at += block) {
                std::vector<float> in[2], out[2], shared[2];
                for (uint32_t c = 0; c < separate.channels(); ++c) {
                    in[c].assign(input[c].begin() + at, input[c].begin() + at + block);
                    out[c].assign(block, 0.0f);
                    shared[c] = in[c];
                }
                expect_real_time_safe(separate.run(in, out, block));
                // Input and output share addresses here: a plugin that wrote an output sample
                // before it had finished reading the input would spoil its own source and differ
                // from the separate run.
                expect_real_time_safe(in_place.run(shared, shared, block));
                for (uint32_t c = 0; c < separate.channels(); ++c)
                    ASSERT_EQ(shared[c], out[c]) << "block at " << at;
            }
        }
}

TEST(Lv2Torture, HostileInputNeverReachesTheOutput) {
    // Besides NaN and the infinities there are subnormal values (1e-38 is below the smallest
    // normal float) and 1e30, which is finite but overflows a float as soon as it is squared.
    const float hostile[] = {std::nanf(""),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             1e-38f,
                             -1e-38f,
                             1e30f};
    for (const char* uri : kPlugins)
        for (float value : hostile) {
            SCOPED_TRACE(std::string(uri) + " input " + std::to_string(value));
            HostFeatures host;
            Instance plugin(uri, 48000.0, host);
            plugin.activate();
            auto input = music(plugin.channels(), 48000.0, 0.5);
            // One bad stretch, then ordinary audio again: the engine must recover.
            for (auto& channel : input)
                std::fill(channel.begin() + 1000, channel.begin() + 1100, value);
            Counts counts{};
            const auto out = plugin.render(input, {256}, &counts);
            EXPECT_EQ(first_bad_sample(out), -1);
            expect_real_time_safe(counts);
            // Well after the bad stretch the effect is making sound again.
            float late_peak = 0.0f;
            // The last 4800 frames are 0.1 s, beginning more than 18000 frames after the bad
            // stretch. Silence would pass the check on bad samples, so the peak must also show
            // real signal.
            for (const auto& channel : out)
                for (std::size_t i = channel.size() - 4800; i < channel.size(); ++i)
                    late_peak = std::max(late_peak, std::fabs(channel[i]));
            EXPECT_GT(late_peak, 1e-3f);
        }
}

TEST(Lv2Torture, ControlsAtAndBeyondTheirBoundsKeepTheOutputSafe) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const char* uri : kPlugins)
        for (const auto& spec : kParameterTable)
            for (float value : {spec.minimum, spec.maximum, spec.minimum - 1000.0f,
                                spec.maximum + 1e6f, std::nanf(""), inf, -inf}) {
                SCOPED_TRACE(std::string(uri) + " " + spec.symbol + "=" + std::to_string(value));
                HostFeatures host;
                Instance plugin(uri, 44100.0, host);
                plugin.activate();
                const auto input = music(plugin.channels(), 44100.0, 0.2);
                Counts counts{};
                plugin.render(input, {512}, &counts); // settle with sane values
                // Changed between two renders of a running instance, so the plugin meets a sudden
                // jump with signal in its state instead of starting from the odd value.
                plugin.controls[spec.identifier] = value;
                const auto out = plugin.render(input, {512}, &counts);
                EXPECT_EQ(first_bad_sample(out), -1);
                expect_real_time_safe(counts);
            }
}

TEST(Lv2Torture, EachActivationStartsFromACleanState) {
    for (const char* uri : kPlugins) {
        SCOPED_TRACE(uri);
        HostFeatures fresh_host, cycled_host;
        Instance fresh(uri, 48000.0, fresh_host);
        fresh.activate();
        const auto input = music(fresh.channels(), 48000.0, 0.4);
        // The reference is a first activation. The cycled instance must match it on all five
        // cycles, including its own first.
        const auto expected = fresh.render(input, {333});

        Instance cycled(uri, 48000.0, cycled_host);
        for (int cycle = 0; cycle < 5; ++cycle) {
            cycled.activate();
            const auto out = cycled.render(input, {333});
            EXPECT_TRUE(out == expected) << "cycle " << cycle;
            // Different audio in a different run length, whose output nobody looks at; without it
            // a reset that missed some state might go unnoticed on the next cycle.
            cycled.render(music(cycled.channels(), 48000.0, 0.1), {97}); // leave state behind
            cycled.deactivate();
        }
    }
}

TEST(Lv2Torture, BypassPassesTheInputAndResumesClean) {
    for (const char* uri : kPlugins) {
        SCOPED_TRACE(uri);
        HostFeatures fresh_host, host;
        Instance fresh(uri, 48000.0, fresh_host), plugin(uri, 48000.0, host);
        fresh.activate();
        plugin.activate();
        const auto input = music(plugin.channels(), 48000.0, 0.3);
        // Gives the instance some history, so the comparison with the fresh one at the end has
        // something to reveal if the reset is incomplete.
        plugin.render(input, {256});
        Counts counts{};
        plugin.enabled = 0.0f;
        // Equal from the very first frame: switching off takes effect at once, with no fade from
        // the processed sound.
        EXPECT_TRUE(plugin.render(input, {256}, &counts) == input);
        // Bypass is an exact pass-through: what processing would never let out passes too.
        auto hostile = input;
        for (auto& channel : hostile) {
            channel[10] = std::nanf("");
            channel[11] = std::numeric_limits<float>::infinity();
            channel[12] = -3.5f;
            channel[13] = 1e30f;
        }
        const auto passed = plugin.render(hostile, {256}, &counts);
        // Bytes are compared, not values, because NaN is not equal to itself and == would reject a
        // perfect copy.
        for (std::size_t c = 0; c < hostile.size(); ++c)
            EXPECT_EQ(
                std::memcmp(passed[c].data(), hostile[c].data(), hostile[c].size() * sizeof(float)),
                0)
                << "channel " << c;
        plugin.enabled = 1.0f; // back on: the effect resets, as a fresh one would start
        // `fresh` has been activated but has not run until now, so this is its first block against
        // the plugin's first after bypass.
        EXPECT_TRUE(plugin.render(input, {256}, &counts) == fresh.render(input, {256}));
        expect_real_time_safe(counts); // the reset happens inside run()
    }
}

TEST(Lv2Torture, UnconnectedPortsChangeNothing) {
    for (const char* uri : kPlugins) {
        SCOPED_TRACE(uri);
        HostFeatures hosts[4];
        // Two pairs: `never` against `defaults` for ports that were never connected, `later`
        // against `reference` for ports taken away in mid-stream.
        Instance never(uri, 48000.0, hosts[0]), defaults(uri, 48000.0, hosts[1]);
        Instance later(uri, 48000.0, hosts[2]), reference(uri, 48000.0, hosts[3]);
        for (const auto& spec : kParameterTable)
            defaults.controls[spec.identifier] = spec.default_value;
        never.controls = {}; // never read: the engine keeps its defaults
        never.controls_unconnected = true;
        for (Instance* instance : {&never, &defaults, &later, &reference})
            instance->activate();
        const auto input = music(never.channels(), 48000.0, 0.2);
        EXPECT_TRUE(never.render(input, {64}) == defaults.render(input, {64}));

        // Disconnected after a block, the controls and the switch keep what they last said.
        EXPECT_TRUE(later.render(input, {64}) == reference.render(input, {64}));
        later.controls_unconnected = true;
        // The old storage is filled with values that would be noticed: a plugin still reading
        // through the earlier pointers would see NaN controls and a switch turned off, and part
        // from the reference.
        later.controls.fill(std::nanf(""));
        later.enabled = 0.0f;
        EXPECT_TRUE(later.render(input, {64}) == reference.render(input, {64}));

        // A missing audio port: run() writes nothing.
        for (uint32_t missing = 0; missing < 2 * later.channels(); ++missing) {
            std::vector<float> buffers[4];
            std::array<float*, 4> audio{};
            for (uint32_t port = 0; port < 2 * later.channels(); ++port) {
                buffers[port].assign(16, 0.25f);
                audio[port] = port == missing ? nullptr : buffers[port].data();
            }
            later.run_raw(audio, 16);
            for (uint32_t port = later.channels(); port < 2 * later.channels(); ++port)
                EXPECT_TRUE(port == missing || buffers[port] == std::vector<float>(16, 0.25f))
                    << "port " << port << " written with port " << missing << " missing";
        }
    }
}

// A known input, in place as hosts run: while the editor asks, the meter outputs give its peak
// and the output's (the dry path alone at 0 dB: the same), metering takes nothing real-time
// unsafe and leaves the samples as they are without it. Connected but never asked for, the
// outputs are never written; a request lasts two seconds of audio.
TEST(Lv2Torture, MeterOutputsGiveAKnownPeakWhileTheEditorAsks) {
    for (const char* uri : {KELVANE_STEREO_URI, KELVANE_MONO_URI, KELVANE_STEREO_SIDECHAIN_URI,
                            KELVANE_MONO_SIDECHAIN_URI}) {
        SCOPED_TRACE(uri);
        HostFeatures host_a, host_b;
        Instance metered(uri, 48000.0, host_a), plain(uri, 48000.0, host_b);
        ASSERT_TRUE(metered.ok() && plain.ok());
        // Both instances get the same levels and connected meters; the editor's request, sent to
        // `metered` alone, is the one difference between them.
        for (Instance* instance : {&metered, &plain}) {
            instance->controls[WetMixLevel] = -80.0f;
            instance->controls[DryMixLevel] = 0.0f;
            instance->meters_connected = true;
            instance->activate();
        }
        const uint32_t channels = metered.channels();
        // 0.02 s blocks: asked in block 1 (measured from block 2), for 100 blocks.
        constexpr uint32_t kBlock = 960;
        for (int block = 0; block < 110; ++block) {
            std::vector<float> a[2], b[2];
            for (uint32_t c = 0; c < channels; ++c) {
                a[c].assign(kBlock, 0.0f);
                // The phase continues from block to block. Steps of 0.1 radian put some sample
                // within 0.05 of each crest, so the highest one is at least 0.25 × cos(0.05) ≈
                // 0.2497, well inside the 1e-3 allowed below.
                for (std::size_t i = 0; i < a[c].size(); ++i)
                    a[c][i] = 0.25f * std::sin(0.1f * static_cast<float>(i + kBlock * block));
                b[c] = a[c];
            }
            const bool loud = block == 30;
            // One negative sample in the last channel: reading 0.75 shows that the meter takes the
            // absolute value and looks at more than the first channel.
            if (loud)
                a[channels - 1][77] = b[channels - 1][77] = -0.75f;
            // The request is present for a single block, so what follows depends on the plugin
            // remembering it.
            metered.editor_asks = block == 1;
            // Kept from before the run, since after the request expires the port must hold its
            // last reading and not return to -1.
            const float before = metered.meters[0];
            expect_real_time_safe(metered.run(a, a, kBlock));
            plain.run(b, b, kBlock);
            for (uint32_t c = 0; c < channels; ++c)
                ASSERT_EQ(a[c], b[c]) << "block " << block;
            EXPECT_EQ(plain.meters[0], -1.0f) << "written without a request";
            // Block 2 to block 101 is 100 blocks of 960 frames, 96000 frames or 2 s at 48000 Hz.
            // Outside that span the run must leave the value untouched.
            if (block < 2 || block >= 102) {
                EXPECT_EQ(metered.meters[0], before) << "block " << block;
            } else if (loud) {
                EXPECT_EQ(metered.meters[0], 0.75f);
                EXPECT_NEAR(metered.meters[1], 0.75f, 1e-4f);
            } else if (block > 40 || (block > 10 && block < 30)) {
                EXPECT_NEAR(metered.meters[0], 0.25f, 1e-3f) << "block " << block;
                EXPECT_NEAR(metered.meters[1], 0.25f, 1e-3f) << "block " << block;
            }
        }
    }
}

} // namespace
