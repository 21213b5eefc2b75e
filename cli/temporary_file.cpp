#include "cli/temporary_file.h"

#include "cli/command.h"
#include "cli/paths.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kelvane::cli {
namespace {

// Temporary files in progress, so an interrupt can remove them. The handler only reads atomics
// and fixed arrays (async-signal-safe). Slots come in blocks; a block is added when every
// slot is taken, so any number of writers is covered, and a block is never freed.
struct SlotBlock {
    static constexpr int kSlots = 64;
    std::atomic<int> state[kSlots]{}; // 0 free, 1 being filled, 2 holds a path
    char paths[kSlots][PATH_MAX]{};
    SlotBlock* next = nullptr; // set before the block is published, never changed
};

SlotBlock g_first_block;
std::atomic<SlotBlock*> g_added_blocks{nullptr}; // newest first

std::atomic<int>* fill_slot(SlotBlock& block, int i, const std::string& path) {
    std::memcpy(block.paths[i], path.c_str(), path.size() + 1);
    block.state[i].store(2);
    return &block.state[i];
}

std::atomic<int>* claim_in(SlotBlock& block, const std::string& path) {
    for (int i = 0; i < SlotBlock::kSlots; ++i) {
        int expected = 0;
        if (block.state[i].compare_exchange_strong(expected, 1))
            return fill_slot(block, i, path);
    }
    return nullptr;
}

// The slot's state, for forget_temporary.
std::atomic<int>* remember_temporary(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return nullptr;
    if (auto* slot = claim_in(g_first_block, path))
        return slot;
    for (SlotBlock* b = g_added_blocks.load(); b != nullptr; b = b->next)
        if (auto* slot = claim_in(*b, path))
            return slot;
    auto* block = new SlotBlock; // reachable from g_added_blocks for the process's life
    block->state[0].store(1);
    std::atomic<int>* slot = fill_slot(*block, 0, path);
    block->next = g_added_blocks.load();
    while (!g_added_blocks.compare_exchange_weak(block->next, block)) {
    }
    return slot;
}

void forget_temporary(void* slot) {
    if (slot != nullptr)
        static_cast<std::atomic<int>*>(slot)->store(0);
}

void unlink_block(SlotBlock& block) {
    for (int i = 0; i < SlotBlock::kSlots; ++i)
        if (block.state[i].load() == 2)
            ::unlink(block.paths[i]);
}

extern "C" void remove_temporaries_and_die(int sig) {
    unlink_block(g_first_block);
    for (SlotBlock* b = g_added_blocks.load(); b != nullptr; b = b->next)
        unlink_block(*b);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

void remove_temporaries_on_interrupt() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (::sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_die;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
}

TemporaryFile::TemporaryFile(const std::string& target) : target_(target) {
    // "." + name + ".XXXXXX" within NAME_MAX: a long name gives up its end, not its folder.
    constexpr std::size_t kDecoration = 8;
    std::string base = file_name_of(target);
    if (base.size() + kDecoration > NAME_MAX)
        base.resize(NAME_MAX - kDecoration);
    const std::string pattern = folder_of(target) + "/." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0)
        throw RuntimeError(target + ": cannot create a file beside it (" + std::strerror(errno) +
                           "); check that the folder exists and is writable");
    path_ = name.data();
    slot_ = remember_temporary(path_);
    ::fchmod(fd_, 0644 & ~current_umask());
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_)
        ::unlink(path_.c_str());
    forget_temporary(slot_);
}

void TemporaryFile::commit() {
    if (::fsync(fd_) != 0)
        throw RuntimeError(target_ + ": write failed (" + std::strerror(errno) + ")");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throw RuntimeError(target_ + ": write failed (" + std::strerror(errno) + ")");
    if (::rename(path_.c_str(), target_.c_str()) != 0)
        throw RuntimeError(target_ + ": cannot put the output in place (" + std::strerror(errno) +
                           ")");
    committed_ = true;
    forget_temporary(slot_);
    slot_ = nullptr;
}

} // namespace kelvane::cli
