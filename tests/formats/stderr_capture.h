#pragma once

// What a piece of code prints on the process's standard error (fd 2), for checking that a
// plugin keeps a host's log quiet.

#include <cstdio>
#include <string>
#include <unistd.h>

namespace kelvane::test {

template <class Fn> std::string captured_stderr(Fn&& fn) {
    std::fflush(stderr);
    std::FILE* sink = std::tmpfile();
    if (!sink)
        return "(no temporary file for stderr)";
    const int saved = ::dup(2);
    ::dup2(::fileno(sink), 2);
    fn();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    std::rewind(sink);
    for (int c; (c = std::fgetc(sink)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(sink);
    return text;
}

} // namespace kelvane::test
