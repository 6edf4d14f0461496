#pragma once

#include "Processors/FFmpegHandles.h"

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

// What the media processor learns about a file before it works on it, and the checks it makes of
// every export. Stateless; everything throws QuilletError or CancellationError only.
namespace Quillet::MediaProcessor {

inline constexpr double maximumSeconds = 21'600;
inline constexpr int maximumVideoSide = 8'192;
inline constexpr std::int64_t maximumVideoArea = 34'000'000;

// A video track; cover art (an attached picture) is never one.
struct VideoTrack
{
    int stream = 0;
    int width = 0;
    int height = 0;
    bool operator==(const VideoTrack&) const = default;
};

struct AudioTrack
{
    int stream = 0;
    int sampleRate = 0;
    int channels = 0;
    bool operator==(const AudioTrack&) const = default;
};

// One probed file. `seconds` is the container's duration (not checked; see `duration`).
struct MediaAsset
{
    std::filesystem::path file;
    double seconds = 0;
    // Encrypted sample entries or encryption side data on a stream or its first packets.
    bool isProtected = false;
    std::vector<VideoTrack> videoTracks;
    std::vector<AudioTrack> audioTracks;
};

// Opens `file` for demuxing with its stream information read. Throws invalidMedia when FFmpeg
// cannot open or understand it.
FFmpeg::Input openInput(const std::filesystem::path& file);

// An open decoder for `stream` of `format` with `threads` threads (0: one per core). Throws
// invalidMedia when there is none.
FFmpeg::Codec openDecoder(const AVFormatContext& format, int stream, int threads = 1);

// Probes `file`. Throws invalidMedia when it cannot be opened, or when a video or audio track has
// no decoder here (an unreadable asset).
MediaAsset probe(const std::filesystem::path& file);

// The asset's duration in seconds after the checks every input and output gets: invalidMedia for
// protected content or a duration that is not finite, not above 0 or above maximumSeconds;
// workloadTooLarge for a video track with a side outside 1 ... maximumVideoSide or an area above
// maximumVideoArea.
double duration(const MediaAsset& asset);

// Re-reads an exported file: its duration within max(0.001 x expected, 0.2) seconds of `expected`,
// a video track exactly when `video`, an audio track exactly when `audio`, frames decoding at 0,
// 0.5 and 0.9 of `expected`, and the first audio frame decoding. Throws what `probe` and `duration`
// throw, otherwise outputVerificationFailed.
void verify(const std::filesystem::path& file, double expected, bool video, bool audio);

} // namespace Quillet::MediaProcessor
