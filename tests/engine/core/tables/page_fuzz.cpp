// Fuzz target for index page unpacking. Linked into the core tests (bounded run) and, with
// -DVERMANA_LIBFUZZER, into a libFuzzer executable.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_page.h"
#include "engine/lib/support/engine_error.h"

// Answers whether the page was taken. A taken page that packs again must read back with the same
// entries; otherwise std::logic_error is thrown (a crash for the fuzzer, a failure for the test).
bool FuzzUnpackPage(const uint8_t* data, size_t size) {
    using namespace korvel;
    if (size < 4) return false;
    static constexpr int32_t kPageSizes[4] = {1024, 4096, 8192, 16384};
    TPageFormat f;
    f.KeySize = static_cast<uint16_t>(1 + (data[0] | (data[1] << 8)) % kMaxKeyBufferSize);
    f.KeyUnique = (data[2] & 1) != 0;
    f.KeyCompressionType = static_cast<uint8_t>((data[2] >> 1) & 3);
    f.NoKeyStatistics = (data[2] & 8) != 0;
    f.PageSize = kPageSizes[data[3] & 3];
    std::vector<uint8_t> page(static_cast<size_t>(f.PageSize), 0);
    for (size_t i = 4; i < size && i - 4 < page.size(); ++i) page[i - 4] = data[i];
    TPage p(nullptr);
    p.SetFormat(f);
    try {
        p.Read(page.data());
    } catch (const EEngineError&) {
        return false;
    }
    if (p.PageDataOverflowed()) return true;
    std::vector<uint8_t> out(page.size());
    try {
        p.Write(out.data());
    } catch (const EEngineError&) {
        return true;  // refused to pack: never written
    }
    TPage back(nullptr);
    back.SetFormat(f);
    back.Read(out.data());  // what was written must read back
    if (back.PageType() != p.PageType() || back.NumberOfKeys() != p.NumberOfKeys())
        throw std::logic_error("page header changed on the round trip");
    if (p.PageType() == ptRaw) {
        if (std::memcmp(back.Body(), p.Body(), static_cast<size_t>(f.BodySize())) != 0)
            throw std::logic_error("raw page changed on the round trip");
        return true;
    }
    // Keys and record or child numbers (and lower-key counts where stored); the count bytes may be
    // tightened by the packing.
    const size_t kept = f.KeySize + (!p.IsLeaf() && !f.NoKeyStatistics ? 8u : 4u);
    for (int32_t i = 0; i < p.NumberOfKeys(); ++i)
        if (std::memcmp(back.Body() + static_cast<size_t>(i) * f.EntrySize(), p.Body() + static_cast<size_t>(i) * f.EntrySize(),
                        kept) != 0)
            throw std::logic_error("entry changed on the round trip");
    return true;
}

#ifdef VERMANA_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUnpackPage(data, size);
    return 0;
}
#endif
