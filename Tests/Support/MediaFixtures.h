#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Small media files made at test time with the ffmpeg command and its lavfi test sources. Each
// writes `output` (replacing it) and returns it; each throws std::runtime_error when ffmpeg fails.
// Video is 160 x 96 at 15 frames a second; sound is a sine tone.
namespace QuilletTest::MediaFixtures {

// Runs `ffmpeg -y <arguments> <output>` without a shell.
std::filesystem::path make(const std::filesystem::path& output, const std::vector<std::string>& arguments);

// H.264 video with an AAC track (MP4), or without sound.
std::filesystem::path video(const std::filesystem::path& output, double seconds = 1, bool withSound = true);
// Video whose display matrix turns it 90 degrees.
std::filesystem::path rotatedVideo(const std::filesystem::path& output);
// Video with two AAC tracks, a low tone and a high one.
std::filesystem::path videoWithTwoAudioTracks(const std::filesystem::path& output);
// An 8,200 x 16 video (Motion JPEG in MPEG-4), wider than any export takes.
std::filesystem::path wideVideo(const std::filesystem::path& output);
// A `seconds` long video with sound whose index comes first (moov before mdat) and whose media data
// is cut off after `keptShare` of it: the index promises frames the file no longer holds.
std::filesystem::path truncatedVideo(const std::filesystem::path& output, double seconds = 6, double keptShare = 0.45);
// `video` encrypted with the MPEG common encryption scheme (cenc-aes-ctr).
std::filesystem::path encryptedVideo(const std::filesystem::path& output);
// Sound only; the container and codec follow the extension: .m4a AAC, .mp3 MP3, .caf, .aiff and
// .wav 16-bit PCM.
std::filesystem::path
audio(const std::filesystem::path& output, double seconds = 1, int sampleRate = 48'000, int channels = 2);
// An M4A or MP3 carrying a 32 x 32 cover picture (an attached-picture stream).
std::filesystem::path audioWithCoverArt(const std::filesystem::path& output);

} // namespace QuilletTest::MediaFixtures
