#include "Processors/MediaProcessor.h"

#include "Catalog/CountedSentences.h"
#include "Core/Cancellation.h"
#include "Core/Overloaded.h"
#include "Core/QuilletError.h"
#include "Files/SafeNames.h"
#include "Processors/MediaExport.h"
#include "Processors/MediaFrames.h"
#include "Processors/MediaPCM.h"
#include "Processors/MediaProbe.h"
#include "Processors/ScratchDirectory.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Quillet::MediaProcessor {

namespace {

namespace fs = std::filesystem;
using Code = QuilletError::Code;

// Bytes allowed for each input copied in and each result copied out of the scratch folder. It
// equals maximumWAVBytes, so a WAV file that `pcm` accepts also fits here.
constexpr std::int64_t copyLimit = 512'000'000;
// Seconds by which a trim may end after the media does, which absorbs rounding in the requested
// time.
constexpr double trimEndTolerance = 0.02;
// Conversion fills the progress range up to this share and leaves the rest to the steps after it.
constexpr double perFileShare = 0.94;
constexpr std::string_view stemFallback = "recording";
constexpr std::string_view mergedName = "Merged.m4a";

// Each input copied into the scratch folder as "<0-based position>.<extension>", published there so
// that the copies are plain files the demuxer can open; nothing there needs to survive a crash.
std::vector<fs::path>
copyInputs(const JobRequest& request, const ScratchDirectory& scratch, const std::stop_token& stop)
{
    // Naming by position keeps two inputs with the same file name from colliding: `a/talk.mov` and
    // `b/talk.mov` become `0.mov` and `1.mov`.
    OutputTransaction copies(scratch.path(), UUID::random().uppercaseString(),
        OutputTransaction::defaultWriteFunction(), {}, OutputTransaction::Durability::scratch);
    for (std::size_t i = 0; i < request.inputs.size(); ++i) {
        throwIfStopRequested(stop);
        std::string name = std::to_string(i);
        // The extension includes its dot, so a size of 1 means a name that ends in a bare dot;
        // such a copy gets the number alone.
        if (const auto extension = request.inputs[i].extension().string(); extension.size() > 1)
            name += extension;
        copies.copy(request.inputs[i], name, copyLimit, stop);
    }
    // `run` pairs these paths with request.inputs by index, so their order has to match the
    // inputs.
    return copies.publish("Inputs", false, stop).outputs;
}

// What one export task keeps and how it encodes.
struct ExportChoice
{
    std::optional<Preset> videoPreset; // the preset when the output has video
    // When set, video in the input is ignored and the result is an M4A file.
    bool isAudioOnlyTask = false;
    // A wish, not a promise: an input without an audio track still gives a silent video.
    bool keepsAudio = true;
};

// The preset table's task-to-preset choice; an empty choice for the tasks that do not export.
ExportChoice choice(const MediaOptions::Value& value)
{
    using O = MediaOptions;
    using Chosen = ExportChoice;
    // Each lambda names its return type because std::visit needs the same one from all of them. A
    // new kind of option without a lambda here does not compile, which forces a decision about its
    // preset.
    return std::visit(Overloaded{
                          [](const O::Transcode& transcode) -> Chosen {
                              switch (transcode.quality) {
                              case VideoQuality::compact:
                                  return ExportChoice{Presets::compact};
                              case VideoQuality::balanced:
                                  return ExportChoice{Presets::balanced};
                              case VideoQuality::highest:
                                  // Leaves the switch for the return below, which also gives the
                                  // function a result for a value outside the enumeration.
                                  break;
                              }
                              return ExportChoice{Presets::highest};
                          },
                          [](const O::Resize& resize) -> Chosen {
                              if (resize.height == 720)
                                  return ExportChoice{Presets::box720};
                              if (resize.height == 480)
                                  return ExportChoice{Presets::box480};
                              // Any height other than 720 or 480 ends up here, so a new size needs
                              // its own branch above.
                              return ExportChoice{Presets::box1080};
                          },
                          [](const O::Trim&) -> Chosen { return ExportChoice{Presets::highest}; },
                          [](const O::RemoveAudio&) -> Chosen {
                              return ExportChoice{Presets::highest, false, false};
                          },
                          [](const O::ExtractAudio&) -> Chosen {
                              return ExportChoice{std::nullopt, true};
                          },
                          [](const O::ConvertAudio& convert) -> Chosen {
                              // WAV files are written by `pcm` with the gain from `pcmGain`, so no
                              // preset applies.
                              if (convert.format == AudioFormat::wav)
                                  return {};
                              return ExportChoice{std::nullopt, true};
                          },
                          [](const O::Frames&) -> Chosen { return {}; },
                          [](const O::MergeAudio&) -> Chosen {
                              return ExportChoice{std::nullopt, true};
                          },
                          [](const O::Loudness&) -> Chosen { return {}; },
                      },
        value);
}

// Exports one copy as the export tasks do and copies the result into the run's transaction.
void exportCopy(const MediaOptions& options,
    const ExportChoice& chosen,
    const fs::path& copy,
    const fs::path& input,
    std::size_t position,
    const ScratchDirectory& scratch,
    OutputTransaction& transaction,
    const ExportProgress& progress,
    const std::stop_token& stop)
{
    // Checks run from the cheapest to the export itself, so a wrong range or track layout is
    // reported before any encoding. A video task given a sound-only file is not refused, except
    // when removing audio: it falls back to an M4A file.
    const MediaAsset asset = probe(copy);
    const double seconds = duration(asset);

    double start = 0;
    double end = seconds;
    if (const auto* trim = std::get_if<MediaOptions::Trim>(&options.value)) {
        // A start at or past the end would export nothing: the range is wrong, not the file.
        if (trim->end > seconds + trimEndTolerance || trim->start >= seconds)
            throw QuilletError(Code::invalidOptions, "trim range outside the media");
        start = trim->start;
        // With media of 10.00 s, a trim end of 10.01 passes the tolerance and is cut back to
        // 10.00, while 10.03 is rejected above.
        end = std::min(seconds, trim->end);
    }

    bool audioOnly = chosen.isAudioOnlyTask;
    if (!audioOnly) {
        // Only tasks that keep video care about this; audio tasks accept such a file because they
        // drop the pictures.
        if (asset.videoTracks.size() > 1)
            throw QuilletError(Code::invalidMedia, "several video tracks");
        audioOnly = asset.videoTracks.empty();
    }
    const bool removesAudio = std::holds_alternative<MediaOptions::RemoveAudio>(options.value);
    if (audioOnly && asset.audioTracks.empty())
        throw QuilletError(Code::invalidMedia, "no audio track");
    // A sound-only file passes the check above, but removing its audio would leave a job with
    // neither video nor audio.
    if (removesAudio && asset.videoTracks.empty())
        throw QuilletError(Code::invalidMedia, "no video track");

    const std::string extension = audioOnly ? ".m4a" : ".mp4";
    // Output names count from 1, whereas the scratch copies count from 0.
    const std::string name = SafeNames::numberedOutput(position + 1, input, extension, stemFallback);
    const fs::path exported = scratch.path() / name;
    // Dereferencing the preset relies on `run`: tasks with an empty choice (frames, WAV, loudness)
    // never get here, and the audio tasks take the other branch. The last field is the length of
    // the result, so a trim from 2 to 7 s gives 5.
    ExportJob job{{Segment{copy, start, end}}, audioOnly ? Presets::audioM4A : *chosen.videoPreset, !audioOnly,
        chosen.keepsAudio && !asset.audioTracks.empty(), exported, end - start};
    exportMedia(job, progress, stop);
    transaction.copy(exported, name, copyLimit, stop);
}

// The linear gain of the tasks that write WAV files; nothing for the others.
std::optional<double> pcmGain(const MediaOptions::Value& value)
{
    // A plain conversion to WAV keeps the level, hence a gain of 1. Loudness turns decibels into
    // an amplitude factor: +20 gives 10, 0 gives 1 and -6 gives about 0.5.
    if (const auto* convert = std::get_if<MediaOptions::ConvertAudio>(&value);
        convert && convert->format == AudioFormat::wav)
        return 1.0;
    if (const auto* loudness = std::get_if<MediaOptions::Loudness>(&value))
        return std::pow(10.0, loudness->decibels / 20);
    return std::nullopt;
}

std::string summary(std::size_t count)
{
    return CountedSentences::processedRecordings(static_cast<std::int64_t>(count));
}

// Joins the copies in order into one M4A; every input is sound only with one track, and all share the
// first one's sample rate and channel count.
void mergeCopies(const std::vector<fs::path>& copies,
    const ScratchDirectory& scratch,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    // The first loop checks every input before anything is encoded, so one unsuitable file costs
    // no export time.
    std::vector<Segment> segments;
    std::optional<AudioTrack> first;
    double total = 0;
    for (const auto& copy : copies) {
        throwIfStopRequested(stop);
        const MediaAsset asset = probe(copy);
        const double seconds = duration(asset);
        if (!asset.videoTracks.empty() || asset.audioTracks.size() != 1)
            throw QuilletError(Code::invalidMedia, "a merge input is not one audio track");
        const AudioTrack& track = asset.audioTracks.front();
        // Without this, two tracks that both report 0 would compare as equal below.
        if (track.sampleRate <= 0 || track.channels <= 0)
            throw QuilletError(Code::invalidMedia, "a merge input has no stream description");
        if (!first)
            first = track;
        else if (track.sampleRate != first->sampleRate || track.channels != first->channels)
            throw QuilletError(Code::invalidMedia, "merge inputs differ in sample rate or channels");
        segments.push_back(Segment{copy, 0, seconds});
        // The segments play one after another, so their lengths add up to the expected length: 60
        // s and 30 s give 90 s.
        total += seconds;
    }
    const fs::path exported = scratch.path() / std::string(mergedName);
    // Scaled like every other run, so the executor's 0.98 that follows never goes backwards.
    const ExportProgress exportProgress = [&](double fraction, const std::string& message) {
        if (progress)
            progress(JobProgress{fraction * perFileShare, message});
    };
    exportMedia(ExportJob{std::move(segments), Presets::audioM4A, false, true, exported, total}, exportProgress, stop);
    transaction.copy(exported, mergedName, copyLimit, stop);
}

} // namespace

