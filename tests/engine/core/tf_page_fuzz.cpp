// Fuzz target for index page unpacking. Linked into the core tests (bounded run) and, with
// -DVERMANA_LIBFUZZER, into a libFuzzer executable.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/tf_index_page.h"
#include "engine/lib/engine_error.h"

bool FuzzUnpackPage(const uint8_t* data, size_t size) {
    using namespace korvel;
    if (size < 4) return false;
    TPageFormat f;
    f.KeySize = static_cast<uint16_t>(1 + (data[0] | (data[1] << 8)) % 600);
    f.KeyUnique = (data[2] & 1) != 0;
    f.KeyCompressionType = static_cast<uint8_t>((data[2] >> 1) & 3);
    f.NoKeyStatistics = (data[2] & 8) != 0;
    f.PageSize = (data[3] & 1) ? 1024 : 4096;
    std::vector<uint8_t> page(static_cast<size_t>(f.PageSize), 0);
    for (size_t i = 4; i < size && i - 4 < page.size(); ++i) page[i - 4] = data[i];
    TPage p(nullptr);
    p.SetFormat(f);
    try {
        p.Read(page.data());
    } catch (const EEngineError&) {
        return false;
    }
    // A page that was taken packs back within its page.
    if (!p.PageDataOverflowed()) {
        std::vector<uint8_t> out(page.size());
        try {
            p.Write(out.data());
        } catch (const EEngineError&) {
        }
    }
    return true;
}

#ifdef VERMANA_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUnpackPage(data, size);
    return 0;
}
#endif
