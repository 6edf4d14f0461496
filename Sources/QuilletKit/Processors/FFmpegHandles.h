#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

// Owners for the FFmpeg objects the media code obtains; each is wrapped at the line that gets it.
namespace Quillet::FFmpeg {

struct InputCloser
{
    void operator()(AVFormatContext* context) const noexcept { avformat_close_input(&context); }
};
// Closes the file an output context opened for writing, then frees the context.
struct OutputCloser
{
    void operator()(AVFormatContext* context) const noexcept
    {
        if (context->pb && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct CodecCloser
{
    void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};
struct FrameFreer
{
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct PacketFreer
{
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
struct GraphFreer
{
    void operator()(AVFilterGraph* graph) const noexcept { avfilter_graph_free(&graph); }
};
struct FilterInOutFreer
{
    void operator()(AVFilterInOut* list) const noexcept { avfilter_inout_free(&list); }
};
struct ResamplerFreer
{
    void operator()(SwrContext* context) const noexcept { swr_free(&context); }
};

// An option dictionary passed to an FFmpeg call, which may consume entries from it.
class Options
{
public:
    Options() = default;
    ~Options() { av_dict_free(&m_dictionary); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    // Throws nothing; an entry that cannot be stored is missing, which the call then reports.
    void set(const char* key, const char* value) noexcept { av_dict_set(&m_dictionary, key, value, 0); }
    AVDictionary** address() noexcept { return &m_dictionary; }

private:
    AVDictionary* m_dictionary = nullptr;
};

using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Graph = std::unique_ptr<AVFilterGraph, GraphFreer>;
using FilterInOut = std::unique_ptr<AVFilterInOut, FilterInOutFreer>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFreer>;

} // namespace Quillet::FFmpeg
