// The folder's renderer file, as another host may have written it: read,
// and where it reads, written again and read back to the same.
#include <string>

#include "folder_renderer.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    RendererRecord renderer;
    if (parseRenderer(std::string(reinterpret_cast<const char*>(data), size), renderer)) return 0;
    const std::string text = rendererText(renderer);
    RendererRecord again;
    FUZZ_CHECK(!parseRenderer(text, again));
    FUZZ_CHECK(rendererText(again) == text);
    FUZZ_CHECK(!hostDifference(renderer, again));
    FUZZ_CHECK(rendererKind(renderer) == rendererKind(again));
    return 0;
}
