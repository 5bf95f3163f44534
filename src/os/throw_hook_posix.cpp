// The throw entry of the C++ runtime, wrapped at link time: the linker
// option --wrap=__cxa_throw (set by the kiv_throw_trace target) sends
// every call of __cxa_throw in the program to __wrap___cxa_throw, and
// __real___cxa_throw to the runtime's own entry.
//
// Wrapping, rather than defining __cxa_throw and finding the runtime's
// entry with dlsym(RTLD_NEXT): with the C++ runtime linked statically there
// is no next definition to find, and a second definition does not link.
#include "os/stack_trace.h"

extern "C" [[noreturn]] void __real___cxa_throw(void* object, void* type, void (*destroy)(void*));

extern "C" [[noreturn]] void __wrap___cxa_throw(void* object, void* type, void (*destroy)(void*)) {
  kiv::record_throw_site();
  __real___cxa_throw(object, type, destroy);
}
