#include "Processors/VipsRuntime.h"

#include <algorithm>
#include <mutex>

#include <vips/vips8>

#include "Core/QuilletError.h"

namespace Quillet {

namespace {

// The program writes no log. vips, and the libraries it wraps (libjpeg, libpng, libtiff, libheif,
// lcms), report through GLib's log in vips' domain; damage they warn about is refused through the
// loaders' own checks, so the messages themselves go nowhere.
void dropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) { }

} // namespace

void startVips()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_handler("VIPS",
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION), dropMessage,
            nullptr);
        if (VIPS_INIT("quillet") != 0)
            throw QuilletError(QuilletError::Code::outputFailed, "libvips could not start");
        vips_block_untrusted_set(TRUE);
        vips_cache_set_max(0);
        // More workers than this only add per-thread heaps: a batch of large photos then peaks far
        // higher in memory with no gain in speed.
        vips_concurrency_set(std::min(4, vips_concurrency_get()));
    });
}

} // namespace Quillet
