#include "Support/MediaFixtures.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace QuilletTest::MediaFixtures {

namespace fs = std::filesystem;

namespace {

constexpr const char* videoSource = "testsrc2=size=160x96:rate=15:duration=";

std::string seconds(double value)
{
    // The text has six decimals, so 1 becomes "1.000000", a duration that ffmpeg reads as seconds.
    return std::to_string(value);
}

std::string sine(double duration, int sampleRate, int frequency = 440)
{
    return "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(sampleRate)
        + ":duration=" + seconds(duration);
}

} // namespace

fs::path make(const fs::path& output, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.push_back(output.string());
    // The pointers refer to the strings inside words, so words must not grow or change until the
    // child has been started.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    // posix_spawnp looks ffmpeg up in PATH and returns the error number itself instead of setting
    // errno.
    const int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start ffmpeg");
    int status = 0;
    // A signal can interrupt the wait before the child ends, so only EINTR repeats it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // A child killed by a signal has no exit status, so WIFEXITED is tested first and that case
    // counts as failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ffmpeg failed making " + output.string());
    return output;
}

fs::path video(const fs::path& output, double duration, bool withSound)
{
    // ffmpeg applies options to the next file named, so both inputs must come before the codec
    // options, which then belong to the output.
    std::vector<std::string> arguments{"-f", "lavfi", "-i", videoSource + seconds(duration)};
    if (withSound)
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", sine(duration, 48'000), "-c:a", "aac"});
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    return make(output, arguments);
}

fs::path rotatedVideo(const fs::path& output)
{
    // ffmpeg 5.1 writes the matrix from the rotate tag only when copying streams.
    const fs::path plain = output.string() + ".plain.mp4";
    video(plain, 1, false);
    make(output, {"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    fs::remove(plain);
    return output;
}

fs::path videoWithTwoAudioTracks(const fs::path& output)
{
    // Without the three -map options ffmpeg would pick just one of the two sound inputs.
    return make(output,
        {"-f", "lavfi", "-i", videoSource + seconds(1), "-f", "lavfi", "-i", sine(1, 48'000, 300), "-f", "lavfi", "-i",
            sine(1, 48'000, 900), "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-preset", "ultrafast",
            "-pix_fmt", "yuv420p", "-c:a", "aac"});
}

fs::path wideVideo(const fs::path& output)
{
    // 0.4 seconds at 5 frames a second gives two frames.
    return make(output,
        {"-f", "lavfi", "-i", "color=size=8200x16:rate=5:duration=0.4", "-c:v", "mjpeg", "-pix_fmt", "yuvj420p"});
}

fs::path truncatedVideo(const fs::path& output, double duration, double keptShare)
{
    make(output,
        {"-f", "lavfi", "-i", videoSource + seconds(duration), "-f", "lavfi", "-i", sine(duration, 48'000), "-c:a",
            "aac", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart"});
    std::string bytes;
    {
        std::ifstream in(output, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The media data box follows the index; its 4-byte size comes before its type.
    const auto type = bytes.find("mdat");
    if (type == std::string::npos || type < 4)
        throw std::runtime_error("no media data in " + output.string());
    const auto data = type + 4;
    fs::resize_file(output, data + static_cast<std::size_t>(static_cast<double>(bytes.size() - data) * keptShare));
    return output;
}

fs::path encryptedVideo(const fs::path& output)
{
    const fs::path plain = output.string() + ".plain.mp4";
    video(plain);
    // The encryption is done by the MP4 muxer while it copies the streams, so the output needs an
    // extension that selects that muxer.
    make(output,
        {"-i", plain.string(), "-c", "copy", "-encryption_scheme", "cenc-aes-ctr", "-encryption_key",
            "76a6c65c5ea762046bd749a2e632ccbb", "-encryption_kid", "a7e61c373e219033c21091fa607bf3b8"});
    fs::remove(plain);
    return output;
}

fs::path audio(const fs::path& output, double duration, int sampleRate, int channels)
{
    std::vector<std::string> arguments{
        "-f", "lavfi", "-i", sine(duration, sampleRate), "-ac", std::to_string(channels)};
    // The comparison is case-sensitive. An extension not listed, such as .aiff, gets ffmpeg's
    // default codec for its container; AIFF stores big-endian samples, so pcm_s16le would not suit
    // it.
    const auto extension = output.extension();
    if (extension == ".m4a")
        arguments.insert(arguments.end(), {"-c:a", "aac"});
    else if (extension == ".mp3")
        arguments.insert(arguments.end(), {"-c:a", "libmp3lame"});
    else if (extension == ".caf" || extension == ".wav")
        arguments.insert(arguments.end(), {"-c:a", "pcm_s16le"});
    return make(output, arguments);
}

fs::path audioWithCoverArt(const fs::path& output)
{
    // The picture codec follows the container: JPEG for MP3, PNG otherwise. The attached_pic
    // disposition is what marks the single frame as a cover instead of a video track.
    const bool isMP3 = output.extension() == ".mp3";
    return make(output,
        {"-f", "lavfi", "-i", sine(1, 44'100), "-f", "lavfi", "-i", "color=red:size=32x32:duration=0.04", "-map", "0",
            "-map", "1", "-frames:v", "1", "-c:a", isMP3 ? "libmp3lame" : "aac", "-c:v", isMP3 ? "mjpeg" : "png",
            "-disposition:v:0", "attached_pic"});
}

} // namespace QuilletTest::MediaFixtures
