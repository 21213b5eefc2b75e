#pragma once

// Subcommands of the kelvane tool. Each lives in its own cmd_<name>.cpp and registers itself:
//
//   static const kelvane::cli::Registration registration{{"name", "ARGS...", "summary", run}};
//
// Every .cpp in cli/ is linked into the tool; a file that needs a library names it in a line
// `// cli-libs: kelvane_ui` near its top (see cli/CMakeLists.txt).

#include <span>
#include <stdexcept>
#include <string>

namespace kelvane::cli {

struct Command {
    const char* name;
    const char* usage;                 // arguments after the name, for the help text
    const char* summary;               // one line
    int (*run)(int argc, char** argv); // argv[0] is the subcommand's name; returns the exit status
};

// Registers a command at start-up; commands are listed in name order.
struct Registration {
    explicit Registration(const Command& command);
};

std::span<const Command> registered_commands();

// Bad input (a missing file, an unknown option, a value out of range): the message says what
// is wrong and what to do; the tool prints it and exits with status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Failure while working (a write that fails half way): exit status 1.
struct RuntimeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Standard output was closed by its reader (a pipe into `head`): the command ends with exit
// status 1 and no message, leaving nothing behind.
struct BrokenPipe : std::runtime_error {
    BrokenPipe() : std::runtime_error("standard output was closed") {}
};

// For a command that takes no arguments: prints `help` and returns true for -h or --help;
// any other argument is a UsageError.
bool help_requested_without_arguments(int argc, char** argv, const char* help);

} // namespace kelvane::cli
