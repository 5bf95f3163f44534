#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <initializer_list>

#include "os/standard_streams.h"

namespace base {

// A stream that is not open (a program started without a console or
// handles) has no mode to change; _setmode fails for it and that is fine.
void use_binary_standard_streams() {
  for (FILE* stream : {stdin, stdout, stderr})
    ::_setmode(::_fileno(stream), _O_BINARY);
}

}  // namespace base
