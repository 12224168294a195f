#pragma once
// The hook through which a full-text index serves TEXTSEARCH conditions of filters; by default the
// table's own text index serves them. Without an installed server, or for a column outside the
// table's text index, a TEXTSEARCH node is rated olNone and decided record by record through the
// expression evaluator; otherwise the optimiser asks the server for its estimate and the filter
// takes the passing records from it (or their complement among the live records).
#include <cstdint>
#include <string>

#include "engine/lib/support/bitmap.h"

namespace korvel {

class TDataCursor;
class TExpToken;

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

// What a comparison of TEXTSEARCH (with a constant search text, over a column) against a boolean
// constant passes: the records the search matches (= TRUE, <> FALSE and the bare TEXTSEARCH, which
// the verifier turns into = TRUE), the live records it does not match (= FALSE, <> TRUE), or
// something else (a NULL constant, another shape) that is decided record by record.
enum class TTextSearchShape : uint8_t { Other, Matches, Complement };
TTextSearchShape TextSearchComparisonShape(const TExpToken* node);

// The table's own full-text index; installed unless a caller installs another server.
ITextSearchIndex* FullTextSearchIndex();

// Installs the process-wide server (nullptr: none). Not owned.
void InstallTextSearchIndex(ITextSearchIndex* server);
ITextSearchIndex* InstalledTextSearchIndex();

}  // namespace korvel
