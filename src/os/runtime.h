// The few operating-system facilities the case harness needs.
//
// Platform layer: runtime_posix.cpp (Linux and other POSIX systems),
// runtime_windows.cpp (Windows). CMake compiles one of them.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// The operating system's id of the calling thread, as debuggers show it.
std::uint64_t current_thread_id();

// Names the calling thread for debuggers and process listings. Systems that
// limit the length keep a prefix; the harness's own reports always use the
// full name, so the cut does not matter to them.
void set_current_thread_name(std::string_view name);

// The name the operating system holds for the calling thread; empty when it
// cannot be read.
std::string current_thread_name();

// How many processors this process may run on; 1 when that cannot be found.
std::size_t available_parallelism();

// The readable form of a compiler's symbol name; the name itself when it
// cannot be made readable.
std::string readable_symbol(const char* symbol);

// The readable name of the type of the exception being handled; "unknown"
// when there is none or it cannot be named. Call only inside a catch block.
std::string current_exception_type_name();

}  // namespace kiv
