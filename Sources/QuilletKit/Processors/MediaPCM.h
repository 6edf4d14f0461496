#pragma once

#include "Processors/MediaExport.h"

#include <cstdint>
#include <filesystem>
#include <stop_token>

// Conversion of a recording's first audio track into a 16-bit little-endian WAV file.
namespace Quillet::MediaProcessor {

inline constexpr int maximumPCMChannels = 2;
inline constexpr int minimumPCMRate = 8'000;
inline constexpr int maximumPCMRate = 192'000;
inline constexpr std::int64_t maximumPCMSamples = 256'000'000;
inline constexpr std::int64_t pcmBufferFrames = 8'192;
// What the run may copy of one result.
inline constexpr std::int64_t maximumWAVBytes = 512'000'000;

// Decodes `source`, multiplies every sample by `gain` as a 32-bit float, clamps it to -1 ... 1 and
// writes `destination` (created exclusively, 0600) at the source's rate and channel count as
// round(sample * 32768) within the 16-bit range, in buffers of pcmBufferFrames; `progress` gets the
// share written and "Writing audio…" after the first buffer, then at least every hundredth, and
// after the last.
// Then verifies it like every export. Before any conversion: invalidMedia for a source without
// audio, with more than 2 channels, a rate outside 8 ... 192 kHz or more than maximumPCMSamples
// samples; workloadTooLarge when the WAV file would pass maximumWAVBytes. Also throws what `probe`,
// `duration` and `verify` throw, invalidMedia for damaged audio, insufficientSpace or outputFailed
// when writing fails, CancellationError between buffers. A failure may leave a partial destination
// for the caller's scratch folder to remove.
void pcm(const std::filesystem::path& source,
    const std::filesystem::path& destination,
    double gain,
    const ExportProgress& progress,
    const std::stop_token& stop);

} // namespace Quillet::MediaProcessor
