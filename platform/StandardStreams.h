#pragma once

namespace tavrel::platform {

// Called first in every program's main. A program started with standard
// input, output or error closed (`prog >&- 2>&-`) would hand those numbers to
// the next descriptors it opens: a pipe, a shared-memory file, a serial port.
// What it then prints would go there. Each closed one of the three is opened
// on /dev/null, so that what is printed is lost, as the starter asked, and
// nothing else.
void OpenMissingStandardStreams();

}  // namespace tavrel::platform
