#include "Processors/MediaExport.h"

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Platform/IdleCores.h"
#include "Processors/FFmpegHandles.h"
#include "Processors/FFmpegStatus.h"
#include "Processors/MediaProbe.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace Quillet::MediaProcessor {

namespace {

using Code = QuilletError::Code;
using Clock = std::chrono::steady_clock;

constexpr std::string_view exportingMessage = "Exporting\u2026";
constexpr int highestAudioRate = 48'000;
// Rates the AAC encoder takes; anything else is resampled to 48 kHz.
constexpr std::array<int, 12> aacRates
    = {8'000, 11'025, 12'000, 16'000, 22'050, 24'000, 32'000, 44'100, 48'000, 64'000, 88'200, 96'000};

// Numbers in filter descriptions, independent of the process's locale.
std::string number(double value)
{
    // Fixed notation avoids exponents, so 1.5 becomes "1.500000".
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

// Callers convert an int to std::int64_t first, because a plain int would be ambiguous between the
// two overloads.
std::string number(std::int64_t value)
{
    return std::to_string(value);
}

// The encoded size for a source of `width` x `height`: inside the preset's box in either
// orientation, never larger than the source, both sides even.
std::pair<int, int> fittedSize(int width, int height, const Preset& preset)
{
    // A longSide of 0 means no box. With a box of 1280 x 720, a 1920 x 800 source is bound by its
    // longer side: the scale is 2/3, the height 533.3, and rounding down to even gives 1280 x 532.
    double scale = 1;
    if (preset.longSide > 0) {
        const int longer = std::max(width, height);
        const int shorter = std::min(width, height);
        scale = std::min(
            {1.0, static_cast<double>(preset.longSide) / longer, static_cast<double>(preset.shortSide) / shorter});
    }
    // The yuv420p format used for encoding halves the colour planes in both directions, hence even
    // sides. The floor of 2 keeps a very thin picture from losing a side altogether.
    const auto even = [](double side) { return std::max(2, static_cast<int>(side) / 2 * 2); };
    return {even(width * scale), even(height * scale)};
}

// 44,100 stays as it is, while 96,000 is above the cap and 37,800 is not in the list, so both
// become 48,000.
int outputRate(int sourceRate)
{
    if (sourceRate > highestAudioRate || std::ranges::find(aacRates, sourceRate) == aacRates.end())
        return highestAudioRate;
    return sourceRate;
}

// One decoder and the graph input it feeds.
struct Track
{
    int stream = -1;
    FFmpeg::Codec decoder;
    AVFilterContext* source = nullptr; // owned by the graph
    std::int64_t originPTS = 0; // the container's start, in the stream's time base
    std::int64_t nextPTS = 0; // for frames without a timestamp, in the stream's time base
    bool isDone = false; // a frame at or past the segment's end was decoded
};

struct OpenSegment
{
    Segment segment;
    FFmpeg::Input format;
    std::optional<Track> video;
    std::vector<Track> audio;
    ExportThreads threads;
};

Track openTrack(const AVFormatContext& format, int stream, int threads)
{
    Track track;
    track.stream = stream;
    track.decoder = openDecoder(format, stream, threads);
    if (format.start_time != AV_NOPTS_VALUE)
        track.originPTS = av_rescale_q(format.start_time, AV_TIME_BASE_Q, format.streams[stream]->time_base);
    track.nextPTS = track.originPTS;
    return track;
}

OpenSegment openSegment(const Segment& segment, bool video, bool audio, const Preset& preset, double idle)
{
    OpenSegment open{segment, openInput(segment.file), std::nullopt, {}, {}};
    for (unsigned i = 0; i < open.format->nb_streams; ++i) {
        const AVStream& stream = *open.format->streams[i];
        if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue;
        const auto type = stream.codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && video) {
            if (open.video)
                throw QuilletError(Code::invalidMedia, "several video tracks");
            const auto [width, height] = fittedSize(stream.codecpar->width, stream.codecpar->height, preset);
            open.threads
                = exportThreads(idle, static_cast<std::int64_t>(stream.codecpar->width) * stream.codecpar->height,
                    static_cast<std::int64_t>(width) * height);
            open.video = openTrack(*open.format, static_cast<int>(i), open.threads.decoder);
        } else if (type == AVMEDIA_TYPE_AUDIO && audio) {
            open.audio.push_back(openTrack(*open.format, static_cast<int>(i), ExportThreads{}.decoder));
        }
    }
    if ((video && !open.video) || (audio && open.audio.empty()))
        throw QuilletError(Code::invalidMedia, "a track to export is missing");
    return open;
}

AVChannelLayout layoutOf(const AVCodecContext& decoder)
{
    AVChannelLayout layout{};
    // Some sources give only a channel count; two channels are then taken as stereo. The caller
    // must release the returned layout with av_channel_layout_uninit.
    if (decoder.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, decoder.ch_layout.nb_channels);
    else
        FFmpeg::check(av_channel_layout_copy(&layout, &decoder.ch_layout), "copying a channel layout");
    return layout;
}

// The returned filter belongs to the graph and must not be freed by the caller.
AVFilterContext*
createFilter(AVFilterGraph& graph, const char* filter, const std::string& name, const std::string& arguments)
{
    AVFilterContext* context = nullptr;
    FFmpeg::check(avfilter_graph_create_filter(&context, FFmpeg::require(avfilter_get_by_name(filter), filter),
                      name.c_str(), arguments.empty() ? nullptr : arguments.c_str(), nullptr, &graph),
        "creating a filter");
    return context;
}

// Prepends one labelled end to a list of graph ends.
void link(FFmpeg::FilterInOut& list, const std::string& label, AVFilterContext* filter)
{
    FFmpeg::FilterInOut end(FFmpeg::require(avfilter_inout_alloc(), "filter link allocation"));
    // The list frees its labels with FFmpeg's allocator, so each needs its own copy made by
    // av_strdup.
    end->name = FFmpeg::require(av_strdup(label.c_str()), "filter label");
    end->filter_ctx = filter;
    end->pad_idx = 0;
    // The old list moves behind the new end before list is assigned; the other way round, the
    // assignment would free it.
    end->next = list.release();
    list = std::move(end);
}

class Exporter
{
public:
    Exporter(const ExportJob& job,
        const ExportProgress& progress,
        const std::stop_token& stop,
        Clock::time_point deadline)
        : m_job(job), m_progress(progress), m_stop(stop), m_deadline(deadline)
    {
        const double idle = idleCores();
        for (const auto& segment : job.segments)
            m_segments.push_back(openSegment(segment, job.video, job.audio, job.preset, idle));
        buildGraph();
        openOutput();
    }

