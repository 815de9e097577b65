#pragma once

#include <cstdio>
#include <exception>
#include <string>

namespace tavrel::platform {

// The text of the exception being handled; call it inside a catch block.
inline std::string CurrentExceptionText()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Runs f. An exception that escapes it is reported on standard error as
// "<who>: <what> failed: <reason>" and goes no further, so that an event loop
// or a poll goes on. Returns whether f ran to its end.
template <class F>
bool RunReported(const char* who, const char* what, F&& f)
{
    try {
        f();
        return true;
    } catch (...) {
        std::fprintf(stderr, "%s: %s failed: %s\n", who, what, CurrentExceptionText().c_str());
        return false;
    }
}

}  // namespace tavrel::platform
