/*
 * Proves that an exported file can be read back by treating it like any unknown input: it is
 * probed, checked, opened again and partly decoded. The cheap comparisons of length and tracks
 * come first, then the seeks and decoding. A finding made here is reported through `fail`, while
 * errors from the shared probing and opening functions pass through unchanged.
 */
#include "Core/QuilletError.h"
#include "Processors/FFmpegStatus.h"
#include "Processors/MediaProbe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

// The read-back of every export (see `verify` in MediaProbe.h).
namespace Quillet::MediaProcessor {

namespace {

using Code = QuilletError::Code;

// Being noreturn, it can end a branch without a return statement after it.
[[noreturn]] void fail(const std::string& what)
{
    throw QuilletError(Code::outputVerificationFailed, what);
}

// Decodes packets of `stream` from the current read position until one frame comes out; false when
// the file ends or a read or decode fails first.
bool decodesAFrame(AVFormatContext& format, int stream, AVCodecContext& decoder)
{
    // The decoder is asked for a frame before it is fed, because it may need several packets for
    // the first one or hold frames back. EAGAIN means it wants more input.
    FFmpeg::Packet packet(FFmpeg::require(av_packet_alloc(), "packet allocation"));
    FFmpeg::Frame frame(FFmpeg::require(av_frame_alloc(), "frame allocation"));
    bool ended = false;
    while (true) {
        const int received = avcodec_receive_frame(&decoder, frame.get());
        if (received >= 0)
            return true;
        if (received != AVERROR(EAGAIN) || ended)
            return false;
        const int read = av_read_frame(&format, packet.get());
        if (read == AVERROR_EOF) {
            ended = true;
            // A null packet starts draining, so frames still held inside the decoder come out; a
            // very short file may yield its only frame this way. `ended` keeps the loop from
            // reading again.
            avcodec_send_packet(&decoder, nullptr);
            continue;
        }
        if (read < 0)
            return false;
        if (packet->stream_index == stream && avcodec_send_packet(&decoder, packet.get()) < 0) {
            av_packet_unref(packet.get());
            return false;
        }
        // Packets of other streams are dropped here too; the packet must be released before
        // av_read_frame fills it again.
        av_packet_unref(packet.get());
    }
}

} // namespace

void verify(const std::filesystem::path& file, double expected, bool video, bool audio)
{
    const MediaAsset asset = probe(file);
    const double seconds = duration(asset);
    // The larger limit applies: a 10 s export may be off by 0.2 s, a 600 s one by 0.6 s.
    if (std::abs(seconds - expected) > std::max(0.001 * expected, 0.2))
        fail("duration " + std::to_string(seconds) + " s instead of " + std::to_string(expected) + " s");
    // Equality means a mismatch: a track is missing though expected, or present though not.
    if (asset.videoTracks.empty() == video || asset.audioTracks.empty() == audio)
        fail("tracks differ from the expected set");

    auto format = openInput(file);
    if (video) {
        const int stream = asset.videoTracks.front().stream;
        auto decoder = openDecoder(*format, stream);
        const AVRational base = format->streams[stream]->time_base;
        for (const double share : std::array{0.0, 0.5, 0.9}) {
            // Seconds become ticks of the stream: half of 10 s at 1/90'000 is 450'000. As the
            // upper bound of the seek, it lets FFmpeg land on an earlier key frame, where decoding
            // can begin.
            const auto at = static_cast<std::int64_t>(share * expected / av_q2d(base));
            if (avformat_seek_file(format.get(), stream, INT64_MIN, at, at, 0) < 0)
                fail("seeking to a frame");
            // Drops what the decoder kept from the previous position and lets it accept packets
            // again after draining.
            avcodec_flush_buffers(decoder.get());
            if (!decodesAFrame(*format, stream, *decoder))
                fail("no frame at " + std::to_string(share) + " of the duration");
        }
    }
    if (audio) {
        const int stream = asset.audioTracks.front().stream;
        auto decoder = openDecoder(*format, stream);
        // The video checks leave the read position late in the file. With stream -1 the time is in
        // AV_TIME_BASE units, and 0 is the start.
        if (avformat_seek_file(format.get(), -1, INT64_MIN, 0, 0, 0) < 0)
            fail("seeking to the start");
        if (!decodesAFrame(*format, stream, *decoder))
            fail("no audio frame");
    }
}

} // namespace Quillet::MediaProcessor