    void run()
    {
        for (auto& segment : m_segments) {
            seek(segment);
            decode(segment);
            // Every graph input of this segment ends here, so a join moves on to the next one.
            for (Track* track : tracks(segment))
                FFmpeg::check(av_buffersrc_add_frame_flags(track->source, nullptr, 0), "ending a filter input");
            // Encodes what the ended inputs released before the next segment adds more.
            drain();
            segment.format.reset();
        }
        drain();
        // A null frame makes an encoder hand over the packets it still holds back. This must
        // follow the last drain, as an encoder takes no frames afterwards.
        if (m_videoEncoder)
            encode(*m_videoEncoder, nullptr, m_videoStream);
        if (m_audioEncoder)
            encode(*m_audioEncoder, nullptr, m_audioStream);
        // The trailer completes the file's index, so it comes after the last packet of both
        // encoders.
        FFmpeg::check(av_write_trailer(m_output.get()), "finishing the export");
        // Released here because exportMedia verifies the file while this object still exists.
        m_output.reset();
    }

private:
    // The pointers lead into the segment and stay valid as long as its audio list is not changed.
    static std::vector<Track*> tracks(OpenSegment& segment)
    {
        std::vector<Track*> all;
        if (segment.video)
            all.push_back(&*segment.video);
        for (auto& track : segment.audio)
            all.push_back(&track);
        return all;
    }

