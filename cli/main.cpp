// The kelvane command: dispatches to the registered subcommands.

#include "cli/command.h"
#include "cli/suggest.h"
#include "kelvane/version.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::cli {
namespace {

// Room in the fixed table below; a registration past it is reported on stderr and dropped, so
// dispatch does not find that command.
constexpr std::size_t kMaxCommands = 32;

struct Registry {
    std::array<Command, kMaxCommands> commands{};
    std::size_t count = 0;
};

// Built on first use, because Registration objects in other source files run their constructors
// during static initialization, in an order between files that the language leaves open. A plain
// global here might not be constructed yet when the first of them registers.
Registry& registry() {
    static Registry instance;
    return instance;
}

void print_help(std::FILE* out) {
    std::fprintf(out, "usage: kelvane COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& command : registered_commands())
        std::fprintf(out, "  %-9s %s\n            %s\n", command.name, command.usage,
                     command.summary);
    std::fprintf(out, "\nkelvane COMMAND --help shows a command's options; kelvane --version "
                      "prints the version.\n");
}

} // namespace

Registration::Registration(const Command& command) {
    auto& r = registry();
    if (r.count == kMaxCommands) {
        std::fprintf(stderr, "kelvane: too many commands registered\n");
        return;
    }
    // Inserting before the first greater name keeps the table sorted: with "alpha" and "gamma"
    // held, "beta" goes to index 1 and "gamma" moves to index 2. A duplicate name lands after the
    // earlier one, which dispatch then finds first.
    auto at = std::find_if(r.commands.begin(), r.commands.begin() + r.count,
                           [&](const Command& c) { return std::strcmp(c.name, command.name) > 0; });
    std::move_backward(at, r.commands.begin() + r.count, r.commands.begin() + r.count + 1);
    *at = command;
    ++r.count;
}

bool help_requested_without_arguments(int argc, char** argv, const char* help) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            std::fputs(help, stdout);
            return true;
        }
        // Reached on a first argument that is not a help flag, so `x --help` throws while `--help
        // x` prints the help.
        throw UsageError(std::string("unexpected argument \"") + argv[i] + "\"; " + argv[0] +
                         " takes none");
    }
    return false;
}

std::span<const Command> registered_commands() {
    return {registry().commands.data(), registry().count};
}

} // namespace kelvane::cli

int main(int argc, char** argv) {
    using namespace kelvane::cli;
    if (argc < 2) {
        print_help(stderr);
        return 2;
    }
    const std::string_view name = argv[1];
    if (name == "-h" || name == "--help" || name == "help") {
        print_help(stdout);
        return 0;
    }
    if (name == "--version" || name == "-V") {
        std::printf("kelvane %s\n", KELVANE_VERSION);
        return 0;
    }
    for (const auto& command : registered_commands()) {
        if (name != command.name)
            continue;
        // The arguments shift by one so that argv[0] is the subcommand's name. The std::exception
        // handler comes last because the other two types derive from it and would be caught there.
        try {
            return command.run(argc - 1, argv + 1);
        } catch (const BrokenPipe&) {
            return 1;
        } catch (const UsageError& e) {
            std::fprintf(stderr, "kelvane %s: %s\n", command.name, e.what());
            return 2;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kelvane %s: %s\n", command.name, e.what());
            return 1;
        }
    }
    std::vector<std::string> names;
    for (const auto& command : registered_commands())
        names.emplace_back(command.name);
    std::fprintf(stderr,
                 "kelvane: unknown command \"%s\"%s (\"kelvane --help\" lists the commands)\n",
                 argv[1], did_you_mean(name, names).c_str());
    return 2;
}
