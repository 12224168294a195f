#pragma once
// The hook through which a full-text index serves TEXTSEARCH conditions of filters. Without an
// installed server, a TEXTSEARCH node is rated olNone and decided record by record through the
// expression evaluator; with one, the optimiser asks it whether the searched column is in the
// table's text index and for its estimate, and the filter takes the passing records from it.
#include <cstdint>
#include <string>

#include "engine/lib/support/bitmap.h"

namespace korvel {

class TDataCursor;

class ITextSearchIndex {
public:
    virtual ~ITextSearchIndex() = default;
    // True when the table's text index holds fieldNum's words.
    virtual bool ServesField(TDataCursor& cursor, uint16_t fieldNum) = 0;
    // Estimated records that hold every search word that is not a stop word (0 when none remains).
    virtual int32_t CountRecords(TDataCursor& cursor, uint16_t fieldNum, const std::string& fieldName,
                                 const std::string& searchText) = 0;
    // Sets exactly the bits of the records whose column holds every non-stop search word (none when
    // only stop words remain); the bitmap comes sized to the table's record slots.
    virtual void SearchBitmap(TDataCursor& cursor, uint16_t fieldNum, const std::string& fieldName,
                              const std::string& searchText, TDataBitmap& bitmap) = 0;
};

// Installs the process-wide server (nullptr: none). Not owned.
void InstallTextSearchIndex(ITextSearchIndex* server);
ITextSearchIndex* InstalledTextSearchIndex();

}  // namespace korvel
