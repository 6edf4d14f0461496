#include "Processors/VipsRuntime.h"

#include <algorithm>
#include <mutex>

#include <vips/vips8>

#include "Core/QuilletError.h"

namespace Quillet {

void startVips()
{
    static std::once_flag once;
    std::call_once(once, [] {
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
