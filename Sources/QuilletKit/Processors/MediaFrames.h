#pragma once

#include "Files/OutputTransaction.h"
#include "Processors/MediaProbe.h"

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

// Still frames taken from a video as PNG pictures.
namespace Quillet::MediaProcessor {

inline constexpr int maximumFrameSide = 1'920;
inline constexpr double frameQuality = 0.85;

// The times in seconds of `count` frames of a recording of `seconds`: 0 for one frame, otherwise
// evenly from 0 to 0.9 of the duration.
std::vector<double> frameTimes(double seconds, std::int64_t count);

// Writes the frames at frameTimes(seconds, count) of `file`'s video track into `transaction` as
// stem + "-frame-01.png" and on: each the first frame at or after its time (the last one when the
// video ends first), turned upright by the track's display matrix, fitted inside maximumFrameSide
// square (never enlarged) and encoded through ImageProcessor::encode, which reads it back. Throws
// invalidMedia for a file without video or a frame that does not decode (also one missing because
// the file's data ends before its index says), CancellationError before
// each frame, what `probe`, ImageProcessor::encode and the transaction throw.
void exportFrames(const std::filesystem::path& file,
    double seconds,
    std::int64_t count,
    const std::string& stem,
    OutputTransaction& transaction,
    const std::stop_token& stop);

} // namespace Quillet::MediaProcessor
