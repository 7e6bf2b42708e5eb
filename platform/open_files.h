#pragma once

namespace tarvelin {

// The process's soft limit on open files (on Windows, the C library's
// streams, which are what runs out there); -1 when there is none.
long open_file_limit();

// How many descriptors numbered below `below` are open now: those inherited
// from whatever started the program (a make jobserver's pipe, a shell's
// stray redirection) take numbers as the program's own files would. On
// Windows, the 3 standard streams.
long descriptors_in_use(long below);

}  // namespace tarvelin
