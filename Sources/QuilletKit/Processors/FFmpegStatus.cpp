/*
 * Maps a negative FFmpeg status to a thrown QuilletError whose detail joins the caller's words
 * with the library's own text, and sets the log level for the whole process.
 */
#include "Processors/FFmpegStatus.h"

#include <cerrno>
#include <string>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace Quillet::FFmpeg {

void quietLogs() noexcept
{
    // A function-local static is initialised once even when threads race to it, so the level is
    // set a single time.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
}

std::string describe(int status)
{
    // av_strerror returns a negative value for a code it has no text for; the number is reported
    // then.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(status, text, sizeof text) < 0)
        return "FFmpeg status " + std::to_string(status);
    return text;
}

int check(int status, std::string_view what, QuilletError::Code code)
{
    if (status >= 0)
        return status;
    // A full disk is the disk's fault, whatever the call was doing.
    if (status == AVERROR(ENOSPC) || status == AVERROR(EDQUOT))
        code = QuilletError::Code::insufficientSpace;
    throw QuilletError(code, std::string(what) + ": " + describe(status));
}

} // namespace Quillet::FFmpeg
