#include "Processors/MediaFrames.h"

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Processors/FFmpegHandles.h"
#include "Processors/FFmpegStatus.h"
#include "Processors/VipsImage.h"
#include "Processors/VipsRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace Quillet::MediaProcessor {

namespace {

using Code = QuilletError::Code;

struct ScalerFreer
{
    void operator()(SwsContext* context) const noexcept { sws_freeContext(context); }
};
using Scaler = std::unique_ptr<SwsContext, ScalerFreer>;

// The clockwise quarter turns that make the stored picture upright, from the stream's display matrix.
int quarterTurns(const AVStream& stream)
{
    const auto* matrix
        = reinterpret_cast<const std::int32_t*>(av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return 0;
    const double counterclockwise = av_display_rotation_get(matrix);
    if (std::isnan(counterclockwise))
        return 0;
    // FFmpeg reports the angle counterclockwise, hence the minus sign. 90 gives -1, which the next
    // line wraps to 3 clockwise turns; -90 gives 1. The result is always 0 to 3, as the angle
    // table in uprightImage needs.
    const auto turns = static_cast<int>(std::lround(-counterclockwise / 90));
    return ((turns % 4) + 4) % 4;
}

// Whether the stream's index places samples past the end of the file: its data was cut off, and a
// frame missing at the end is missing from the file, not from the recording.
bool indexPassesTheData(AVFormatContext& format, AVStream& stream)
{
    const std::int64_t size = format.pb ? avio_size(format.pb) : -1;
    if (size < 0)
        return false;
    const int count = avformat_index_get_entries_count(&stream);
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(&stream, i);
        if (entry && entry->pos + entry->size > size)
            return true;
    }
    return false;
}

// Decodes from the current position until the first frame at or after `at` (in the stream's time
// base); the last frame decoded when the stream ends first. Throws invalidMedia when none decodes,
// or when the stream ends first because the file's data stops before its index does.
void decodeFrameAt(AVFormatContext& format, int stream, AVCodecContext& decoder, std::int64_t at, AVFrame& frame)
{
    FFmpeg::Packet packet(FFmpeg::require(av_packet_alloc(), "packet allocation"));
    FFmpeg::Frame candidate(FFmpeg::require(av_frame_alloc(), "frame allocation"));
    bool ended = false;
    bool haveFrame = false;
    while (true) {
        const int received = avcodec_receive_frame(&decoder, candidate.get());
        if (received >= 0) {
            av_frame_unref(&frame);
            av_frame_move_ref(&frame, candidate.get());
            haveFrame = true;
            if (frame.best_effort_timestamp == AV_NOPTS_VALUE || frame.best_effort_timestamp >= at)
                return;
            continue;
        }
        if (received != AVERROR(EAGAIN) || ended) {
            if (haveFrame && received == AVERROR_EOF) {
                if (indexPassesTheData(format, *format.streams[stream]))
                    throw QuilletError(Code::invalidMedia, "the video's data ends before the frame's time");
                return;
            }
            FFmpeg::check(received == AVERROR_EOF ? AVERROR_INVALIDDATA : received, "decoding a frame");
        }
        const int read = av_read_frame(&format, packet.get());
        if (read == AVERROR_EOF) {
            ended = true;
            FFmpeg::check(avcodec_send_packet(&decoder, nullptr), "finishing decoding");
            continue;
        }
        FFmpeg::check(read, "reading a frame");
        int sent = 0;
        if (packet->stream_index == stream)
            sent = avcodec_send_packet(&decoder, packet.get());
        av_packet_unref(packet.get());
        FFmpeg::check(sent, "decoding a frame");
    }
}

// The frame as 8-bit RGB, fitted inside maximumFrameSide after turning it upright.
ImageProcessor::Image uprightImage(const AVFrame& frame, int turns)
{
    // A quarter turn swaps the sides but not the longer one, so fitting before turning gives the
    // same size: 3840 x 2160 becomes 1920 x 1080 either way.
    const int shownLonger = std::max(frame.width, frame.height);
    const double scale = std::min(1.0, static_cast<double>(maximumFrameSide) / shownLonger);
    // A very thin picture could round to nothing: 4000 x 1 scales by 0.48, and the height is held
    // at 1.
    const int width = std::max(1, static_cast<int>(std::lround(frame.width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(frame.height * scale)));
    Scaler scaler(FFmpeg::require(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                      width, height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr),
        "setting up the frame conversion"));
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::uint8_t* planes[1] = {pixels.data()};
    const int strides[1] = {width * 3};
    FFmpeg::check(
        sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides), "converting a frame");
    startVips();
    // new_from_memory only refers to `pixels`, which dies with this function; copy_memory gives
    // the image its own storage.
    vips::VImage image
        = vips::VImage::new_from_memory(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR)
              .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
              .copy_memory();
    static constexpr VipsAngle angles[] = {VIPS_ANGLE_D0, VIPS_ANGLE_D90, VIPS_ANGLE_D180, VIPS_ANGLE_D270};
    if (turns != 0)
        image = image.rot(angles[turns]).copy_memory();
    return ImageProcessor::Image(image);
}

} // namespace

