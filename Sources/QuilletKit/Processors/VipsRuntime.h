#pragma once

namespace Quillet {

// Starts libvips once per process, thread-safely: the library's one process-wide setup. It also
// blocks vips's untrusted loaders (PDF, SVG, ImageMagick, ...) and turns off its operation cache,
// which keys buffer loads by address and would hand back pixels of a freed buffer, and it drops
// every message vips would print: the program writes no log.
// Every function that touches vips calls this first; calling it again does nothing. Throws
// QuilletError(outputFailed) when vips cannot start; the next call tries again.
void startVips();

} // namespace Quillet
