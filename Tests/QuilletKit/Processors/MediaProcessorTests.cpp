#include "Processors/MediaProcessor.h"

#include "Files/SHA256.h"
#include "Processors/ImageProcessor.h"
#include "Processors/MediaExport.h"
#include "Processors/MediaFrames.h"
#include "Processors/MediaPCM.h"
#include "Processors/MediaProbe.h"
#include "Runs/DurableExecutor.h"
#include "Support/ErrorChecks.h"
#include "Support/FileFixtures.h"
#include "Support/JobFixture.h"
#include "Support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include <sys/stat.h>

extern "C" {
#include <libavutil/display.h>
}

using namespace Quillet;
using namespace QuilletTest;
namespace fs = std::filesystem;
namespace Fixtures = QuilletTest::MediaFixtures;
using O = MediaOptions;

namespace {

// What a finished output must look like.
struct Expected
{
    std::string name;
    // Compared with a tolerance of 0.1 s, because encoded audio and video frames rarely add up to
    // the exact length asked for.
    double seconds = 1;
    bool video = true;
    bool audio = true;
    int width = 0; // 0: not checked
    // Checked only when width is set.
    int height = 0;
    int sampleRate = 0;
    // Checked only when sampleRate is set.
    int channels = 0;
};

// One row of the edge case table. The input is stored as a generator rather than a file, so
// building the table creates no media; that happens when the row's own test runs.
struct Case
{
    std::string name;
    WorkflowID task;
    O::Value options;
    // The name is the only hint of the wanted container that the generator receives, so its
    // extension matters.
    std::string input; // file name under the inputs folder
    std::function<void(const fs::path&)> makeInput;
    // When set, the run must fail with this code and the expected output is ignored; when empty,
    // the run must succeed.
    std::optional<QuilletError::Code> error;
    Expected expected;
};

void PrintTo(const Case& row, std::ostream* out)
{
    *out << row.name;
}

// Probes a finished file and compares it with the row. The name is not looked at here, so callers
// that don't care about it may leave it empty.
void expectMedia(const fs::path& file, const Expected& expected)
{
    const MediaProcessor::MediaAsset asset = MediaProcessor::probe(file);
    EXPECT_NEAR(MediaProcessor::duration(asset), expected.seconds, 0.1) << file;
    // The track counts are asserted because the checks below index the first track. A failed
    // assertion leaves only this function, not the calling test.
    ASSERT_EQ(asset.videoTracks.size(), expected.video ? 1U : 0U) << file;
    ASSERT_EQ(asset.audioTracks.size(), expected.audio ? 1U : 0U) << file;
    // A row that sets a width must also expect video, and one that sets a sample rate must expect
    // audio; otherwise these lookups would index an empty list.
    if (expected.width) {
        EXPECT_EQ(asset.videoTracks[0].width, expected.width);
        EXPECT_EQ(asset.videoTracks[0].height, expected.height);
    }
    if (expected.sampleRate) {
        EXPECT_EQ(asset.audioTracks[0].sampleRate, expected.sampleRate);
        EXPECT_EQ(asset.audioTracks[0].channels, expected.channels);
    }
}

// The rotation a file's video track asks players for, in degrees; 0 without a display matrix.
double rotation(const fs::path& file)
{
    // The matrix points into memory owned by this open format, so the format has to stay alive
    // until the angle has been read. The probe supplies only the index of the stream.
    auto format = MediaProcessor::openInput(file);
    const int stream = MediaProcessor::probe(file).videoTracks.at(0).stream;
    const auto* matrix = reinterpret_cast<const std::int32_t*>(
        av_stream_get_side_data(format->streams[stream], AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    // Taking the absolute value drops the direction of the turn: -90 and 90 both come back as 90.
    return matrix ? std::abs(av_display_rotation_get(matrix)) : 0;
}

class MediaProcessorTest : public JobFixture
{
protected:
    // Creates the inputs folder on demand, has the generator write the named file and returns its
    // path. Using the same name twice in one test addresses the same file.
    fs::path input(const std::string& name, const std::function<void(const fs::path&)>& make)
    {
        fs::create_directories(m_inputs);
        make(m_inputs / name);
        return m_inputs / name;
    }

    // Runs the processor into a transaction in the destination and publishes it.
    OutputTransaction::Publication run(WorkflowID task,
        const O::Value& options,
        std::vector<fs::path> inputs,
        const ProgressCallback& progress = {},
        const std::stop_token& stop = {})
    {
        // The options go in twice, inside the job and directly to the processor, and the two must
        // agree.
        const auto job = request(task, std::move(inputs), WorkflowOptions{MediaOptions{options}});
        // A fresh random identifier gives each run its own transaction, even when a test runs
        // several against one destination.
        OutputTransaction transaction(m_destination, UUID::random().uppercaseString());
        // If this call throws, nothing is published and the summary keeps its earlier value; the
        // transaction goes out of scope as the exception leaves.
        m_summary = MediaProcessor::run(job, MediaOptions{options}, transaction, progress, stop);
        return transaction.publish("Media", false);
    }

    // Lists the processor's working folders by their name prefix. They lie in the destination,
    // next to the published results, which is why that folder is searched.
    std::vector<std::string> scratchFolders() const
    {
        std::vector<std::string> found;
        for (const auto& name : entries(m_destination)) {
            if (name.starts_with(".quillet-media-"))
                found.push_back(name);
        }
        return found;
    }

    // Text returned by the latest run that completed, kept because run itself hands back the
    // publication.
    std::string m_summary;
};

// Returns a generator instead of making the clip at once. The arguments are captured by value,
// since the generator is called long after this function has returned.
auto makeVideo(double seconds = 1, bool sound = true)
{
    return [=](const fs::path& out) { Fixtures::video(out, seconds, sound); };
}

auto makeAudio(double seconds = 1, int rate = 48'000, int channels = 2)
{
    return [=](const fs::path& out) { Fixtures::audio(out, seconds, rate, channels); };
}

std::vector<Case> cases()
{
    using W = WorkflowID;
    using C = QuilletError::Code;
    const auto large = [](const fs::path& out) {
        Fixtures::make(out,
            {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=5:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
                "-pix_fmt", "yuv420p"});
    };
    return {
        {"TranscodeKeepsSmallSize", W::transcodeVideo, O::Transcode{VideoQuality::balanced}, "clip.mp4", makeVideo(),
            {}, {"001-clip.mp4", 1, true, true, 160, 96, 48'000, 1}},
        {"TranscodeCompactFitsBox", W::transcodeVideo, O::Transcode{VideoQuality::compact}, "big.mp4", large, {},
            {"001-big.mp4", 1, true, false, 640, 360}},
        {"ResizeTo480FitsBox", W::resizeVideo, O::Resize{480}, "big.mp4", large, {},
            {"001-big.mp4", 1, true, false, 640, 360}},
        {"ResizeTo1080NeverEnlarges", W::resizeVideo, O::Resize{1080}, "big.mp4", large, {},
            {"001-big.mp4", 1, true, false, 1280, 720}},
        {"TranscodeOfAudioIsM4A", W::transcodeVideo, O::Transcode{VideoQuality::highest}, "tone.m4a", makeAudio(), {},
            {"001-tone.m4a", 1, false, true, 0, 0, 48'000, 2}},
        {"RemoveAudioWithoutVideo", W::removeAudio, O::RemoveAudio{}, "tone.m4a", makeAudio(), C::invalidMedia, {}},
        {"RemoveAudioKeepsVideo", W::removeAudio, O::RemoveAudio{}, "clip.mp4", makeVideo(), {},
            {"001-clip.mp4", 1, true, false, 160, 96}},
        {"ExtractAudioWithoutSound", W::extractAudio, O::ExtractAudio{}, "silent.mp4", makeVideo(1, false),
            C::invalidMedia, {}},
        {"ExtractAudio", W::extractAudio, O::ExtractAudio{}, "clip.mp4", makeVideo(), {},
            {"001-clip.m4a", 1, false, true, 0, 0, 48'000, 1}},
        {"TrimEndJustPastDuration", W::trimMedia, O::Trim{0.5, 2.01}, "clip.mp4", makeVideo(2), {},
            {"001-clip.mp4", 1.5, true, true}},
        {"TrimEndTooFarPastDuration", W::trimMedia, O::Trim{0.5, 2.03}, "clip.mp4", makeVideo(2), C::invalidOptions,
            {}},
        {"TrimStartAtDuration", W::trimMedia, O::Trim{2, 2.01}, "clip.mp4", makeVideo(2), C::invalidOptions, {}},
        {"TrimMiddle", W::trimMedia, O::Trim{0.5, 1.5}, "clip.mp4", makeVideo(2), {}, {"001-clip.mp4", 1, true, true}},
        {"CoverArtIsNotVideo", W::transcodeVideo, O::Transcode{VideoQuality::balanced}, "cover.m4a",
            Fixtures::audioWithCoverArt, {}, {"001-cover.m4a", 1, false, true, 0, 0, 44'100, 1}},
        {"CoverArtMP3", W::convertAudio, O::ConvertAudio{AudioFormat::m4a}, "cover.mp3", Fixtures::audioWithCoverArt,
            {}, {"001-cover.m4a", 1, false, true, 0, 0, 44'100, 1}},
        {"TwoAudioTracksMixed", W::transcodeVideo, O::Transcode{VideoQuality::balanced}, "two.mp4",
            Fixtures::videoWithTwoAudioTracks, {}, {"001-two.mp4", 1, true, true, 160, 96, 48'000, 1}},
        {"SurroundBecomesStereo", W::convertAudio, O::ConvertAudio{AudioFormat::m4a}, "surround.m4a",
            makeAudio(1, 48'000, 6), {}, {"001-surround.m4a", 1, false, true, 0, 0, 48'000, 2}},
        {"HighRateResampled", W::convertAudio, O::ConvertAudio{AudioFormat::m4a}, "high.caf", makeAudio(1, 96'000, 1),
            {}, {"001-high.m4a", 1, false, true, 0, 0, 48'000, 1}},
        {"CAF", W::convertAudio, O::ConvertAudio{AudioFormat::m4a}, "tone.caf", makeAudio(1, 44'100, 1), {},
            {"001-tone.m4a", 1, false, true, 0, 0, 44'100, 1}},
        {"AIFF", W::extractAudio, O::ExtractAudio{}, "tone.aiff", makeAudio(1, 44'100, 2), {},
            {"001-tone.m4a", 1, false, true, 0, 0, 44'100, 2}},
        {"TooWide", W::transcodeVideo, O::Transcode{VideoQuality::balanced}, "wide.mp4", Fixtures::wideVideo,
            C::workloadTooLarge, {}},
        {"Encrypted", W::transcodeVideo, O::Transcode{VideoQuality::balanced}, "locked.mp4", Fixtures::encryptedVideo,
            C::invalidMedia, {}},
        {"TextNamedMP4", W::transcodeVideo, O::Transcode{VideoQuality::balanced}, "notes.mp4",
            [](const fs::path& out) { writeBytes(out, bytesOf("just some words, no media at all\n")); },
            C::invalidMedia, {}},
        {"TruncatedMP4", W::transcodeVideo, O::Transcode{VideoQuality::balanced}, "cut.mp4",
            [](const fs::path& out) {
                Fixtures::video(out.string() + ".whole.mp4");
                auto bytes = readBytes(out.string() + ".whole.mp4");
                bytes.resize(bytes.size() / 2);
                writeBytes(out, bytes);
            },
            C::invalidMedia, {}},
        // Its index promises 6 seconds; the data ends before 3.
        {"CutBehindItsIndex", W::transcodeVideo, O::Transcode{VideoQuality::balanced}, "cut.mp4",
            [](const fs::path& out) { Fixtures::truncatedVideo(out); }, C::invalidMedia, {}},
        {"TrimOfACutFile", W::trimMedia, O::Trim{1, 5}, "cut.mp4",
            [](const fs::path& out) { Fixtures::truncatedVideo(out); }, C::invalidMedia, {}},
        {"LongNameKeepsSixtyCharacters", W::extractAudio, O::ExtractAudio{}, std::string(70, 'n') + ".m4a", makeAudio(),
            {}, {"001-" + std::string(60, 'n') + ".m4a", 1, false, true}},
    };
}

// Joins the fixture's helpers with the row parameter, so the table gets its own suite and the
// other tests stay unparameterised.
class MediaCaseTest : public MediaProcessorTest, public testing::WithParamInterface<Case>
{
};

TEST_P(MediaCaseTest, exportsOrRefuses)
{
    const Case& row = GetParam();
    const auto file = input(row.input, row.makeInput);
    if (row.error) {
        EXPECT_EQ(unlessThrows(*row.error, [&] { run(row.task, row.options, {file}); }), std::string());
    } else {
        const auto publication = run(row.task, row.options, {file});
        ASSERT_EQ(publication.outputs.size(), 1U);
        EXPECT_EQ(publication.outputs[0].filename(), row.expected.name);
        expectMedia(publication.outputs[0], row.expected);
        EXPECT_EQ(m_summary, "Processed 1 recording and checked the exported media. Originals preserved.");
    }
    EXPECT_EQ(scratchFolders(), std::vector<std::string>());
}

// Row names become test names, so they must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(EdgeCases,
    MediaCaseTest,
    testing::ValuesIn(cases()),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST_F(MediaProcessorTest, keepsTheDisplayMatrix)
{
    const auto file = input("turned.mp4", Fixtures::rotatedVideo);
    // Checks the input first: if the fixture carried no rotation, comparing the output would prove
    // nothing about preserving it.
    ASSERT_EQ(rotation(file), 90);
    const auto publication = run(WorkflowID::transcodeVideo, O::Transcode{VideoQuality::compact}, {file});
    EXPECT_EQ(rotation(publication.outputs.at(0)), 90);
}

TEST_F(MediaProcessorTest, scratchFolderIsPrivateWhileRunningAndGoneAfter)
{
    const auto file = input("clip.mp4", makeVideo());
    std::vector<std::string> seen;
    mode_t mode = 0;
    // The scratch folder exists only during the run, so the progress callback serves as the window
    // to observe it. Each report looks again until a folder has been seen, after which the first
    // finding is kept.
    run(WorkflowID::transcodeVideo, O::Transcode{VideoQuality::balanced}, {file}, [&](const JobProgress&) {
        if (seen.empty()) {
            seen = scratchFolders();
            struct stat status
            {
            };
            // The mask keeps the permission bits and drops the file type. If the lookup fails,
            // mode stays 0 and the check for 0700, access for the owner alone, fails below.
            if (seen.size() == 1 && ::stat((m_destination / seen[0]).c_str(), &status) == 0)
                mode = status.st_mode & 07777;
        }
    });
    ASSERT_EQ(seen.size(), 1U);
    // The prefix has 15 characters, so the complete folder name must have 51.
    EXPECT_EQ(seen[0].size(), std::string(".quillet-media-").size() + 36);
    EXPECT_EQ(mode, 0700U);
    EXPECT_EQ(scratchFolders(), std::vector<std::string>());
}

TEST_F(MediaProcessorTest, cancellingMidExportLeavesNothing)
{
    const auto file = input("clip.mp4", makeVideo(2));
    std::stop_source stop;
    std::vector<JobProgress> reports;
    EXPECT_CANCELLED(run(
        WorkflowID::transcodeVideo, O::Transcode{VideoQuality::balanced}, {file},
        [&](const JobProgress& report) {
            reports.push_back(report);
            // Waits until the export is under way, so the stop arrives in the middle of the work
            // and not before it begins. Further reports may still follow the request.
            if (report.fraction > 0.2)
                stop.request_stop();
        },
        stop.get_token()));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().message, "File 1 of 1 \u00b7 Exporting\u2026");
    // The last report must still belong to the exporting phase. A fraction of 0.94 is where a
    // completed set of exports ends up, as the next test shows, so staying below it means the
    // export was cut short.
    EXPECT_LT(reports.back().fraction, 0.94);
    // Stricter than looking for scratch folders: neither a result nor any trace of the transaction
    // may remain.
    EXPECT_EQ(entries(m_destination), std::set<std::string>());
}

// With two inputs, both share one progress range that ends near 0.94. If each file reported its
// own range from the start, the fraction would drop when the second file begins, and the final
// loop would catch that.
TEST_F(MediaProcessorTest, progressIsScaledPerCopy)
{
    const auto first = input("a.m4a", makeAudio());
    const auto second = input("b.m4a", makeAudio());
    std::vector<JobProgress> reports;
    const auto publication = run(WorkflowID::extractAudio, O::ExtractAudio{}, {first, second},
        [&](const JobProgress& report) { reports.push_back(report); });
    EXPECT_EQ(publication.outputs.size(), 2U);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.front().message.starts_with("File 1 of 2 \u00b7 "));
    EXPECT_TRUE(reports.back().message.starts_with("File 2 of 2 \u00b7 "));
    EXPECT_NEAR(reports.back().fraction, 0.94, 0.01);
    // Starts at 1 because each report is compared with the one before it; equal fractions are
    // allowed.
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].fraction, reports[i - 1].fraction);
}

TEST(MediaFrameTimes, followTheTable)
{
    // A single frame is taken at the very start, so there is no spacing to work out.
    EXPECT_EQ(MediaProcessor::frameTimes(10, 1), std::vector<double>{0});
    const auto five = MediaProcessor::frameTimes(10, 5);
    ASSERT_EQ(five.size(), 5U);
    // Five frames of a 10 s recording are 2.25 s apart, and the last falls at 9 s: four steps of
    // 2.25. The sampling stops short of the end instead of asking for a frame at 10 s.
    const std::vector<double> expected{0, 2.25, 4.5, 6.75, 9};
    for (std::size_t k = 0; k < five.size(); ++k)
        EXPECT_NEAR(five[k], expected[k], 1e-9);
}

// Covers both the orientation and the numbering of exported frames, first with a rotated clip and
// then with an unrotated one.
TEST_F(MediaProcessorTest, framesAreNamedUprightAndFitted)
{
    const auto turned = input("turned.mp4", Fixtures::rotatedVideo);
    const auto one = run(WorkflowID::exportFrames, O::Frames{1}, {turned});
    ASSERT_EQ(one.outputs.size(), 1U);
    EXPECT_EQ(one.outputs[0].filename(), "001-turned-frame-01.png");
    const auto upright = ImageProcessor::source(readBytes(one.outputs[0]));
    EXPECT_EQ(upright.type, ImageProcessor::SourceType::png);
    // Portrait dimensions, 96x160, show that the rotation has been applied to the pixels. The
    // unrotated clip below keeps its width of 160.
    EXPECT_EQ(upright.width, 96);
    EXPECT_EQ(upright.height, 160);
    fs::remove_all(one.folder);

    const auto clip = input("clip.mp4", makeVideo(2));
    const auto five = run(WorkflowID::exportFrames, O::Frames{5}, {clip});
    std::vector<std::string> names;
    for (const auto& output : five.outputs) {
        names.push_back(output.filename().string());
        EXPECT_EQ(ImageProcessor::source(readBytes(output)).width, 160);
    }
    // Comparing whole lists checks the order too: frame numbers must rise in the order the outputs
    // are returned.
    EXPECT_EQ(names,
        (std::vector<std::string>{"001-clip-frame-01.png", "001-clip-frame-02.png", "001-clip-frame-03.png",
            "001-clip-frame-04.png", "001-clip-frame-05.png"}));
    // The frames differ: each one was taken at its own time.
    EXPECT_NE(readBytes(five.outputs[0]), readBytes(five.outputs[4]));
}

// A file cut off behind its index: the frames past the cut are missing, never the last one repeated.
TEST_F(MediaProcessorTest, framesPastTheDataOfACutFileAreInvalidMedia)
{
    const auto cut = input("cut.mp4", [](const fs::path& out) { Fixtures::truncatedVideo(out); });
    ASSERT_NEAR(MediaProcessor::duration(MediaProcessor::probe(cut)), 6, 0.1);
    EXPECT_QUILLET_ERROR(invalidMedia, run(WorkflowID::exportFrames, O::Frames{5}, {cut}));
    EXPECT_EQ(scratchFolders(), std::vector<std::string>());
    // The frames before the cut are there.
    const auto early = run(WorkflowID::exportFrames, O::Frames{1}, {cut});
    EXPECT_EQ(early.outputs.size(), 1U);
}

// Cover art is stored as a picture stream, but it must not count as video to take frames from.
TEST_F(MediaProcessorTest, framesNeedVideo)
{
    const auto tone = input("tone.m4a", Fixtures::audioWithCoverArt);
    EXPECT_QUILLET_ERROR(invalidMedia, run(WorkflowID::exportFrames, O::Frames{2}, {tone}));
    EXPECT_EQ(scratchFolders(), std::vector<std::string>());
}

// The 16-bit samples of a WAV file this processor wrote (44-byte header).
std::vector<std::int16_t> wavSamples(const fs::path& file)
{
    const auto bytes = readBytes(file);
    std::vector<std::int16_t> samples;
    // Reads two bytes per sample, low byte first: 0x34 followed by 0x12 becomes 0x1234, or 4660.
    // The condition i + 1 < size skips an odd last byte and yields an empty list for a file no
    // longer than the header.
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<std::int16_t>(
            static_cast<std::uint16_t>(bytes[i]) | (static_cast<std::uint16_t>(bytes[i + 1]) << 8)));
    return samples;
}

// Largest distance from zero among the samples, or 0 for an empty list.
std::int16_t peak(const std::vector<std::int16_t>& samples)
{
    std::int16_t largest = 0;
    for (const auto sample : samples)
        largest = std::max<std::int16_t>(largest, static_cast<std::int16_t>(std::abs(sample)));
    return largest;
}

TEST_F(MediaProcessorTest, pcmAppliesGainAndClamps)
{
    // A full-scale square wave of 0.25 and one of 0.8: +6 dB doubles the first and clamps the second.
    const auto quiet = input("quiet.wav", [](const fs::path& out) {
        // A square wave sits at its full amplitude nearly throughout, so the peak doesn't depend
        // on a sample happening to hit a crest.
        Fixtures::make(
            out, {"-f", "lavfi", "-i", "aevalsrc=0.25*sgn(sin(2*PI*100*t)):s=8000:d=1", "-c:a", "pcm_s16le"});
    });
    const auto loud = input("loud.wav", [](const fs::path& out) {
        Fixtures::make(out, {"-f", "lavfi", "-i", "aevalsrc=0.8*sgn(sin(2*PI*100*t)):s=8000:d=1", "-c:a", "pcm_s16le"});
    });
    const auto same = run(WorkflowID::convertAudio, O::ConvertAudio{AudioFormat::wav}, {quiet});
    EXPECT_EQ(same.outputs.at(0).filename(), "001-quiet.wav");
    // Plain conversion is the baseline without gain: 0.25 * 32767 is about 8192.
    EXPECT_NEAR(peak(wavSamples(same.outputs[0])), 0.25 * 32767, 2);
    const auto louder = run(WorkflowID::adjustLoudness, O::Loudness{6}, {quiet, loud});
    ASSERT_EQ(louder.outputs.size(), 2U);
    // A gain of 6 dB is a factor of 10^(6/20), about 1.9953, which lifts the peak from about 8192
    // to 16345.
    EXPECT_NEAR(peak(wavSamples(louder.outputs[0])), 0.25 * 1.9953 * 32767, 4);
    // The loud wave would reach 0.8 * 1.9953 * 32767, about 52304, beyond the 16-bit range.
    // Clamping gives exactly 32767; wrapping around would give -13232 and so a much lower peak.
    EXPECT_EQ(peak(wavSamples(louder.outputs[1])), 32767);
    expectMedia(louder.outputs[1], {"", 1, false, true, 0, 0, 8'000, 1});
}

// A 16-bit source comes back sample for sample, at full scale too, mono and stereo.
TEST_F(MediaProcessorTest, pcmGivesBackSixteenBitSamples)
{
    for (const std::string channels : {"sin(2*PI*50*t)", "0.6*sin(2*PI*50*t)|-sin(2*PI*70*t)"}) {
        const auto source = input("source.wav", [&](const fs::path& out) {
            fs::remove(out);
            // Bit-exact: a plain 44-byte header, as wavSamples reads it.
            Fixtures::make(out,
                {"-f", "lavfi", "-i", "aevalsrc=" + channels + ":s=8000:d=0.5", "-c:a", "pcm_s16le", "-fflags",
                    "+bitexact"});
        });
        const auto expected = wavSamples(source);
        ASSERT_GT(peak(expected), 32'700) << channels;
        const auto publication = run(WorkflowID::convertAudio, O::ConvertAudio{AudioFormat::wav}, {source});
        EXPECT_EQ(wavSamples(publication.outputs.at(0)), expected) << channels;
        fs::remove_all(publication.folder);
    }
}

// A long recording reports its writing in hundredths, not once a buffer, and ends at the whole.
TEST_F(MediaProcessorTest, pcmReportsProgressInHundredths)
{
    // 120 s at 8 kHz: over a hundred buffers.
    const auto file = input("long.wav", [](const fs::path& out) {
        Fixtures::make(
            out, {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=8000:duration=120", "-c:a", "pcm_s16le"});
    });
    std::vector<double> fractions;
    OutputTransaction staged(m_inputs, UUID::random().uppercaseString(), OutputTransaction::defaultWriteFunction(), {},
        OutputTransaction::Durability::handedOn);
    MediaProcessor::pcm(file, staged, m_inputs / staged.stagingName(), "out.wav", 1.0,
        [&](double fraction, const std::string& message) {
            EXPECT_EQ(message, "Writing audio\u2026");
            fractions.push_back(fraction);
        },
        {});
    ASSERT_GE(fractions.size(), 2U);
    EXPECT_LE(fractions.size(), 102U);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    for (std::size_t i = 1; i + 1 < fractions.size(); ++i)
        EXPECT_GE(fractions[i] - fractions[i - 1], 0.01) << i;
}

// The header is written before the samples: its sizes are those of the finished file, and a digest
// taken while writing is that of the file's final bytes, kept only when no header had to be mended.
TEST_F(MediaProcessorTest, pcmRecordDescribesTheFinishedFile)
{
    struct Row
    {
        std::string name;
        std::function<void(const fs::path&)> make;
        bool keepsDigest;
    };
    const auto uint32At = [](const std::vector<std::byte>& bytes, std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(bytes.at(at + i)) << (8 * i);
        return value;
    };
    for (const auto& row : std::vector<Row>{
             {"exact.wav", makeAudio(0.5, 8'000, 1), true},
             {"tone.m4a", makeAudio(1, 48'000, 2), true},
             // Decodes to other than its duration's samples: the header is mended after them.
             {"tone.mp3", makeAudio(0.7, 44'100, 1), false},
         }) {
        const auto source = input(row.name, row.make);
        OutputTransaction staged(m_inputs, UUID::random().uppercaseString(), OutputTransaction::defaultWriteFunction(),
            {}, OutputTransaction::Durability::handedOn);
        const fs::path folder = m_inputs / staged.stagingName();
        const auto record = MediaProcessor::pcm(source, staged, folder, "out.wav", 1.0, {}, {});
        const auto bytes = readBytes(folder / "out.wav");
        ASSERT_GT(bytes.size(), 44U) << row.name;
        EXPECT_EQ(uint32At(bytes, 4), bytes.size() - 8) << row.name;
        EXPECT_EQ(uint32At(bytes, 40), bytes.size() - 44) << row.name;
        EXPECT_EQ(record.bytes, static_cast<std::int64_t>(bytes.size())) << row.name;
        EXPECT_EQ(!record.sha256.empty(), row.keepsDigest) << row.name;
        if (!record.sha256.empty()) {
            EXPECT_EQ(record.sha256, SHA256::ofFile(folder / "out.wav", 1'000'000).hex) << row.name;
        }
        // Moved on into a result, the file keeps its bytes and carries the digest of them.
        OutputTransaction result(m_inputs, UUID::random().uppercaseString());
        const auto moved = result.moveIn(folder / "out.wav", record, "out.wav", 1'000'000);
        const auto published = result.publish(row.name, false);
        EXPECT_EQ(readBytes(published.outputs.at(0)), bytes) << row.name;
        EXPECT_EQ(moved.sha256, SHA256::ofFile(published.outputs.at(0), 1'000'000).hex) << row.name;
        fs::remove_all(published.folder);
    }
}

// WAV output keeps the source rate at both 8,000 and 192,000 Hz, unlike the M4A rows, where 96,000
// Hz becomes 48,000. Three channels are refused rather than mixed down.
TEST_F(MediaProcessorTest, pcmChecksChannelsAndRatesFirst)
{
    struct Row
    {
        std::string name;
        int rate;
        int channels;
        bool accepted;
    };
    for (const auto& row : std::vector<Row>{
             {"low.wav", 8'000, 1, true}, {"high.wav", 192'000, 2, true}, {"three.wav", 48'000, 3, false}}) {
        const auto file = input(row.name, makeAudio(0.5, row.rate, row.channels));
        if (row.accepted) {
            const auto publication = run(WorkflowID::convertAudio, O::ConvertAudio{AudioFormat::wav}, {file});
            expectMedia(publication.outputs.at(0), {"", 0.5, false, true, 0, 0, row.rate, row.channels});
            fs::remove_all(publication.folder);
        } else {
            EXPECT_QUILLET_ERROR(invalidMedia, run(WorkflowID::adjustLoudness, O::Loudness{-3}, {file})) << row.name;
        }
    }
    EXPECT_EQ(scratchFolders(), std::vector<std::string>());
}

// A picture of at most 720p gets the threads its memory bound allows, busy machine or not; idle
// cores add decoder threads for a small source; a larger picture keeps the fewest.
TEST(MediaExportThreads, growWithIdleCoresWithinTheMemoryBounds)
{
    constexpr std::int64_t p2160 = 3'840 * 2'160;
    constexpr std::int64_t p1080 = 1'920 * 1'080;
    constexpr std::int64_t p720 = 1'280 * 720;
    constexpr std::int64_t p360 = 640 * 360;
    struct Row
    {
        double idle;
        std::int64_t source;
        std::int64_t encoded;
        int encoder;
        int decoder;
    };
    for (const auto& row : std::vector<Row>{
             {-3, p1080, p720, 6, 3}, // busier than its cores
             {0, p720, p360, 6, 2},
             {4.9, p1080, p720, 6, 3},
             {5.9, p720, p360, 6, 2},
             {14, p1080, p720, 6, 3},
             {14, p2160, p720, 5, 2}, // a larger source keeps room for its decoding
             {14, p1080, p1080, 4, 2}, // a 1080p picture stays at the fewest
             {-3, p1080, p1080, 4, 2},
             {14, p720, p360, 6, 3},
             {8.5, p720, p720, 6, 2},
         }) {
        const auto threads = MediaProcessor::exportThreads(row.idle, row.source, row.encoded);
        EXPECT_EQ(threads.encoder, row.encoder) << row.idle << " " << row.source << " " << row.encoded;
        EXPECT_EQ(threads.decoder, row.decoder) << row.idle << " " << row.source << " " << row.encoded;
    }
}

// The stop is requested from the first report on, and the callback also checks the wording of each
// report it receives. The destination must end up empty, without a partly written WAV file.
TEST_F(MediaProcessorTest, cancellingBetweenBuffersLeavesNothing)
{
    const auto file = input("tone.m4a", makeAudio(2));
    std::stop_source stop;
    EXPECT_CANCELLED(run(
        WorkflowID::adjustLoudness, O::Loudness{-6}, {file},
        [&](const JobProgress& report) {
            EXPECT_EQ(report.message, "File 1 of 1 · Writing audio…");
            stop.request_stop();
        },
        stop.get_token()));
    EXPECT_EQ(entries(m_destination), std::set<std::string>());
}

class MediaVerifyTest : public MediaProcessorTest
{
};

// The first call shows that the clip passes with matching expectations, so each later refusal
// comes from the one argument that was changed.
TEST_F(MediaVerifyTest, refusesWhatDoesNotMatch)
{
    const auto file = input("clip.mp4", makeVideo(2));
    EXPECT_NO_THROW(MediaProcessor::verify(file, 2, true, true));
    EXPECT_NO_THROW(MediaProcessor::verify(file, 2.19, true, true)); // within 0.2 s
    EXPECT_QUILLET_ERROR(outputVerificationFailed, MediaProcessor::verify(file, 2.3, true, true));
    // The clip has both picture and sound. Switching off either flag must fail, so a track that is
    // present but unexpected is refused as well.
    EXPECT_QUILLET_ERROR(outputVerificationFailed, MediaProcessor::verify(file, 2, false, true));
    EXPECT_QUILLET_ERROR(outputVerificationFailed, MediaProcessor::verify(file, 2, true, false));
}

TEST_F(MediaVerifyTest, exportPastItsDeadlineIsInvalidMedia)
{
    const auto file = input("clip.mp4", makeVideo());
    const MediaProcessor::ExportJob job{
        {{file, 0, 1}}, MediaProcessor::Presets::balanced, true, true, m_folder.path() / "out.mp4", 1};
    // A negative time limit has run out before the export starts, which tests the timeout without
    // waiting for one.
    EXPECT_QUILLET_ERROR(invalidMedia, MediaProcessor::exportMedia(job, {}, {}, std::chrono::seconds(-1)));
}

// One job per task through the durable executor, as the window and the driver run it.
struct EndToEnd
{
    WorkflowID task;
    std::string input;
    std::function<void(const fs::path&)> make;
    // Name of the first output only; exporting frames may produce more.
    std::string output;
};

void PrintTo(const EndToEnd& row, std::ostream* out)
{
    *out << rawValue(row.task);
}

class MediaEndToEndTest : public MediaProcessorTest, public testing::WithParamInterface<EndToEnd>
{
};

TEST_P(MediaEndToEndTest, publishesVerifiedResult)
{
    const auto& row = GetParam();
    const auto file = input(row.input, row.make);
    const auto workspace = m_folder.path() / "workspace";
    const DurableExecutor executor(workspace);
    std::vector<fs::path> inputs{file};
    if (row.task == WorkflowID::mergeAudio)
        inputs.push_back(input("second.m4a", makeAudio()));
    const auto job = request(row.task, inputs);
    const auto result = executor.run(job, nullptr, {});
    EXPECT_EQ(result.summary,
        inputs.size() == 1 ? "Processed 1 recording and checked the exported media. Originals preserved."
                           : "Processed " + std::to_string(inputs.size())
                + " recordings and checked the exported media. Originals preserved.");
    ASSERT_FALSE(result.outputs.empty());
    EXPECT_EQ(result.outputs[0].filename(), row.output);
    if (row.task != WorkflowID::exportFrames) {
        EXPECT_NO_THROW(MediaProcessor::duration(MediaProcessor::probe(result.outputs[0])));
    }
    EXPECT_EQ(entries(m_destination), std::set<std::string>{DurableExecutor::folderName(job)});
    EXPECT_EQ(entries(workspace), std::set<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Tasks,
    MediaEndToEndTest,
    testing::Values(EndToEnd{WorkflowID::transcodeVideo, "clip.mp4", makeVideo(), "001-clip.mp4"},
        EndToEnd{WorkflowID::resizeVideo, "clip.mov", makeVideo(), "001-clip.mp4"},
        EndToEnd{WorkflowID::trimMedia, "clip.mp4", makeVideo(3), "001-clip.mp4"},
        EndToEnd{WorkflowID::removeAudio, "clip.m4v", makeVideo(), "001-clip.mp4"},
        EndToEnd{WorkflowID::extractAudio, "clip.mp4", makeVideo(), "001-clip.m4a"},
        EndToEnd{WorkflowID::convertAudio, "tone.mp3", makeAudio(), "001-tone.m4a"},
        EndToEnd{WorkflowID::mergeAudio, "tone.mp3", makeAudio(), "Merged.m4a"},
        EndToEnd{WorkflowID::adjustLoudness, "tone.m4a", makeAudio(), "001-tone.wav"},
        EndToEnd{WorkflowID::exportFrames, "clip.mp4", makeVideo(), "001-clip-frame-01.png"}),
    [](const testing::TestParamInfo<EndToEnd>& info) {
        // GoogleTest accepts only letters, digits and underscores in a test name and advises
        // against underscores, so dots and underscores are both removed. The names must still
        // differ once that is done.
        std::string name(rawValue(info.param.task));
        std::erase_if(name, [](char c) { return c == '.' || c == '_'; });
        return name;
    });

} // namespace
