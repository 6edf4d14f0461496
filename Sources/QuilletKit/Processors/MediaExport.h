#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The export step of the media processor: decode, filter, encode and mux in one synchronous loop,
// then verify the result. Stateless; throws QuilletError or CancellationError only.
namespace Quillet::MediaProcessor {

// Fixed encoder settings of one export preset. Video is H.264 (libx264, yuv420p, x264 preset
// "medium" with the thread and look-ahead settings below) fitted inside a box of `longSide` x `shortSide` in either
// orientation, never enlarged, even sides; 0 keeps the source size (made even). Audio is AAC at `audioBitRate`, at most
// 48 kHz and at most two channels. A preset without video makes an audio-only M4A.
struct Preset
{
    std::string_view name;
    bool hasVideo = true;
    int longSide = 0;
    int shortSide = 0;
    int crf = 0;
    std::int64_t audioBitRate = 0;
};

// The one table of presets; the task-to-preset choice is in MediaProcessor.cpp.
namespace Presets {
inline constexpr Preset compact{"compact", true, 640, 360, 30, 96'000};
inline constexpr Preset balanced{"balanced", true, 1280, 720, 25, 128'000};
inline constexpr Preset highest{"highest", true, 0, 0, 18, 192'000};
inline constexpr Preset box480{"640x480", true, 640, 480, 23, 128'000};
inline constexpr Preset box720{"1280x720", true, 1280, 720, 23, 160'000};
inline constexpr Preset box1080{"1920x1080", true, 1920, 1080, 23, 192'000};
inline constexpr Preset audioM4A{"M4A", false, 0, 0, 0, 192'000};
} // namespace Presets

// x264's look-ahead in frames (its preset says 40). x264's memory grows with it and with its
// threads: see exportThreads.
inline constexpr const char* lookAheadFrames = "20";

// Threads of one export's H.264 encoder and of its decoders.
struct ExportThreads
{
    int encoder = 4;
    int decoder = 2;
};

// The threads for a video of `source` pixels encoded at `encoded` pixels (width x height) while
// `freeCores` cores are idle (the cores less the load average): 4 and 2; for a picture of at most
// 1280 x 720, however busy the machine, 6 encoder threads (5 from a source larger than 1920 x 1080)
// and 3 decoder threads for a source larger than 1280 x 720 up to 1920 x 1080, or for a smaller
// source from 9 idle cores. Each x264 thread costs about 11 MB at 720p and each thread decoding a
// 1080p source about 8 MB: a 1080p source's 720p export peaks near 298 MB at 6 and 3 (300 MB is its
// bound); larger pictures stay at the fewest.
ExportThreads exportThreads(double freeCores, std::int64_t source, std::int64_t encoded);

inline constexpr std::chrono::seconds exportDeadline{1'800};

// A stretch of one input, in seconds from the start of its timeline.
struct Segment
{
    std::filesystem::path file;
    double start = 0;
    double end = 0;
};

struct ExportJob
{
    // One segment, or several audio-only segments joined in order.
    std::vector<Segment> segments;
    Preset preset;
    // Keep the input's one video track (never cover art); keep and mix all its audio tracks.
    bool video = true;
    bool audio = true;
    std::filesystem::path destination;
    // The duration the result must have when verified.
    double expectedSeconds = 0;
};

// Called with the share done (0 to 1) and "Exporting…".
using ExportProgress = std::function<void(double fraction, const std::string& message)>;

// Writes `job.destination` (which must not exist) and verifies it with `verify`, expecting video when
// `job.video` and audio when `job.audio`. Checks `stop` and the deadline (exportDeadline after the
// start) before every packet: CancellationError, or invalidMedia after the deadline. Throws
// invalidMedia when an input cannot be decoded or has no track to keep, insufficientSpace when the
// disk is full, what `verify` throws. A failed export may leave a partial destination behind, which
// the caller's scratch folder removes.
void exportMedia(const ExportJob& job,
    const ExportProgress& progress,
    const std::stop_token& stop,
    std::chrono::steady_clock::duration deadline = exportDeadline);

} // namespace Quillet::MediaProcessor