    // Writes the graph as text and attaches named ends to it. Segment 0 with one audio track
    // becomes [a0_0], trimmed and converted to [ma0_0], passed on as [s0] and ending in [aout];
    // its picture runs from [v0] to [vout].
    void buildGraph()
    {
        m_graph.reset(FFmpeg::require(avfilter_graph_alloc(), "filter graph allocation"));
        // Zero lets FFmpeg choose the number of threads.
        m_graph->nb_threads = 0;
        FFmpeg::FilterInOut sources;
        FFmpeg::FilterInOut sinks;
        std::string description;

        // The first audio track sets the rate for the whole export, because joined segments must
        // share one format.
        const AVCodecContext* firstAudio
            = m_segments.front().audio.empty() ? nullptr : m_segments.front().audio.front().decoder.get();
        // One track with more than one channel makes the result stereo; it is mono only when all
        // tracks are.
        bool stereo = false;
        for (auto& segment : m_segments) {
            for (auto& track : segment.audio)
                stereo = stereo || track.decoder->ch_layout.nb_channels > 1;
        }
        const int rate = firstAudio ? outputRate(firstAudio->sample_rate) : 0;
        const std::string audioFormat = "aresample=" + number(std::int64_t{rate})
            + ",aformat=sample_fmts=fltp:sample_rates=" + number(std::int64_t{rate})
            + ":channel_layouts=" + (stereo ? "stereo" : "mono");

        std::string joined;
        for (std::size_t s = 0; s < m_segments.size(); ++s) {
            auto& segment = m_segments[s];
            // Times count from the container's start, which receive has already subtracted. A
            // range from 2 to 5 keeps that part, and the shift then moves second 2 to second 0,
            // where the join and the progress expect it.
            const std::string trim = "start=" + number(segment.segment.start) + ":end=" + number(segment.segment.end);
            const std::string shift = "PTS-" + number(segment.segment.start) + "/TB";
            const std::string tag = std::to_string(s);
            if (segment.video) {
                const AVCodecContext& decoder = *segment.video->decoder;
                const AVStream& stream = *segment.format->streams[segment.video->stream];
                // The trim stands before the scaling, so frames outside the range are not scaled.
                // Each video chain ends in [vout], which works because exportMedia admits a single
                // segment with video.
                const auto [width, height] = fittedSize(decoder.width, decoder.height, m_job.preset);
                // An unknown pixel shape is reported as 0 and treated as square.
                const AVRational aspect
                    = decoder.sample_aspect_ratio.num > 0 ? decoder.sample_aspect_ratio : AVRational{1, 1};
                // These values must describe the frames as the decoder delivers them, in the
                // stream's time base that receive keeps for video.
                segment.video->source = createFilter(*m_graph, "buffer", "video" + tag,
                    "video_size=" + std::to_string(decoder.width) + "x" + std::to_string(decoder.height) + ":pix_fmt="
                        + std::to_string(decoder.pix_fmt) + ":time_base=" + std::to_string(stream.time_base.num) + "/"
                        + std::to_string(stream.time_base.den) + ":pixel_aspect=" + std::to_string(aspect.num) + "/"
                        + std::to_string(aspect.den));
                link(sources, "v" + tag, segment.video->source);
                description += "[v" + tag + "]trim=" + trim + ",setpts=" + shift + ",scale=" + std::to_string(width)
                    + ":" + std::to_string(height) + ":flags=bicubic,format=yuv420p[vout];";
            }
            if (segment.audio.empty())
                continue;
            std::string mixed;
            for (std::size_t k = 0; k < segment.audio.size(); ++k) {
                auto& track = segment.audio[k];
                const AVCodecContext& decoder = *track.decoder;
                AVChannelLayout layout = layoutOf(decoder);
                char layoutName[128] = {};
                av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
                av_channel_layout_uninit(&layout);
                // "a0_1" is the second audio track of the first segment; an "m" in front marks the
                // same track after conversion.
                const std::string label = "a" + tag + "_" + std::to_string(k);
                // The time base is one sample, so receive converts audio timestamps to it before
                // feeding this input.
                track.source = createFilter(*m_graph, "abuffer", label,
                    "time_base=1/" + std::to_string(decoder.sample_rate)
                        + ":sample_rate=" + std::to_string(decoder.sample_rate) + ":sample_fmt="
                        + FFmpeg::require(av_get_sample_fmt_name(decoder.sample_fmt), "naming a sample format")
                        + ":channel_layout=" + layoutName);
                link(sources, label, track.source);
                description
                    += "[" + label + "]atrim=" + trim + ",asetpts=" + shift + "," + audioFormat + "[m" + label + "];";
                mixed += "[m" + label + "]";
            }
            // Several tracks play together, as a player would sound them: summed, not averaged.
            if (segment.audio.size() > 1)
                description += mixed + "amix=inputs=" + std::to_string(segment.audio.size())
                    + ":duration=longest:dropout_transition=0:normalize=0," + audioFormat + "[s" + tag + "];";
            else
                description += mixed + "anull[s" + tag + "];";
            // Whether mixed or passed through unchanged, each segment's sound ends in one label,
            // so the join needs no special case.
            joined += "[s" + tag + "]";
        }
        // Empty when only video is exported; the description then has no audio part.
        if (!joined.empty()) {
            if (m_segments.size() > 1)
                description += joined + "concat=n=" + std::to_string(m_segments.size()) + ":v=0:a=1[aout];";
            else
                description += joined + "anull[aout];";
        }
        if (m_job.video) {
            m_videoSink = createFilter(*m_graph, "buffersink", "videoSink", {});
            link(sinks, "vout", m_videoSink);
        }
        if (m_job.audio) {
            m_audioSink = createFilter(*m_graph, "abuffersink", "audioSink", {});
            link(sinks, "aout", m_audioSink);
        }
        // Each chain ends in a semicolon, and the last one has nothing to separate. The text is
        // not empty, as exportMedia demands video or audio.
        description.pop_back();
        // The parser names the ends from the outside: its outputs are the filters feeding the
        // description, its inputs those taking from it. That is why the sinks become inputs and
        // the sources outputs.
        AVFilterInOut* inputs = sinks.release();
        AVFilterInOut* outputs = sources.release();
        const int parsed = avfilter_graph_parse_ptr(m_graph.get(), description.c_str(), &inputs, &outputs, nullptr);
        // The parser may leave unlinked ends in both lists, so they are freed before a failed
        // check can throw.
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        FFmpeg::check(parsed, "building the filter graph");
        FFmpeg::check(avfilter_graph_config(m_graph.get(), nullptr), "configuring the filter graph");
    }

