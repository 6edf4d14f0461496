/*
 * Opens a media file with FFmpeg, lists its video and audio tracks and decides whether its content
 * is encrypted. `probe` gathers these facts and rejects what it cannot open or decode; `duration`
 * then judges the result, so a protected or overlong file can pass the first and fail the second.
 * Encryption is looked for in the stream headers and, if nothing shows there, in the first
 * packets.
 */
#include "Processors/MediaProbe.h"

#include "Core/QuilletError.h"
#include "Processors/FFmpegStatus.h"

#include <cmath>

extern "C" {
#include <libavutil/encryption_info.h>
}

namespace Quillet::MediaProcessor {

namespace {

using Code = QuilletError::Code;

// Packets read after opening to find per-sample encryption data.
constexpr int protectionPackets = 32;

// Looks for data describing the whole stream's encryption as well as data for single samples;
// either is enough.
bool hasEncryptionSideData(const AVStream& stream)
{
    return av_stream_get_side_data(&stream, AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr)
        || av_stream_get_side_data(&stream, AV_PKT_DATA_ENCRYPTION_INFO, nullptr);
}

// Compares the four-character code of the sample entry, which MP4 files set to `encv` or `enca`
// for encrypted tracks.
bool isEncryptedEntry(const AVCodecParameters& parameters)
{
    return parameters.codec_tag == MKTAG('e', 'n', 'c', 'v') || parameters.codec_tag == MKTAG('e', 'n', 'c', 'a');
}

// Packets of every stream count toward the limit, and reading them moves the position in `format`,
// so a caller that wants to decode from the start must seek or reopen. A read error or the end of
// a short file counts as not encrypted.
bool firstPacketsEncrypted(AVFormatContext& format)
{
    FFmpeg::Packet packet(FFmpeg::require(av_packet_alloc(), "packet allocation"));
    for (int i = 0; i < protectionPackets; ++i) {
        if (av_read_frame(&format, packet.get()) < 0)
            return false;
        const bool encrypted = av_packet_get_side_data(packet.get(), AV_PKT_DATA_ENCRYPTION_INFO, nullptr);
        // The flag is taken first, because this releases the side data along with the packet.
        av_packet_unref(packet.get());
        if (encrypted)
            return true;
    }
    return false;
}

// The container's own figure wins: 12'500'000 in AV_TIME_BASE units gives 12.5 s. Without it the
// longest stream decides, so 450'000 ticks of 1/90'000 s give 5 s. NaN means unknown, and
// `duration` turns it away with isfinite.
double containerSeconds(const AVFormatContext& format)
{
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
        return static_cast<double>(format.duration) / AV_TIME_BASE;
    double longest = 0;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        if (stream.duration != AV_NOPTS_VALUE)
            longest = std::max(longest, static_cast<double>(stream.duration) * av_q2d(stream.time_base));
    }
    return longest > 0 ? longest : std::nan("");
}

} // namespace

FFmpeg::Input openInput(const std::filesystem::path& file)
{
    FFmpeg::quietLogs();
    AVFormatContext* raw = nullptr;
    FFmpeg::check(avformat_open_input(&raw, file.c_str(), nullptr, nullptr), "opening media");
    // avformat_open_input frees the context itself when it fails, so the raw pointer is wrapped
    // only after the check.
    FFmpeg::Input format(raw);
    FFmpeg::check(avformat_find_stream_info(format.get(), nullptr), "reading stream information");
    return format;
}

FFmpeg::Codec openDecoder(const AVFormatContext& format, int stream, int threads)
{
    const AVCodecParameters& parameters = *format.streams[stream]->codecpar;
    const AVCodec* codec = FFmpeg::require(avcodec_find_decoder(parameters.codec_id), "finding a decoder");
    FFmpeg::Codec decoder(FFmpeg::require(avcodec_alloc_context3(codec), "decoder allocation"));
    FFmpeg::check(avcodec_parameters_to_context(decoder.get(), &parameters), "decoder parameters");
    // The time base and thread count must be set before avcodec_open2, which starts the decoder
    // with them.
    decoder->pkt_timebase = format.streams[stream]->time_base;
    decoder->thread_count = threads;
    FFmpeg::check(avcodec_open2(decoder.get(), codec, nullptr), "opening a decoder");
    return decoder;
}

MediaAsset probe(const std::filesystem::path& file)
{
    auto format = openInput(file);
    MediaAsset asset{file, containerSeconds(*format), false, {}, {}};
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream& stream = *format->streams[i];
        const AVCodecParameters& parameters = *stream.codecpar;
        if (parameters.codec_type != AVMEDIA_TYPE_VIDEO && parameters.codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // Artwork is stored as a video stream; counting it would make a song with a cover look
        // like a video.
        if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue; // cover art
        // One encrypted track marks the whole asset.
        asset.isProtected = asset.isProtected || hasEncryptionSideData(stream) || isEncryptedEntry(parameters);
        if (!avcodec_find_decoder(parameters.codec_id))
            throw QuilletError(Code::invalidMedia, "no decoder for a track");
        if (parameters.codec_type == AVMEDIA_TYPE_VIDEO)
            asset.videoTracks.push_back(VideoTrack{static_cast<int>(i), parameters.width, parameters.height});
        else
            asset.audioTracks.push_back(
                AudioTrack{static_cast<int>(i), parameters.sample_rate, parameters.ch_layout.nb_channels});
    }
    if (!asset.isProtected)
        asset.isProtected = firstPacketsEncrypted(*format);
    return asset;
}

double duration(const MediaAsset& asset)
{
    if (asset.isProtected)
        throw QuilletError(Code::invalidMedia, "protected content");
    if (!std::isfinite(asset.seconds) || asset.seconds <= 0 || asset.seconds > maximumSeconds)
        throw QuilletError(Code::invalidMedia, "duration out of range");
    for (const auto& track : asset.videoTracks) {
        // Both sides are checked before the area: 8'192 x 4'096 is 33'554'432 pixels and passes,
        // while 8'192 x 8'192 passes the side limit but not the area limit.
        if (track.width <= 0 || track.height <= 0 || track.width > maximumVideoSide || track.height > maximumVideoSide
            || static_cast<std::int64_t>(track.width) * track.height > maximumVideoArea)
            throw QuilletError(Code::workloadTooLarge, "video frame size");
    }
    return asset.seconds;
}

} // namespace Quillet::MediaProcessor