std::vector<double> frameTimes(double seconds, std::int64_t count)
{
    std::vector<double> times;
    // With 10 seconds and 4 frames the times are 0, 3, 6 and 9. The single-frame case is separate
    // because it would divide by zero; a count of 0 gives an empty list.
    for (std::int64_t k = 0; k < count; ++k)
        times.push_back(count == 1 ? 0 : seconds * static_cast<double>(k) / static_cast<double>(count - 1) * 0.9);
    return times;
}

void exportFrames(const std::filesystem::path& file,
    double seconds,
    std::int64_t count,
    const std::string& stem,
    OutputTransaction& transaction,
    const std::stop_token& stop)
{
    auto format = openInput(file);
    const MediaAsset asset = probe(file);
    if (asset.videoTracks.empty())
        throw QuilletError(Code::invalidMedia, "no video track");
    // This index comes from the probe but is used on the input opened above, so both must number
    // the streams alike.
    const int stream = asset.videoTracks.front().stream;
    const AVStream& video = *format->streams[stream];
    const int turns = quarterTurns(video);
    // Each frame is decoded from the key frame before it: every core helps.
    auto decoder = openDecoder(*format, stream, 0);
    FFmpeg::Frame frame(FFmpeg::require(av_frame_alloc(), "frame allocation"));
    const std::int64_t origin = video.start_time == AV_NOPTS_VALUE ? 0 : video.start_time;
    const auto times = frameTimes(seconds, count);
    for (std::size_t k = 0; k < times.size(); ++k) {
        throwIfStopRequested(stop);
        // Streams need not start at 0, so the start is added: 2.5 s in a 1/16384 time base is
        // 40960 ticks, or 41984 when the stream starts at 1024.
        const auto at = origin + static_cast<std::int64_t>(std::floor(times[k] / av_q2d(video.time_base)));
        // With `at` as the upper limit the seek cannot land past the target, which decoding
        // forward could never reach again.
        FFmpeg::check(avformat_seek_file(format.get(), stream, INT64_MIN, at, at, 0), "seeking to a frame");
        // Drops frames left from the previous position and ends the draining state a previous pass
        // may have entered; without it the decoder would refuse new packets after reaching the end
        // once.
        avcodec_flush_buffers(decoder.get());
        decodeFrameAt(*format, stream, *decoder, at, *frame);
        const auto png = ImageProcessor::encode(uprightImage(*frame, turns), ImageFormat::png, frameQuality);
        av_frame_unref(frame.get());
        char suffix[32];
        // Numbers start at 1 and have at least two digits, so the hundredth is "-frame-100.png".
        // The buffer just holds a 20-digit number with its text and terminator.
        std::snprintf(suffix, sizeof suffix, "-frame-%02zu.png", k + 1);
        transaction.write(png, stem + suffix, stop);
    }
}

} // namespace Quillet::MediaProcessor
