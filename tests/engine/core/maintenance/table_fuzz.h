#pragma once
// Fuzz body for verification and repair: a good sample table's files are damaged by the input's
// patches, then verified, repaired and verified again. Linked into the core tests (bounded run) and,
// with -DVERMANA_LIBFUZZER, into a libFuzzer executable.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

class TDataSession;

struct TFuzzTableFiles {
    std::vector<uint8_t> Data, Index, Blob;
};

// Creates the sample table "fuzz" in the in-memory database and answers its files' bytes. The
// in-memory database's files are deleted before and after (the fuzz body owns that database).
TFuzzTableFiles MakeFuzzTable(TDataSession& session);

// Writes the sample's files into the in-memory database with the input's damage and runs
// verification and repair on them. Engine errors are expected; a crash, a hang or a read past the
// data is the finding. Answers whether the first verification found the table valid.
bool FuzzDamagedTable(TDataSession& session, const TFuzzTableFiles& files, const uint8_t* data, size_t size);

}  // namespace korvel
