#include "Processors/MediaPCM.h"

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Platform/UniqueFd.h"
#include "Processors/FFmpegHandles.h"
#include "Processors/FFmpegStatus.h"
#include "Processors/MediaProbe.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace Quillet::MediaProcessor {

namespace {

using Code = QuilletError::Code;

constexpr std::string_view writingMessage = "Writing audio\u2026";
// 12 bytes of RIFF and WAVE marks, 24 of format chunk and 8 of data chunk heading; the samples
// start right after.
constexpr std::size_t headerBytes = 44;

void putLE(std::uint8_t* at, std::uint32_t value, int bytes)
{
    // The lowest byte goes first whatever the host's byte order: 44100 (0xAC44) is stored as 44
    // AC. `bytes` may be at most 4, the width of `value`.
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A RIFF WAVE header of 16-bit little-endian PCM for `dataBytes` of samples.
std::array<std::uint8_t, headerBytes> waveHeader(int channels, int rate, std::uint32_t dataBytes)
{
    std::array<std::uint8_t, headerBytes> header{};
    std::memcpy(header.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so it is the other 36 header bytes plus the
    // samples.
    putLE(header.data() + 4, 36 + dataBytes, 4);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    putLE(header.data() + 16, 16, 4);
    putLE(header.data() + 20, 1, 2); // integer PCM
    putLE(header.data() + 22, static_cast<std::uint32_t>(channels), 2);
    putLE(header.data() + 24, static_cast<std::uint32_t>(rate), 4);
    // Bytes per second, then bytes per frame below: 48000 Hz stereo gives 192000 and 4.
    putLE(header.data() + 28, static_cast<std::uint32_t>(rate * channels * 2), 4);
    putLE(header.data() + 32, static_cast<std::uint32_t>(channels * 2), 2);
    putLE(header.data() + 34, 16, 2);
    std::memcpy(header.data() + 36, "data", 4);
    putLE(header.data() + 40, dataBytes, 4);
    return header;
}

[[noreturn]] void failWrite(int error)
{
    throw systemError(error, FileRole::destination, "writing a WAV file");
}

} // namespace

OutputTransaction::FileRecord pcm(const std::filesystem::path& source,
    OutputTransaction& into,
    const std::filesystem::path& staging,
    std::string_view name,
    double gain,
    const ExportProgress& progress,
    const std::stop_token& stop)
{
    const MediaAsset asset = probe(source);
    const double seconds = duration(asset);
    if (asset.audioTracks.empty())
        throw QuilletError(Code::invalidMedia, "no audio track");
    const AudioTrack track = asset.audioTracks.front();
    if (track.channels < 1 || track.channels > maximumPCMChannels || track.sampleRate < minimumPCMRate
        || track.sampleRate > maximumPCMRate)
        throw QuilletError(Code::invalidMedia, "unsupported PCM format");
    // The checks of the size come before any conversion work.
    const auto frames = static_cast<std::int64_t>(std::ceil(seconds * track.sampleRate));
    if (frames < 1 || frames * track.channels > maximumPCMSamples)
        throw QuilletError(Code::invalidMedia, "too many samples");
    if (static_cast<std::int64_t>(headerBytes) + frames * track.channels * 2 > maximumWAVBytes)
        throw QuilletError(Code::workloadTooLarge, "the WAV file would pass the copy limit");

    auto format = openInput(source);
    auto decoder = openDecoder(*format, track.stream);
    AVChannelLayout layout{};
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, decoder->ch_layout.nb_channels);
    else
        FFmpeg::check(av_channel_layout_copy(&layout, &decoder->ch_layout), "copying a channel layout");
    // libswresample converts, applies the gain and clips in one pass: 32-bit float inside, then
    // round(x * 32768) limited to the 16-bit range, which gives back a 16-bit source's samples unchanged.
    SwrContext* rawResampler = nullptr;
    const int allocated = swr_alloc_set_opts2(&rawResampler, &layout, AV_SAMPLE_FMT_S16, track.sampleRate, &layout,
        decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    FFmpeg::Resampler resampler(rawResampler);
    FFmpeg::check(allocated, "setting up the sample conversion");
    FFmpeg::check(av_opt_set_sample_fmt(resampler.get(), "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0),
        "setting up the sample conversion");
    const auto channels = static_cast<std::size_t>(track.channels);
    if (gain != 1.0) {
        // The matrix's size is the conversion's own channel count.
        const auto side = static_cast<std::size_t>(std::max(1, decoder->ch_layout.nb_channels));
        std::vector<double> matrix(side * side, 0.0);
        for (std::size_t c = 0; c < side; ++c)
            matrix[c * side + c] = static_cast<double>(static_cast<float>(gain));
        FFmpeg::check(
            swr_set_matrix(resampler.get(), matrix.data(), static_cast<int>(side)), "setting up the sample conversion");
    }
    FFmpeg::check(swr_init(resampler.get()), "setting up the sample conversion");

    const std::size_t frameBytes = channels * 2;
    const std::size_t bufferBytes = static_cast<std::size_t>(pcmBufferFrames) * frameBytes;
    std::vector<std::uint8_t> pending; // converted samples not yet written, interleaved little-endian
    std::size_t taken = 0; // bytes of `pending` already written
    std::int64_t written = 0;
    OutputTransaction::ChunkWriter writeChunk;
    double reported = -1;
    // Writes whole buffers of pcmBufferFrames (all that is left when `all`).
    const auto flush = [&](bool all) {
        while (pending.size() - taken >= bufferBytes || (all && pending.size() > taken)) {
            throwIfStopRequested(stop);
            const std::size_t count = std::min(bufferBytes, pending.size() - taken);
            std::uint8_t* bytes = pending.data() + taken;
            if constexpr (std::endian::native == std::endian::big) {
                for (std::size_t i = 0; i + 1 < count; i += 2)
                    std::swap(bytes[i], bytes[i + 1]);
            }
            writeChunk(std::as_bytes(std::span(bytes, count)));
            taken += count;
            written += static_cast<std::int64_t>(count / frameBytes);
            if (written > frames + track.sampleRate)
                throw QuilletError(Code::invalidMedia, "more samples than the duration says");
            // A report per buffer would be thousands for a long recording; one per hundredth is enough.
            const double fraction = std::min(1.0, static_cast<double>(written) / static_cast<double>(frames));
            if (progress && (fraction >= reported + 0.01 || (all && pending.size() == taken))) {
                reported = fraction;
                progress(fraction, std::string(writingMessage));
            }
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken));
        taken = 0;
    };
    FFmpeg::Frame frame(FFmpeg::require(av_frame_alloc(), "frame allocation"));
    FFmpeg::Packet packet(FFmpeg::require(av_packet_alloc(), "packet allocation"));
    const auto convert = [&](const AVFrame* input) {
        const int room = swr_get_out_samples(resampler.get(), input ? input->nb_samples : 0);
        if (room <= 0)
            return;
        const std::size_t start = pending.size();
        pending.resize(start + static_cast<std::size_t>(room) * frameBytes);
        std::uint8_t* out = pending.data() + start;
        const int converted
            = FFmpeg::check(swr_convert(resampler.get(), &out, room,
                                input ? const_cast<const std::uint8_t**>(input->extended_data) : nullptr,
                                input ? input->nb_samples : 0),
                "converting samples");
        pending.resize(start + static_cast<std::size_t>(converted) * frameBytes);
    };
    const auto receive = [&] {
        while (true) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            FFmpeg::check(received, "decoding audio");
            convert(frame.get());
            av_frame_unref(frame.get());
            flush(false);
        }
    };
    // The header goes first with the sizes the duration promises, so that the digest taken while
    // writing is that of the final bytes; only a recording whose samples differ from its duration
    // needs the header mended and the file read again.
    const auto dataBytes = [&](std::int64_t count) {
        return static_cast<std::uint32_t>(count * static_cast<std::int64_t>(channels) * 2);
    };
    // A codec of fixed-size frames gives its last frame whole.
    std::int64_t promisedFrames = frames;
    if (const std::int64_t size = decoder->frame_size; size > 0 && decoder->sample_rate == track.sampleRate)
        promisedFrames = (frames + size - 1) / size * size;
    const auto promised = waveHeader(track.channels, track.sampleRate, dataBytes(promisedFrames));
    const auto produce = [&](const OutputTransaction::ChunkWriter& writer) {
        writeChunk = writer;
        writeChunk(std::as_bytes(std::span(promised)));
        while (true) {
            throwIfStopRequested(stop);
            const int read = av_read_frame(format.get(), packet.get());
            if (read == AVERROR_EOF)
                break;
            FFmpeg::check(read, "reading audio");
            if (packet->stream_index != track.stream) {
                av_packet_unref(packet.get());
                continue;
            }
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            FFmpeg::check(sent, "decoding audio");
            receive();
        }
        FFmpeg::check(avcodec_send_packet(decoder.get(), nullptr), "finishing decoding");
        receive();
        convert(nullptr);
        flush(true);
    };
    into.writeStream(name, produce, stop);
    OutputTransaction::FileRecord record = into.files().back();
    const std::filesystem::path file = staging / std::string(name);
    if (written == 0)
        throw QuilletError(Code::invalidMedia, "no samples");
    if (written != promisedFrames) {
        const auto header = waveHeader(track.channels, track.sampleRate, dataBytes(written));
        UniqueFd patched(::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!patched)
            failWrite(errno);
        for (std::size_t done = 0; done < header.size();) {
            const ssize_t count
                = ::pwrite(patched.get(), header.data() + done, header.size() - done, static_cast<off_t>(done));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                failWrite(count < 0 ? errno : EIO);
            done += static_cast<std::size_t>(count);
        }
        // The digest taken while writing was of the promised header.
        record.sha256.clear();
    }
    verify(file, seconds, false, true);
    return record;
}

} // namespace Quillet::MediaProcessor