    void openOutput()
    {
        AVFormatContext* raw = nullptr;
        FFmpeg::check(avformat_alloc_output_context2(
                          &raw, nullptr, m_job.preset.hasVideo ? "mp4" : "ipod", m_job.destination.c_str()),
            "creating the output");
        m_output.reset(raw);
        const bool globalHeader = m_output->oformat->flags & AVFMT_GLOBALHEADER;

        if (m_videoSink) {
            const AVCodec* codec = FFmpeg::require(avcodec_find_encoder_by_name("libx264"), "finding H.264");
            m_videoEncoder.reset(FFmpeg::require(avcodec_alloc_context3(codec), "encoder allocation"));
            AVCodecContext& encoder = *m_videoEncoder;
            const auto& first = m_segments.front();
            encoder.width = av_buffersink_get_w(m_videoSink);
            encoder.height = av_buffersink_get_h(m_videoSink);
            encoder.sample_aspect_ratio = av_buffersink_get_sample_aspect_ratio(m_videoSink);
            encoder.pix_fmt = AV_PIX_FMT_YUV420P;
            encoder.time_base = av_buffersink_get_time_base(m_videoSink);
            encoder.framerate
                = av_guess_frame_rate(first.format.get(), first.format->streams[first.video->stream], nullptr);
            encoder.thread_count = first.threads.encoder;
            if (globalHeader)
                encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            FFmpeg::Options options;
            options.set("preset", "medium");
            options.set("rc-lookahead", lookAheadFrames);
            options.set("crf", std::to_string(m_job.preset.crf).c_str());
            FFmpeg::check(avcodec_open2(&encoder, codec, options.address()), "opening the H.264 encoder");
            m_videoStream = addStream(encoder);
            // The source's display matrix travels along, so players turn the picture as before.
            const AVStream& source = *first.format->streams[first.video->stream];
            std::size_t size = 0;
            if (const std::uint8_t* matrix = av_stream_get_side_data(&source, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
                std::uint8_t* copy = FFmpeg::require(
                    av_stream_new_side_data(m_output->streams[m_videoStream], AV_PKT_DATA_DISPLAYMATRIX, size),
                    "display matrix");
                std::memcpy(copy, matrix, size);
            }
        }
        if (m_audioSink) {
            const AVCodec* codec = FFmpeg::require(avcodec_find_encoder(AV_CODEC_ID_AAC), "finding AAC");
            m_audioEncoder.reset(FFmpeg::require(avcodec_alloc_context3(codec), "encoder allocation"));
            AVCodecContext& encoder = *m_audioEncoder;
            encoder.sample_fmt = AV_SAMPLE_FMT_FLTP;
            encoder.sample_rate = av_buffersink_get_sample_rate(m_audioSink);
            FFmpeg::check(av_buffersink_get_ch_layout(m_audioSink, &encoder.ch_layout), "audio layout");
            encoder.bit_rate = m_job.preset.audioBitRate;
            encoder.time_base = AVRational{1, encoder.sample_rate};
            if (globalHeader)
                encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            FFmpeg::check(avcodec_open2(&encoder, codec, nullptr), "opening the AAC encoder");
            av_buffersink_set_frame_size(m_audioSink, static_cast<unsigned>(encoder.frame_size));
            m_audioStream = addStream(encoder);
        }

        FFmpeg::check(avio_open(&m_output->pb, m_job.destination.c_str(), AVIO_FLAG_WRITE), "creating the export file",
            Code::outputFailed);
        FFmpeg::Options options;
        options.set("movflags", "+faststart");
        FFmpeg::check(avformat_write_header(m_output.get(), options.address()), "writing the export header");
    }

    int addStream(const AVCodecContext& encoder)
    {
        AVStream* stream = FFmpeg::require(avformat_new_stream(m_output.get(), nullptr), "adding a stream");
        FFmpeg::check(avcodec_parameters_from_context(stream->codecpar, &encoder), "stream parameters");
        stream->time_base = encoder.time_base;
        return stream->index;
    }

    void seek(OpenSegment& segment)
    {
        if (segment.segment.start <= 0)
            return;
        std::int64_t at = static_cast<std::int64_t>(segment.segment.start * AV_TIME_BASE);
        // Container timestamps need not begin at 0: second 10 of a file starting at 1.4 seconds is
        // sought at 11,400,000 microseconds.
        if (segment.format->start_time != AV_NOPTS_VALUE)
            at += segment.format->start_time;
        // To the key frame at or before the start; the trim filters drop what comes before it. A file
        // that cannot seek is read from its beginning, which gives the same result more slowly.
        avformat_seek_file(segment.format.get(), -1, INT64_MIN, at, at, 0);
    }

    // Reads packets until the file ends or all tracks have passed the segment's end, then empties
    // the decoders. Encoding happens along the way, so filtered frames do not pile up.
    void decode(OpenSegment& segment)
    {
        FFmpeg::Packet packet(FFmpeg::require(av_packet_alloc(), "packet allocation"));
        auto all = tracks(segment);
        while (true) {
            // Cancellation and the deadline are looked at once per packet, so a long file can be
            // stopped midway.
            throwIfStopRequested(m_stop);
            if (Clock::now() > m_deadline)
                throw QuilletError(Code::invalidMedia, "the export passed its deadline");
            const int read = av_read_frame(segment.format.get(), packet.get());
            if (read == AVERROR_EOF)
                break;
            FFmpeg::check(read, "reading media");
            const auto found = std::ranges::find_if(all, [&](Track* t) { return t->stream == packet->stream_index; });
            // Packets of tracks that are not exported are released and skipped.
            if (found == all.end()) {
                av_packet_unref(packet.get());
                continue;
            }
            const int sent = avcodec_send_packet((*found)->decoder.get(), packet.get());
            // The decoder holds its own reference to the data, so ours is dropped before the check
            // can throw.
            av_packet_unref(packet.get());
            FFmpeg::check(sent, "decoding media");
            // Takes out all ready frames, so the decoder has room for the next packet.
            receive(segment, **found);
            drain();
            // Tracks are interleaved and pass the end at different moments, so reading goes on
            // until the last one has. Frames beyond the end are dropped by the trim filters.
            if (std::ranges::all_of(all, [](const Track* t) { return t->isDone; }))
                break; // past the end of a trimmed range
        }
        for (Track* track : all) {
            // A null packet makes the decoder release the frames it held back for reordering. This
            // is needed after an early break too, as some may still lie inside the range.
            FFmpeg::check(avcodec_send_packet(track->decoder.get(), nullptr), "finishing decoding");
            receive(segment, *track);
        }
    }

    // Passes every frame the decoder has ready to the track's graph input.
    void receive(OpenSegment& segment, Track& track)
    {
        const AVStream& stream = *segment.format->streams[track.stream];
        while (true) {
            const int received = avcodec_receive_frame(track.decoder.get(), m_frame.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            FFmpeg::check(received, "decoding media");
            const bool isAudio = stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
            std::int64_t pts = m_frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE)
                pts = track.nextPTS;
            // Estimates where the next frame starts, before the origin is subtracted. 1,024
            // samples at 48,000 Hz advance a time base of 1/90,000 by 1,920; a video frame of
            // unknown length advances it by at least 1.
            track.nextPTS = pts
                + (isAudio ? av_rescale_q(m_frame->nb_samples, AVRational{1, m_frame->sample_rate}, stream.time_base)
                           : std::max<std::int64_t>(1, m_frame->pkt_duration));
            pts -= track.originPTS;
            // The end itself is outside the range: with an end of 5, a frame at exactly 5.0
            // seconds finishes the track.
            if (static_cast<double>(pts) * av_q2d(stream.time_base) >= segment.segment.end)
                track.isDone = true;
            if (isAudio) {
                m_frame->pts = av_rescale_q(pts, stream.time_base, AVRational{1, m_frame->sample_rate});
            } else {
                m_frame->pts = pts;
                // Clears the source's frame type, which x264 would otherwise take as an order to
                // encode the frame the same way.
                m_frame->pict_type = AV_PICTURE_TYPE_NONE;
            }
            const int added = av_buffersrc_add_frame_flags(track.source, m_frame.get(), 0);
            // On success the graph has taken the data over, on failure it is still here; releasing
            // it covers both before the check can throw.
            av_frame_unref(m_frame.get());
            FFmpeg::check(added, "filtering media");
        }
    }

    // Encodes whatever the graph has ready.
    void drain()
    {
        drainSink(m_videoSink, m_videoEncoder.get(), m_videoStream);
        drainSink(m_audioSink, m_audioEncoder.get(), m_audioStream);
    }

    // Takes frames until the sink needs more input or has ended. A job without this kind of track
    // has no sink, and the call does nothing.
    void drainSink(AVFilterContext* sink, AVCodecContext* encoder, int stream)
    {
        if (!sink)
            return;
        while (true) {
            const int got = av_buffersink_get_frame(sink, m_filtered.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            FFmpeg::check(got, "filtering media");
            const AVRational base = av_buffersink_get_time_base(sink);
            // Filtered time starts at 0 and runs on across joined segments, so it can be compared
            // with the expected length of the whole export. It must be read before the timestamp
            // is rescaled.
            reportProgress(static_cast<double>(m_filtered->pts) * av_q2d(base));
            m_filtered->pts = av_rescale_q(m_filtered->pts, base, encoder->time_base);
            encode(*encoder, m_filtered.get(), stream);
            av_frame_unref(m_filtered.get());
        }
    }

    // A null frame starts the flush. All ready packets are taken out each time, so the encoder has
    // room for the next frame.
    void encode(AVCodecContext& encoder, const AVFrame* frame, int stream)
    {
        FFmpeg::check(avcodec_send_frame(&encoder, frame), "encoding media");
        while (true) {
            const int received = avcodec_receive_packet(&encoder, m_packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            FFmpeg::check(received, "encoding media");
            m_packet->stream_index = stream;
            // x264 gives no durations; without them the last frame would count for nothing.
            if (m_packet->duration == 0 && encoder.codec_type == AVMEDIA_TYPE_VIDEO && encoder.framerate.num > 0)
                m_packet->duration = av_rescale_q(1, av_inv_q(encoder.framerate), encoder.time_base);
            // Writing the header may have changed the stream's time base from the one addStream
            // asked for.
            av_packet_rescale_ts(m_packet.get(), encoder.time_base, m_output->streams[stream]->time_base);
            // The muxer orders the packets of both streams and takes over the packet's data even
            // on failure, which leaves m_packet empty for reuse.
            FFmpeg::check(
                av_interleaved_write_frame(m_output.get(), m_packet.get()), "writing the export", Code::outputFailed);
        }
    }

    void reportProgress(double seconds)
    {
        if (!m_progress || m_job.expectedSeconds <= 0)
            return;
        const double fraction = std::clamp(seconds / m_job.expectedSeconds, 0.0, 1.0);
        // Reports steps of at least one percent: after 0.50, a value of 0.505 is held back and
        // 0.52 goes out. Starting at -1 lets the first report through even at 0. The last report
        // may fall short of 1.
        if (fraction < m_reported + 0.01)
            return;
        m_reported = fraction;
        m_progress(fraction, std::string(exportingMessage));
    }

    // The job, the callback and the stop token are references, so the caller's objects must
    // outlive the exporter.
    const ExportJob& m_job;
    const ExportProgress& m_progress;
    const std::stop_token& m_stop;
    Clock::time_point m_deadline;
    std::vector<OpenSegment> m_segments;
    FFmpeg::Graph m_graph;
    AVFilterContext* m_videoSink = nullptr; // owned by the graph
    AVFilterContext* m_audioSink = nullptr;
    FFmpeg::Output m_output;
    FFmpeg::Codec m_videoEncoder;
    FFmpeg::Codec m_audioEncoder;
    // Indexes into the output's streams, -1 until addStream has run.
    int m_videoStream = -1;
    int m_audioStream = -1;
    // The two frames and the packet are reused for the whole export, so each is emptied before it
    // is filled again.
    FFmpeg::Frame m_frame{FFmpeg::require(av_frame_alloc(), "frame allocation")};
    FFmpeg::Frame m_filtered{FFmpeg::require(av_frame_alloc(), "frame allocation")};
    FFmpeg::Packet m_packet{FFmpeg::require(av_packet_alloc(), "packet allocation")};
    double m_reported = -1;
};

} // namespace

ExportThreads exportThreads(double freeCores, std::int64_t source, std::int64_t encoded)
{
    constexpr std::int64_t smallPicture = 1'280 * 720;
    constexpr std::int64_t fullHD = 1'920 * 1'080;
    ExportThreads threads;
    const int idle = freeCores > 0 ? static_cast<int>(freeCores) : 0;
    // Memory, not idle cores, bounds these: a busy machine shares its cores among all the threads that
    // run, and fewer threads would only get less of them. Two threads decoding a 1080p source keep six
    // encoder threads waiting; a third feeds them.
    if (encoded <= smallPicture) {
        threads.encoder = source <= fullHD ? 6 : 5;
        if (source > smallPicture && source <= fullHD)
            threads.decoder = 3;
    }
    if (source <= smallPicture && idle >= 9)
        threads.decoder = 3;
    return threads;
}

void exportMedia(const ExportJob& job,
    const ExportProgress& progress,
    const std::stop_token& stop,
    std::chrono::steady_clock::duration deadline)
{
    // Joining works for sound only, so an export with video needs exactly one segment.
    if (job.segments.empty() || (!job.video && !job.audio) || (job.video && job.segments.size() != 1))
        throw QuilletError(Code::invalidMedia, "nothing to export");
    // The deadline is fixed before the inputs are opened, so setup time counts against it.
    Exporter exporter(job, progress, stop, Clock::now() + deadline);
    exporter.run();
    // A stop requested after the last packet was read still cancels the export instead of
    // reporting success.
    throwIfStopRequested(stop);
    verify(job.destination, job.expectedSeconds, job.video, job.audio);
}

} // namespace Quillet::MediaProcessor
