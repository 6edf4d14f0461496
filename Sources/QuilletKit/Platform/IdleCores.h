#pragma once

namespace Quillet {

// The cores not busy now: the cores less the one-minute load average; 0 when the load cannot be read.
// Work that is all processor takes more threads only while this says they would not wait.
double idleCores();

} // namespace Quillet