std::string run(const JobRequest& request,
    const MediaOptions& options,
    OutputTransaction& transaction,
    const ProgressCallback& progress,
    const std::stop_token& stop)
{
    const auto chosen = choice(options.value);
    const auto gain = pcmGain(options.value);
    const auto* frames = std::get_if<MediaOptions::Frames>(&options.value);

    const ScratchDirectory scratch(request.destination);
    const auto copies = copyInputs(request, scratch, stop);
    const std::size_t count = copies.size();
    if (std::holds_alternative<MediaOptions::MergeAudio>(options.value)) {
        mergeCopies(copies, scratch, transaction, progress, stop);
        return summary(count);
    }
    for (std::size_t i = 0; i < count; ++i) {
        throwIfStopRequested(stop);
        const ExportProgress fileProgress = [&, i](double fraction, const std::string& message) {
            if (progress)
                progress(JobProgress{(fraction + static_cast<double>(i)) / static_cast<double>(count) * perFileShare,
                    "File " + std::to_string(i + 1) + " of " + std::to_string(count) + " \u00b7 " + message});
        };
        if (frames) {
            // The whole name, not just the stem, must fit in one name component.
            const std::string first
                = SafeNames::numberedOutput(i + 1, request.inputs[i], "-frame-01.png", stemFallback);
            const double seconds = duration(probe(copies[i]));
            exportFrames(copies[i], seconds, frames->count, first.substr(0, first.size() - 13), transaction, stop);
        } else if (gain) {
            const std::string name = SafeNames::numberedOutput(i + 1, request.inputs[i], ".wav", stemFallback);
            // Written with its digest into a private transaction and moved on, not copied again.
            OutputTransaction staged(scratch.path(), UUID::random().uppercaseString(),
                OutputTransaction::defaultWriteFunction(), {}, OutputTransaction::Durability::handedOn);
            const fs::path folder = scratch.path() / staged.stagingName();
            const auto record = pcm(copies[i], staged, folder, name, *gain, fileProgress, stop);
            transaction.moveIn(folder / name, record, name, copyLimit, stop);
        } else {
            exportCopy(options, chosen, copies[i], request.inputs[i], i, scratch, transaction, fileProgress, stop);
        }
    }
    return summary(count);
}

} // namespace Quillet::MediaProcessor
