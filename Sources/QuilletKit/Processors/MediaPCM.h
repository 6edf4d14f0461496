#pragma once

#include "Files/OutputTransaction.h"
#include "Processors/MediaExport.h"

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string_view>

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
// writes it as `name` into `into`, a transaction staged in the folder `staging`, at the source's rate and channel count
// as round(sample * 32768) within the 16-bit range, in buffers of pcmBufferFrames; `progress` gets the share written
// and "Writing audio…" after the first buffer, then at least every hundredth, and after the last. Then verifies it like
// every export. Before any conversion: invalidMedia for a source without audio, with more than 2 channels, a rate
// outside 8 ... 192 kHz or more than maximumPCMSamples samples; workloadTooLarge when the WAV file would pass
// maximumWAVBytes. Also throws what `probe`, `duration` and `verify` throw, invalidMedia for damaged audio,
// insufficientSpace or outputFailed when writing fails, and what writeStream throws, CancellationError between buffers.
// Returns the file's record; its digest is empty when the header had to be mended after the samples (the source held
// other than its duration's samples). A failure may leave a partial file staged.
OutputTransaction::FileRecord pcm(const std::filesystem::path& source,
    OutputTransaction& into,
    const std::filesystem::path& staging,
    std::string_view name,
    double gain,
    const ExportProgress& progress,
    const std::stop_token& stop);

} // namespace Quillet::MediaProcessor
