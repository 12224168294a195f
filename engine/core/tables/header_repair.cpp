/*
 * Verifies and mends the headers of a table's data, index and BLOB files, and works out record,
 * block and page sizes from the file contents when the stored values do not fit them. The Check
 * functions return an error code at the first broken rule, while the Repair functions go on
 * through the whole header, log what they find and, unless verifyOnly is set, mend it in memory.
 * The Derive functions look at a file through a read callback and weigh the header's counts
 * against the file size and the structures found. Nothing here writes to a file: results such as
 * CutFileTo, FieldsMoved and RemoveIndex hand that work on. The index functions compute key sizes
 * from the field definitions, so those have to be in their final state first.
 */
#include "engine/core/tables/header_repair.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "engine/core/engine/errors.h"
#include "engine/core/tables/bytes.h"
#include "engine/core/engine/field_sizes.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

constexpr size_t kMaxNameLength = kNameWidth;

// Types whose Length may be other than 0; for the rest both the check and the repair demand
// exactly 0.
bool IsVariableLengthType(uint8_t dataType) { return dataType == 1 || dataType == 9 || dataType == 15; }
// An inclusive limit, meaningful only for types that IsVariableLengthType accepts.
uint16_t MaxLengthOf(const TFieldDefinition& f) { return f.SubType == fldstWIDESTRING ? 256 : 512; }
// Adding 7 and clearing the low three bits gives the next multiple of 8: 17 becomes 24, and 24
// stays 24.
int64_t RoundUp8(int64_t v) { return (v + 7) & ~int64_t{7}; }

// An empty name answers false, so callers test for emptiness as well. The repairs put "_" in front
// of a bad name and so rely on IsAlphaChar accepting it.
bool BadFirstChar(const std::string& name) { return !name.empty() && !IsAlphaChar(name[0]); }

bool IsDuplicateName(const std::vector<TFieldDefinition>& fields, size_t i) {
    for (size_t j = 0; j < fields.size(); ++j)
        if (j != i && CompareTextNoCase(TrimBlanks(fields[j].FieldName), fields[i].FieldName) == 0) return true;
    return false;
}

// The repair has no use for this test: it gives every field its position + 1 as number, which
// removes duplicates as well.
bool IsDuplicateNumber(const std::vector<TFieldDefinition>& fields, size_t i) {
    for (size_t j = 0; j < fields.size(); ++j)
        if (j != i && fields[j].FieldNum == fields[i].FieldNum) return true;
    return false;
}

std::string Fixed(const std::string& line, bool verifyOnly) { return verifyOnly ? line : line + ", error fixed"; }

// The log may be an empty callable; findings then go unreported but still make the result invalid.
void Emit(const TRepairLog& log, const std::string& line) {
    if (log) log(line);
}

// Number of data slots in a file of fileSize bytes with a header of headerSize bytes.
int64_t SlotsIn(int64_t fileSize, int64_t headerSize, int64_t recordLength) {
    // A file that ends within its header has no slots, not a negative count, and a record length
    // of 0 never reaches the division. A partial record at the end is not counted: 950 bytes of
    // slot area at length 300 give 3.
    if (fileSize <= headerSize || recordLength <= 0) return 0;
    return (fileSize - headerSize) / recordLength;
}

}  // namespace

// DataSize and DataDecimals are derived values, so this has to run again whenever the type,
// subtype or length changes. The size is capped at 65535 before it is narrowed, because a damaged
// length could otherwise wrap round to a small, plausible size.
void RecomputeFieldSizes(TFieldDefinition& def) {
    def.DataSize = static_cast<uint16_t>(std::min<uint32_t>(FieldDataSize(def.DataType, def.SubType, def.Length), 0xFFFF));
    def.DataDecimals = def.Decimals;
}

// ---- Data file ------------------------------------------------------------------------------------------

uint16_t CheckDataHeader(const TDataHeader& header, std::vector<TFieldDefinition>& fields, int64_t fileSize,
                         const TLocaleInstalled& localeInstalled) {
    // An empty callback counts as "not installed", so a non-zero LocaleID fails without one. The
    // test comes first, so a missing locale gets its own error code even when the header is
    // damaged too.
    if (header.LocaleID != 0 && !(localeInstalled && localeInstalled(header.LocaleID))) return KORVEL_CANNOTLOADLDDRV;
    if (fields.size() != header.FieldCount) return KORVEL_HEADERCORRUPT;
    // The offset the next field must have. A field takes DataSize + 1 bytes, so after a prefix of
    // P bytes, fields of sizes 4 and 2 must lie at P and P + 5, and the total before rounding is P
    // + 8.
    int64_t running = kRecordPrefixSize;
    const int64_t headerSize = kTableHeaderSize + static_cast<int64_t>(kFieldDefinitionSize) * header.FieldCount;
    for (size_t i = 0; i < fields.size(); ++i) {
        TFieldDefinition& f = fields[i];
        // Even the check alters the definitions here: the stored sizes are replaced, since the
        // offset rule below is only as good as DataSize.
        RecomputeFieldSizes(f);
        if (f.FieldName.empty() || BadFirstChar(f.FieldName) || f.FieldName.size() > kMaxNameLength)
            return KORVEL_HEADERCORRUPT;
        if (IsDuplicateNumber(fields, i) || IsDuplicateName(fields, i)) return KORVEL_HEADERCORRUPT;
        if (f.DataType == 0) return KORVEL_HEADERCORRUPT;
        // A length of 0 is accepted here and by the repair alike: such tables open and verify clean.
        if (IsVariableLengthType(f.DataType) ? f.Length > MaxLengthOf(f) : f.Length != 0) return KORVEL_HEADERCORRUPT;
        if (!IsValidFieldValueText(f.Default, f.DataType) || !IsValidFieldValueText(f.Minimum, f.DataType) ||
            !IsValidFieldValueText(f.Maximum, f.DataType))
            return KORVEL_HEADERCORRUPT;
        if (f.Decimals != 0 && f.DataType != fldBCD) return KORVEL_HEADERCORRUPT;
        if (f.Offset != running) return KORVEL_HEADERCORRUPT;
        running += static_cast<int64_t>(f.DataSize) + 1;
        if (f.FieldNum != i + 1) return KORVEL_HEADERCORRUPT;
    }
    // A running total of 45 demands a record length of 48. Once this holds, rl below equals the
    // rounded sum and can serve as a divisor.
    if (header.RecordLength != RoundUp8(running)) return KORVEL_HEADERCORRUPT;
    const int64_t rl = header.RecordLength;
    if (fileSize < headerSize) return KORVEL_HEADERCORRUPT;
    if (fileSize > headerSize && (fileSize - headerSize) % rl != 0) return KORVEL_HEADERCORRUPT;
    const int64_t slots = SlotsIn(fileSize, headerSize, rl);
    // NextEndingRecord is one past the last slot: 10 slots demand 11, and a file that ends with
    // its header demands 1.
    if (header.NextEndingRecord != slots + 1) return KORVEL_HEADERCORRUPT;
    // 0 is the value the repair writes for "no free record", so the valid range runs from 0 up to
    // and including the last slot.
    if (header.NextFreeRecord < 0 || header.NextFreeRecord > slots) return KORVEL_HEADERCORRUPT;
    // More live records than slots: the count is damaged (verification reports it, repair recounts).
    if (header.RecordCount < 0 || header.RecordCount > slots) return KORVEL_HEADERCORRUPT;
    return 0;
}

namespace {

// The name checks of one field, run again after every mend so that a mended name is one that the
// next open accepts. Answers whether the name was valid.
bool RepairFieldName(std::vector<TFieldDefinition>& fields, size_t i, bool verifyOnly, const TRepairLog& log) {
    TFieldDefinition& f = fields[i];
    const std::string number = std::to_string(i + 1);
    bool valid = true;
    // One mend can lead to another finding. A blank name of field 3 becomes Repaired_Fld3; if
    // another field already has that name, the duplicate test further down makes it
    // _3Repaired_Fld3 in the same round. The limit of four ends the loop even if mends keep
    // colliding.
    for (int round = 0; round < 4; ++round) {
        bool found = false;
        if (f.FieldName.empty()) {
            const std::string line = "Invalid field name (blank) for field # " + number + " in table header";
            Emit(log, Fixed(line, verifyOnly));
            if (!verifyOnly) f.FieldName = "Repaired_Fld" + number;
            found = true;
        } else if (BadFirstChar(f.FieldName)) {
            Emit(log, Fixed("Invalid field name (first character) for field " + f.FieldName + " in table header",
                            verifyOnly));
            // At full length the added "_" pushes out the last character, which can make the name
            // equal to another one. The duplicate test below comes later for that reason and sees
            // the shortened name.
            if (!verifyOnly) f.FieldName = ("_" + f.FieldName).substr(0, kMaxNameLength);
            found = true;
        }
        if (f.FieldName.size() > kMaxNameLength) {
            Emit(log, Fixed("Invalid field name (too long) for field " + f.FieldName + " in table header", verifyOnly));
            if (!verifyOnly) f.FieldName.resize(kMaxNameLength);
            found = true;
        }
        // With NAME in fields 2 and 5, field 2 is visited first and becomes _2NAME; field 5 then
        // has no rival left and keeps its name.
        if (IsDuplicateName(fields, i)) {
            Emit(log, Fixed("Invalid field name (duplicate) for field " + f.FieldName + " in table header", verifyOnly));
            // "_", the field number and the name: a name whose first character the open accepts.
            if (!verifyOnly) f.FieldName = ("_" + number + f.FieldName).substr(0, kMaxNameLength);
            found = true;
        }
        if (!found) break;
        valid = false;
        // Nothing was changed, so another round would only log the same findings again.
        if (verifyOnly) break;
    }
    return valid;
}

}  // namespace

// Mends the definitions in stored order first and the header values after them, because the record
// length follows from the field sizes and the slot count follows from the record length. Valid
// tells whether anything was found, not whether anything is left, so a complete repair still
// returns false. RecordCount is not touched here. The other result members tell the caller what
// has to be done to the file itself.
TDataRepairResult RepairDataHeader(TDataHeader& header, std::vector<TFieldDefinition>& fields, int64_t fileSize,
                                   bool verifyOnly, const TRepairLog& log) {
    TDataRepairResult r;
    // Kept because the header value may be overwritten below, while RecordLengthChanged has to
    // compare with the length the existing records were written in.
    const uint16_t oldRecordLength = header.RecordLength;
    int64_t running = kRecordPrefixSize;
    // Based on the definitions handed in, so header.FieldCount has no part in the slot arithmetic
    // below.
    const int64_t headerSize = kTableHeaderSize + static_cast<int64_t>(kFieldDefinitionSize) * fields.size();
    auto finding = [&](const std::string& line) {
        Emit(log, Fixed(line, verifyOnly));
        r.Valid = false;
    };
    for (size_t i = 0; i < fields.size(); ++i) {
        TFieldDefinition& f = fields[i];
        RecomputeFieldSizes(f);
        if (!RepairFieldName(fields, i, verifyOnly, log)) r.Valid = false;
        // A reference taken after the name repair, so the later log lines show the mended name.
        const std::string& name = f.FieldName;
        // No other type can be inferred here, so the type stays 0 after a repair and
        // CheckDataHeader goes on refusing the header.
        if (f.DataType == 0) {
            Emit(log, "Invalid field data type (Unknown) for field " + name +
                          (verifyOnly ? " in table header" : " in table header, error cannot be fixed"));
            r.Valid = false;
        }
        if (IsVariableLengthType(f.DataType)) {
            const uint16_t maxLength = MaxLengthOf(f);
            if (f.Length > maxLength) {
                Emit(log, "Invalid field length for field " + name + " in table header (" + std::to_string(f.Length) +
                              (verifyOnly ? ")" : "), error fixed"));
                r.Valid = false;
                // A length of 600 under a limit of 512 becomes 512, and DataSize must follow at
                // once because the offsets of all later fields build on it. Verification keeps the
                // oversized length, so later offsets are judged against the definition as stored.
                if (!verifyOnly) {
                    f.Length = maxLength;
                    RecomputeFieldSizes(f);
                }
            }
        } else if (f.Length != 0) {
            finding("Invalid field length for field " + name + " in table header");
            if (!verifyOnly) {
                f.Length = 0;
                RecomputeFieldSizes(f);
            }
        }
        if (!IsValidFieldValueText(f.Default, f.DataType)) {
            finding("Invalid default value for field " + name + " in table header");
            if (!verifyOnly) f.Default.clear();
        }
        if (!IsValidFieldValueText(f.Minimum, f.DataType)) {
            finding("Invalid minimum value for field " + name + " in table header");
            if (!verifyOnly) f.Minimum.clear();
        }
        if (!IsValidFieldValueText(f.Maximum, f.DataType)) {
            finding("Invalid maximum value for field " + name + " in table header");
            if (!verifyOnly) f.Maximum.clear();
        }
        if (f.Decimals != 0 && f.DataType != fldBCD) {
            finding("Invalid field decimals for field " + name + " in table header");
            // DataSize needs no recomputation, since it depends on type, subtype and length only;
            // DataDecimals simply mirrors Decimals.
            if (!verifyOnly) {
                f.Decimals = 0;
                f.DataDecimals = 0;
            }
        }
        // The expected offset comes from the sizes of the preceding fields, not from their stored
        // offsets, so a single damaged offset is reported once and does not spread to the fields
        // after it.
        if (f.Offset != running) {
            finding("Invalid field offset for field " + name + " in table header");
            if (!verifyOnly) {
                f.Offset = static_cast<uint16_t>(std::min<int64_t>(running, 0xFFFF));
                r.FieldsMoved = true;
            }
        }
        // Has to come after the length mends above, as it takes the final DataSize.
        running += static_cast<int64_t>(f.DataSize) + 1;
        if (f.FieldNum != i + 1) {
            finding("Invalid field number for field " + name + " in table header");
            if (!verifyOnly) f.FieldNum = static_cast<uint16_t>(i + 1);
        }
    }
    const int64_t expectedLength = RoundUp8(running);
    if (header.RecordLength != expectedLength) {
        finding("Invalid physical record length in table header");
        // 0xFFF8 is the largest multiple of 8 that fits 16 bits, so even a capped length keeps the
        // alignment.
        if (!verifyOnly) header.RecordLength = static_cast<uint16_t>(std::min<int64_t>(expectedLength, 0xFFF8));
    }
    // Divisions use the length the slots will have; in verification a stored 0 falls back to the
    // length the definitions give, which is never 0.
    const int64_t rl = header.RecordLength != 0 ? header.RecordLength : expectedLength;
    // The size the file will have after a cut. Verification leaves it at fileSize, where the
    // partial record drops out in SlotsIn anyway.
    int64_t size = fileSize;
    if (size > headerSize && (size - headerSize) % rl != 0) {
        finding("Physical records not aligned on even record size boundaries");
        if (!verifyOnly) {
            // With a header of 1000 bytes, a record length of 48 and a file of 1100 bytes, 4 bytes
            // are left over: the file is to be cut to 1096, which holds 2 slots, and
            // NextEndingRecord must be 3.
            size -= (size - headerSize) % rl;
            r.CutFileTo = size;
        }
    }
    const int64_t slots = SlotsIn(size, headerSize, rl);
    if (header.NextEndingRecord != slots + 1) {
        finding("Physical record count not correct");
        if (!verifyOnly) header.NextEndingRecord = static_cast<int32_t>(std::min<int64_t>(slots + 1, INT32_MAX));
    }
    if (header.NextFreeRecord < 0 || header.NextFreeRecord > slots) {
        finding("Invalid next free record pointer");
        if (!verifyOnly) header.NextFreeRecord = 0;
    }
    const auto blobFields =
        static_cast<uint16_t>(std::count_if(fields.begin(), fields.end(), [](const auto& f) { return f.DataType == fldBLOB; }));
    // CheckDataHeader does not compare this count, so a header it accepts can still be reported
    // here.
    if (header.BlobFieldCount != blobFields) {
        finding("Invalid BLOB field count in table header");
        if (!verifyOnly) header.BlobFieldCount = blobFields;
    }
    if (!verifyOnly) {
        header.Common.VersionNum = kTableFormatVersion;
        // Reset even when the pointer was in range, since after a cut or a new record length the
        // old number need not mean the same slot any more.
        header.NextFreeRecord = 0;
        header.IsDirty = true;
        // A file without record bytes has nothing to convert, so both flags stay false for it even
        // if the header values changed.
        r.RecordLengthChanged = header.RecordLength != oldRecordLength && fileSize > headerSize;
        r.FieldsMoved = r.FieldsMoved && fileSize > headerSize;
    }
    return r;
}

// ---- Geometry taken from the files ----------------------------------------------------------------------

TDataGeometry DeriveDataGeometry(const TDataHeader& header, int64_t fileSize, const TByteReader& read) {
    // The answer of last resort. Candidates are tried in this order: the stored field count with a
    // computed length, other counts that both the slot count and the stored length confirm, the
    // stored pair as it is, and finally other counts that only one of the two confirms.
    const TDataGeometry stored{header.FieldCount, header.RecordLength};
    if (fileSize < kTableHeaderSize) return stored;
    // Limits the scan to definitions that lie wholly inside the file, so the reads below never
    // pass its end.
    const int64_t maxCount =
        std::min<int64_t>(kMaxFieldCount, (fileSize - kTableHeaderSize) / kFieldDefinitionSize);
    // lengths[k]: the record length of the first k definitions, as long as they follow each other.
    std::vector<int64_t> lengths(1, 0);
    int64_t running = kRecordPrefixSize;
    std::vector<uint8_t> bytes(kFieldDefinitionSize);
    for (int64_t k = 1; k <= maxCount; ++k) {
        read(kTableHeaderSize + (k - 1) * kFieldDefinitionSize, bytes.data(), kFieldDefinitionSize);
        TFieldDefinition f = UnpackFieldDefinition(bytes.data(), true);
        RecomputeFieldSizes(f);
        // The run ends at the first definition that does not continue it. Offsets build on all
        // earlier fields, so nothing after a break can be verified, however sound it looks.
        if (f.FieldNum != k || f.DataType == 0 || f.DataType > fldLARGEINT || f.FieldName.empty() || f.Offset != running)
            break;
        running += static_cast<int64_t>(f.DataSize) + 1;
        // Longer records do not fit the 16-bit field. Stopping here also means that the casts in
        // answer lose nothing.
        if (RoundUp8(running) > 0xFFF8) break;
        lengths.push_back(RoundUp8(running));
    }
    // Entry 0 stands for no definitions at all and is not counted; the searches below stop at 1
    // and never try it.
    const auto sound = static_cast<int64_t>(lengths.size()) - 1;
    // Whether k definitions of record length rl fit the file: the slot area divides into whole
    // slots, and the header's slot count or its record length agrees (both, when strict).
    auto fits = [&](int64_t k, int64_t rl, bool strict) {
        // The stored length is passed in here too, and a damaged one must not reach the modulo
        // below.
        if (rl < kRecordPrefixSize) return false;
        const int64_t area = fileSize - (kTableHeaderSize + k * kFieldDefinitionSize);
        if (area < 0 || area % rl != 0) return false;
        // A slot area of 480 bytes at length 48 holds 10 slots, so NextEndingRecord must be 11 to
        // agree.
        const bool ending = area / rl + 1 == header.NextEndingRecord;
        const bool length = rl == header.RecordLength;
        return strict ? ending && length : ending || length;
    };
    auto answer = [&](int64_t k) { return TDataGeometry{static_cast<uint16_t>(k), static_cast<uint16_t>(lengths[static_cast<size_t>(k)])}; };
    const int64_t count = header.FieldCount;
    // The stored count is itself a piece of evidence, so one more agreeing value is enough for it.
    // Any other count contradicts the header and first has to satisfy both.
    if (count >= 1 && count <= sound && fits(count, lengths[static_cast<size_t>(count)], false)) return answer(count);
    // The longest run is tried first, so a shorter prefix of the definitions wins only when no
    // longer one is confirmed.
    for (int64_t k = sound; k >= 1; --k)
        if (fits(k, lengths[static_cast<size_t>(k)], true)) return answer(k);
    // The stored count with damaged definitions: the header repair mends those.
    if (count >= 1 && count <= maxCount && fits(count, header.RecordLength, false)) return stored;
    for (int64_t k = sound; k >= 1; --k)
        if (fits(k, lengths[static_cast<size_t>(k)], false)) return answer(k);
    return stored;
}

namespace {

// Limits how many unit headers are examined per candidate size, so the cost of scoring does not
// grow with the file.
constexpr int32_t kGeometrySample = 256;
constexpr int32_t kFallbackPageSize = 4096;

// Callers apply this before they divide by a stored size, so the order of their conditions
// matters.
bool ValidBlockSize(int64_t size) { return size >= kMinBlobBlockSize && size <= kMaxBlobBlockSize && size % 8 == 0; }
bool ValidPageSize(int64_t size) { return size >= kMinIndexPageSize && size <= kMaxIndexPageSize && size % 8 == 0; }

// How well the first blocks of a BLOB file read as blocks of the given size: sound block headers
// that hold data and chain links whose next block points back count for the size, unsound headers
// and broken links against it. Zero bytes read as a sound empty header under any size: they tell nothing.
int64_t BlockScore(int64_t size, int64_t area, const TByteReader& read) {
    const int64_t count = area / size;
    const int64_t sample = std::min<int64_t>(count, kGeometrySample);
    // Block numbers start at 1, so element 0 stays unused and headers[n] is block n.
    std::vector<TBlockHeader> headers(static_cast<size_t>(sample) + 1);
    uint8_t bytes[kBlockHeaderSize];
    for (int64_t n = 1; n <= sample; ++n) {
        read(kTableHeaderSize + (n - 1) * size, bytes, kBlockHeaderSize);
        headers[static_cast<size_t>(n)] = UnpackBlockHeader(bytes);
    }
    int64_t score = 0;
    for (int64_t n = 1; n <= sample; ++n) {
        const TBlockHeader& h = headers[static_cast<size_t>(n)];
        // A sound block earns at most 2 points, so one unsound header cancels two perfect blocks.
        // Eight sound blocks with data but no links and two unsound ones come to 8 - 8 = 0. The
        // links of an unsound header are not followed.
        if (!IsSoundBlockHeader(h, static_cast<int32_t>(size)) || h.NextNumber > count || h.PrevNumber > count) {
            score -= 4;
            continue;
        }
        if (h.Length > 0) ++score;
        if (h.NextNumber == 0) continue;
        TBlockHeader next;
        // Links inside the sample use the headers already read; others cost one more read, which
        // stays within the whole blocks because NextNumber is at most count here.
        if (h.NextNumber <= sample) {
            next = headers[static_cast<size_t>(h.NextNumber)];
        } else {
            read(kTableHeaderSize + (h.NextNumber - 1) * size, bytes, kBlockHeaderSize);
            next = UnpackBlockHeader(bytes);
        }
        score += next.PrevNumber == n ? 1 : -1;
    }
    return score;
}

// The same for the pages of an index file: page types, key counts and sibling links in range.
int64_t PageScore(int64_t size, int64_t area, const TByteReader& read) {
    const int64_t count = area / size;
    const int64_t sample = std::min<int64_t>(count, kGeometrySample);
    int64_t score = 0;
    uint8_t bytes[kPageHeaderSize];
    for (int64_t n = 1; n <= sample; ++n) {
        read(kIndexFileHeaderSize + (n - 1) * size, bytes, kPageHeaderSize);
        const TPageHeader h = UnpackPageHeader(bytes);
        // All limits depend on the candidate size or on the page count it gives, so a wrong size
        // tends to fail several at once: it reads headers from the middle of pages and has other
        // ranges for the sibling numbers.
        const bool sound = h.PageType <= ptRootLeaf && h.NumberOfKeys <= (size - kPageHeaderSize) / 4 &&
                           h.LeftNumber >= 0 && h.LeftNumber <= count && h.RightNumber >= 0 && h.RightNumber <= count &&
                           h.CompressedSize <= size;
        // Scores are not divided by the number of pages, so a smaller size can reach a higher
        // total, but only if the extra positions it samples also read as page headers.
        score += sound ? 1 : -4;
    }
    return score;
}

// Reads the first bytes of a file once, for the many sizes a search scores; reads past them go to
// the file.
class TPrefixReader {
public:
    TPrefixReader(int64_t area, int64_t headerSize, const TByteReader& read) : FRead(read) {
        // The buffer starts at offset 0, header included, so positions passed to operator() are
        // plain file offsets. It is never longer than the file.
        FBytes.resize(static_cast<size_t>(std::min<int64_t>(headerSize + area, kPrefixBytes)));
        read(0, FBytes.data(), static_cast<int32_t>(FBytes.size()));
    }
    void operator()(int64_t at, uint8_t* out, int32_t n) const {
        // A request is served wholly from one source: one that runs past the end of the buffer
        // goes to the file altogether.
        if (at >= 0 && at + n <= static_cast<int64_t>(FBytes.size()))
            std::memcpy(out, FBytes.data() + at, static_cast<size_t>(n));
        else
            FRead(at, out, n);
    }

private:
    // Every sampled unit header of every size: 256 units of at most 32 KB.
    static constexpr int64_t kPrefixBytes = kTableHeaderSize + int64_t{kGeometrySample} * kMaxBlobBlockSize;
    // Only a reference is kept, so the reader given to the constructor has to outlive this object.
    const TByteReader& FRead;
    std::vector<uint8_t> FBytes;
};

// The valid size that best explains the file when the header's unit count cannot tell. Bytes past
// the last whole unit are a damaged tail, so a size need not divide the area; on equal scores one
// that does goes first, then the stored size, then the smaller.
template <class Valid, class Score>
int32_t BestSize(int32_t stored, int64_t area, int64_t step, Valid valid, Score score) {
    // When no candidate qualifies, the stored size comes back even if it is not valid, so a caller
    // that needs a valid size has to test the result.
    int32_t best = stored;
    // Tuples compare from the left, so the score decides first: 12 points for a size that leaves a
    // tail beat 11 points for one that divides the area.
    auto rank = [&](int64_t size) { return std::tuple{score(size, area), area % size == 0, size == stored}; };
    std::tuple<int64_t, bool, bool> bestRank{INT64_MIN, false, false};
    if (valid(stored) && area >= stored) bestRank = rank(stored);
    for (int64_t size = step; size <= kMaxBlobBlockSize && size <= area; size += step) {
        if (!valid(size) || size == stored) continue;
        const auto r = rank(size);
        // Sizes are tried in ascending order and must be strictly better to win, which is what
        // leaves the smaller one in front on a full tie.
        if (r > bestRank) {
            bestRank = r;
            best = static_cast<int32_t>(size);
        }
    }
    return best;
}

}  // namespace

// Weighs three kinds of evidence: whether the size divides the area, whether the header's block
// count agrees, and how well the blocks read. The search over all sizes is the most expensive step
// and runs only when the header count supports neither the stored size nor another valid one. A
// file without a block area gives nothing to judge by and keeps the stored size.
int32_t DeriveBlobBlockSize(int32_t stored, int32_t nextEndingBlock, int64_t fileSize, const TByteReader& read) {
    const int64_t area = fileSize - kTableHeaderSize;
    if (area <= 0) return stored;
    // Bytes past the last whole block are a damaged tail, which the header repair cuts: the stored
    // size stands when it divides the area, or when the header's count agrees with its whole blocks.
    const bool storedValid = ValidBlockSize(stored) && area >= stored;
    // Integer division ignores a damaged tail: with size 512 and an area of 5220 bytes, 10 whole
    // blocks and 100 spare bytes agree with a count of 11.
    const bool storedCounted = storedValid && area / stored + 1 == nextEndingBlock;
    if (storedCounted && area % stored == 0) return stored;
    auto score = [&](int64_t size, int64_t a) { return BlockScore(size, a, read); };
    // The size the header's block count gives, unless the blocks read at least as well in the
    // stored size.
    if (nextEndingBlock > 1 && area % (nextEndingBlock - 1) == 0 && ValidBlockSize(area / (nextEndingBlock - 1))) {
        // An area of 8192 bytes and a count of 17 mean 16 blocks, so the size is 512.
        const int64_t counted = area / (nextEndingBlock - 1);
        const bool storedBorneOut = storedValid && (area % stored == 0 || storedCounted);
        // Reading block contents is needed only when both sizes have something in their favour. A
        // tie leaves the stored size in place.
        if (!storedBorneOut || score(counted, area) > score(stored, area)) return static_cast<int32_t>(counted);
        return stored;
    }
    // Reached when the count yields no valid size by even division: the stored size matches the
    // whole blocks and the rest is a tail.
    if (storedCounted) return stored;
    // The search below goes in steps of 8 and reads up to 256 block headers for each size, so it
    // works from one buffered read instead of going to the file for every header.
    const TPrefixReader prefix(area, kTableHeaderSize, read);
    const TByteReader readPrefix = [&prefix](int64_t at, uint8_t* out, int32_t n) { prefix(at, out, n); };
    return BestSize(stored, area, 8, ValidBlockSize,
                    [&](int64_t size, int64_t a) { return BlockScore(size, a, readPrefix); });
}

// Unlike the BLOB variant, this also reports through confirmed whether the header's page count and
// the file size bear the result out. When it is false, the returned size is one to rebuild the
// pages in, not a statement about the pages now in the file.
int32_t DeriveIndexPageSize(int32_t stored, int32_t nextEndingPage, int64_t fileSize, const TByteReader& read,
                            bool& confirmed) {
    confirmed = true;
    const int64_t area = fileSize - kIndexFileHeaderSize;
    // An area of 0 counts as fitting, so an index file without pages is confirmed when
    // nextEndingPage is 1.
    const bool storedFits = ValidPageSize(stored) && area >= 0 && area % stored == 0;
    if (storedFits && area / stored + 1 == nextEndingPage) return stored;
    auto score = [&](int64_t size, int64_t a) { return PageScore(size, a, read); };
    if (area > 0 && nextEndingPage > 1 && area % (nextEndingPage - 1) == 0 &&
        ValidPageSize(area / (nextEndingPage - 1))) {
        const int64_t counted = area / (nextEndingPage - 1);
        // If the stored size also divides the area and its pages read at least as well, neither
        // size is confirmed and control falls through to the unconfirmed result.
        if (!storedFits || score(counted, area) > score(stored, area)) return static_cast<int32_t>(counted);
    }
    // Nothing bears a size out: the pages are rebuilt, in the stored size when it is a valid one.
    confirmed = false;
    if (ValidPageSize(stored)) return stored;
    if (area <= 0) return kFallbackPageSize;
    const int32_t best = BestSize(stored, area, 1024, ValidPageSize, score);
    // BestSize returns the invalid stored size when no candidate was found, hence the second test
    // before it is used.
    return ValidPageSize(best) ? best : kFallbackPageSize;
}

// ---- Index file -----------------------------------------------------------------------------------------

namespace {

// 0 stands for no page, and NextEndingPage is one past the last: with 5, the values 0 to 4 are
// valid.
bool ValidPage(const TIndexHeader& h, int32_t page) { return page == 0 || (page >= 1 && page < h.NextEndingPage); }

// Whether the key field list has a 0 entry followed by a non-0 entry.
bool HasHole(const TIndexDefinition& d) {
    // {3, 0, 5} has a hole, while {3, 5, 0} merely ends early.
    bool zero = false;
    for (uint16_t n : d.KeyFields) {
        if (n == 0) zero = true;
        else if (zero) return true;
    }
    return false;
}

// Stops at the first 0, so entries behind a hole are not counted; the repair closes holes before
// it relies on this number.
int32_t EntryCount(const TIndexDefinition& d) {
    int32_t n = 0;
    while (n < kMaxKeyFields && d.KeyFields[static_cast<size_t>(n)] != 0) ++n;
    return n;
}

// These numbers are valid key entries without a field definition, so they must be recognised
// before a lookup by number fails on them.
bool IsPseudo(uint16_t n) { return n == kRecordIDFieldNum || n == kRecordHashFieldNum; }

bool DuplicateSecondaryName(const TIndexHeader& h, const TIndexDefinitions& defs, int32_t s) {
    const std::string name = TrimBlanks(defs[static_cast<size_t>(s)].IndexName);
    // Starts at slot 1, as the primary index in slot 0 has to be nameless and cannot clash.
    for (int32_t o = 1; o <= h.IndexCount; ++o)
        if (o != s && CompareTextNoCase(TrimBlanks(defs[static_cast<size_t>(o)].IndexName), name) == 0) return true;
    return false;
}

void RemoveKeyField(TIndexDefinition& d, int32_t j) {
    // Field numbers and descending flags move together, so each remaining field keeps its own sort
    // direction. Removing position 1 from {3, 9, 5} leaves {3, 5, 0}.
    for (int32_t k = j; k + 1 < kMaxKeyFields; ++k) {
        d.KeyFields[static_cast<size_t>(k)] = d.KeyFields[static_cast<size_t>(k + 1)];
        d.KeyDescendingFields[static_cast<size_t>(k)] = d.KeyDescendingFields[static_cast<size_t>(k + 1)];
    }
    d.KeyFields[kMaxKeyFields - 1] = 0;
    d.KeyDescendingFields[kMaxKeyFields - 1] = false;
}

}  // namespace

uint16_t CheckIndexHeader(const TIndexHeader& header, const TIndexDefinitions& defs,
                          const std::vector<TFieldDefinition>& fields, int32_t indexPageSize) {
    if (!ValidPage(header, header.NextFreePage)) return KORVEL_HEADERCORRUPT;
    // Must precede the loop, which uses the count as its limit when indexing the definitions and
    // page arrays.
    if (header.IndexCount > kMaxSecondaryIndexes) return KORVEL_HEADERCORRUPT;
    for (int32_t s = 0; s <= header.IndexCount; ++s) {
        const TIndexDefinition& d = defs[static_cast<size_t>(s)];
        if (s > 0) {
            if (BadFirstChar(d.IndexName) || d.IndexName.empty() || d.IndexName.size() > kMaxNameLength ||
                DuplicateSecondaryName(header, defs, s))
                return KORVEL_HEADERCORRUPT;
        } else if (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) {
            // The primary index has no name, is unique and has at least one key field.
            return KORVEL_HEADERCORRUPT;
        }
        if (d.KeyFieldCount == 0 || d.KeyFieldCount > kMaxKeyFields) return KORVEL_HEADERCORRUPT;
        if (HasHole(d)) return KORVEL_HEADERCORRUPT;
        for (int32_t j = 0; j < EntryCount(d); ++j) {
            uint16_t n = d.KeyFields[static_cast<size_t>(j)];
            if (IsPseudo(n)) continue;
            const TFieldDefinition* f = FindFieldByNumber(fields, n);
            if (!f || f->DataType == fldBLOB) return KORVEL_HEADERCORRUPT;
        }
        const int32_t sum = CalcKeySizeSum(d, fields);
        // Besides the fixed maximum, at least three keys must fit into a page after its header, so
        // the same definition can pass with one page size and fail with a smaller one.
        if (sum == 0 || sum > kMaxKeySizeSum || sum > (indexPageSize - kPageHeaderSize) / 3)
            return KORVEL_HEADERCORRUPT;
        // The stored key size sizes every page entry: it must follow the rule exactly.
        if (d.KeySize != sum + (d.KeyUnique ? 0 : 4)) return KORVEL_HEADERCORRUPT;
        if (!ValidPage(header, header.RootPages[static_cast<size_t>(s)]) ||
            !ValidPage(header, header.DataRootPages[static_cast<size_t>(s)]))
            return KORVEL_HEADERCORRUPT;
    }
    // The text index has a slot of its own outside IndexCount and is checked in every table. It
    // may have no key fields at all, but its name, key size and flags are fixed.
    const TIndexDefinition& t = defs[kTextIndexSlot];
    if (t.KeyFieldCount > kMaxKeyFields || t.IndexName != kTextIndexName || t.KeySize != kTextIndexKeySize ||
        t.KeyCompressionType != 3 || !t.NoKeyStatistics || HasHole(t))
        return KORVEL_HEADERCORRUPT;
    for (int32_t j = 0; j < EntryCount(t); ++j) {
        const TFieldDefinition* f = FindFieldByNumber(fields, t.KeyFields[static_cast<size_t>(j)]);
        if (!f || !(f->DataType == fldSTRING || (f->DataType == fldBLOB && f->SubType == fldstMEMO)))
            return KORVEL_HEADERCORRUPT;
    }
    if (!ValidPage(header, header.RootPages[kTextIndexSlot]) || !ValidPage(header, header.DataRootPages[kTextIndexSlot]))
        return KORVEL_HEADERCORRUPT;
    return 0;
}

// Mends each slot in a fixed order: name, key fields, key size, then field count and page
// pointers. The later steps are computed from the key fields that remain. An index whose key size
// cannot be made valid is only marked in the loop and removed at the end, so slot numbers hold
// still while the loop runs.
bool RepairIndexHeader(TIndexHeader& header, TIndexDefinitions& defs, const std::vector<TFieldDefinition>& fields,
                       int32_t indexPageSize, bool verifyOnly, const TRepairLog& log) {
    bool valid = true;
    auto finding = [&](const std::string& line) {
        Emit(log, Fixed(line, verifyOnly));
        valid = false;
    };
    if (!ValidPage(header, header.NextFreePage)) finding("Invalid free index page pointer");
    if (header.IndexCount > kMaxSecondaryIndexes) {
        finding("Invalid index count");
        if (!verifyOnly) header.IndexCount = kMaxSecondaryIndexes;
    }
    // Key fields of one slot: holes, unknown fields and (outside the text index) BLOB fields, and for
    // the text index fields that are neither strings nor memos, are removed from the definition.
    auto repairKeyFields = [&](TIndexDefinition& d, bool textIndex) {
        int32_t j = 0;
        while (j < kMaxKeyFields) {
            const uint16_t n = d.KeyFields[static_cast<size_t>(j)];
            bool laterNonZero = false;
            for (int32_t k = j + 1; k < kMaxKeyFields && !laterNonZero; ++k) laterNonZero = d.KeyFields[static_cast<size_t>(k)] != 0;
            // A 0 with only zeros after it is the regular end of the list. In {3, 0, 5} the 0 at
            // position 1 is a hole: it is removed, the list becomes {3, 5, 0}, and the 5 now at
            // position 1 is checked next.
            if (n == 0 && !laterNonZero) break;
            const TFieldDefinition* f = (n == 0 || IsPseudo(n)) ? nullptr : FindFieldByNumber(fields, n);
            std::string line;
            if (n == 0 || (!IsPseudo(n) && !f) || (textIndex && IsPseudo(n))) {
                line = "Invalid field number " + std::to_string(n) + " in index " + d.IndexName;
            } else if (f && (textIndex ? !(f->DataType == fldSTRING || (f->DataType == fldBLOB && f->SubType == fldstMEMO))
                                       : f->DataType == fldBLOB)) {
                line = "Invalid field type " + DataTypeToSqlName(f->DataType, f->SubType, f->DataSize, f->Decimals) +
                       " in index " + d.IndexName;
            }
            if (line.empty()) {
                ++j;
                continue;
            }
            Emit(log, verifyOnly ? line : line + ", error fixed and field removed from index");
            valid = false;
            // Nothing was removed, so the position has to advance here or the loop would never
            // end.
            if (verifyOnly) {
                ++j;
                continue;
            }
            RemoveKeyField(d, j);  // the same position is checked again
        }
    };
    auto repairCountAndPages = [&](TIndexDefinition& d, int32_t s) {
        // Counted after repairKeyFields has run, so a repair stores the number of fields that are
        // left.
        const int32_t entries = EntryCount(d);
        if (d.KeyFieldCount != entries) {
            finding("Invalid key field count of " + std::to_string(d.KeyFieldCount) + " for index " + d.IndexName);
            if (!verifyOnly) d.KeyFieldCount = static_cast<uint8_t>(entries);
        }
        if (!ValidPage(header, header.RootPages[static_cast<size_t>(s)]))
            finding("Invalid root page pointer for index " + d.IndexName);
        if (!ValidPage(header, header.DataRootPages[static_cast<size_t>(s)]))
            finding("Invalid data root page pointer for index " + d.IndexName);
    };
    // Verification leaves an excessive IndexCount in the header, so the loop needs its own limit.
    const int32_t last = std::min<int32_t>(header.IndexCount, kMaxSecondaryIndexes);
    for (int32_t s = 0; s <= last; ++s) {
        TIndexDefinition& d = defs[static_cast<size_t>(s)];
        // Cleared on each visit, so a mark left from earlier cannot cause a removal at the end.
        d.RemoveIndex = false;
        if (s > 0) {
            // The name checks run again after each mend, so that the mended name is one the next open
            // accepts (a "_" prefix may meet another index's name).
            for (int round = 0; round < 4; ++round) {
                bool found = false;
                // The stored first character counts, as on open: a leading blank is mended too.
                if (TrimBlanks(d.IndexName).empty() || BadFirstChar(d.IndexName)) {
                    finding("Invalid index name for index " + d.IndexName);
                    if (!verifyOnly) d.IndexName = ("_" + d.IndexName).substr(0, kMaxNameLength);
                    found = true;
                }
                if (TrimBlanks(d.IndexName).size() > kMaxNameLength) {
                    finding("Invalid index name (too long) for index " + d.IndexName);
                    if (!verifyOnly) d.IndexName.resize(kMaxNameLength);
                    found = true;
                }
                if (DuplicateSecondaryName(header, defs, s)) {
                    finding("Duplicate index name for index " + d.IndexName);
                    // If _NAME is taken as well, the next round makes it __NAME.
                    if (!verifyOnly) d.IndexName = ("_" + d.IndexName).substr(0, kMaxNameLength);
                    found = true;
                }
                if (!found || verifyOnly) break;
            }
        } else if (!d.IndexName.empty() || !d.KeyUnique || d.KeyFields[0] == 0) {
            finding("Invalid primary index definition");
            if (!verifyOnly) {
                // Read before the definition is changed. A primary index that does have key fields
                // keeps them and loses only its name; one without any is replaced as a whole.
                const bool noFields = d.KeyFields[0] == 0;
                d.IndexName.clear();
                d.KeyUnique = true;
                if (noFields) d = AutoPrimaryIndexDefinition();
            }
        }
        repairKeyFields(d, false);
        // Computed after the key fields were mended, so removed fields no longer add to the key
        // size.
        const int32_t sum = CalcKeySizeSum(d, fields);
        if (sum == 0 || sum > kMaxKeySizeSum || sum > (indexPageSize - kPageHeaderSize) / 3) {
            Emit(log, "Invalid key size of " + std::to_string(sum) + " for index " + d.IndexName +
                          (verifyOnly ? "" : ", error fixed and index removed"));
            valid = false;
            if (!verifyOnly) d.RemoveIndex = true;
        } else if (d.KeySize != sum + (d.KeyUnique ? 0 : 4)) {
            finding("Invalid key size of " + std::to_string(d.KeySize) + " for index " + d.IndexName);
            // A key whose fields add up to 20 bytes is stored with size 20 when unique and 24 when
            // not.
            if (!verifyOnly) d.KeySize = static_cast<uint16_t>(sum + (d.KeyUnique ? 0 : 4));
        }
        repairCountAndPages(d, s);
    }
    TIndexDefinition& t = defs[kTextIndexSlot];
    t.RemoveIndex = false;
    if (t.IndexName != kTextIndexName || t.KeySize != kTextIndexKeySize || t.KeyCompressionType != 3 ||
        !t.NoKeyStatistics) {
        finding("Invalid index definition for index " + t.IndexName);
        if (!verifyOnly) {
            t.IndexName = kTextIndexName;
            t.KeySize = kTextIndexKeySize;
            t.KeyCompressionType = 3;
            t.NoKeyStatistics = true;
        }
    }
    // With true, record ID and record hash entries are removed too, which other indexes may
    // contain.
    repairKeyFields(t, true);
    repairCountAndPages(t, kTextIndexSlot);
    if (!verifyOnly) {
        // Runs from the last slot down, so that removing one cannot renumber those still to be
        // visited.
        for (int32_t s = last; s >= 0; --s)
            if (defs[static_cast<size_t>(s)].RemoveIndex) {
                // Slot 0 must always hold a primary index, so it gets the automatic definition
                // instead of being deleted. Its root page is cleared because the old pages were
                // built for another key.
                if (s == 0) {
                    defs[0] = AutoPrimaryIndexDefinition();
                    header.RootPages[0] = 0;
                } else {
                    DeleteIndexSlot(header, defs, static_cast<uint8_t>(s), true);
                }
            }
        header.Common.VersionNum = kTableFormatVersion;
        header.IsDirty = true;
    }
    return valid;
}

// ---- BLOB file ------------------------------------------------------------------------------------------

uint16_t CheckBlobHeader(const TBlobHeader& header) {
    // With NextEndingBlock at 5, the values 0 to 4 pass, 0 meaning no free block. The block count
    // itself is not compared with the file here; RepairBlobHeader does that.
    const bool valid = header.NextFreeBlock == 0 || (header.NextFreeBlock >= 1 && header.NextFreeBlock < header.NextEndingBlock);
    return valid ? 0 : KORVEL_HEADERCORRUPT;
}

// The order matters: cut the tail, correct the block count, then judge the free block pointer
// against the corrected count. A pointer of 12 passes under a stored count of 20, but once that is
// mended to 11 it is out of range and reset to 0.
TBlobRepairResult RepairBlobHeader(TBlobHeader& header, int64_t fileSize, int32_t blobBlockSize, bool verifyOnly,
                                   const TRepairLog& log) {
    TBlobRepairResult r;
    auto finding = [&](const std::string& line) {
        Emit(log, Fixed(line, verifyOnly));
        r.Valid = false;
    };
    int64_t size = fileSize;
    // Without a positive block size nothing can be counted, so only the free block pointer is
    // examined.
    if (blobBlockSize > 0) {
        if (size > kTableHeaderSize && (size - kTableHeaderSize) % blobBlockSize != 0) {
            finding("BLOB blocks not aligned on even block size boundaries");
            if (!verifyOnly) {
                // With blocks of 512 bytes and 1300 bytes after the header, 276 are cut off; 2
                // blocks remain and NextEndingBlock must be 3.
                size -= (size - kTableHeaderSize) % blobBlockSize;
                r.CutFileTo = size;
            }
        }
        const int64_t blocks = size > kTableHeaderSize ? (size - kTableHeaderSize) / blobBlockSize : 0;
        if (header.NextEndingBlock != blocks + 1) {
            finding("Physical BLOB block count not correct");
            if (!verifyOnly) header.NextEndingBlock = static_cast<int32_t>(std::min<int64_t>(blocks + 1, INT32_MAX));
        }
    }
    if (CheckBlobHeader(header) != 0) {
        finding("Invalid free BLOB block pointer in header");
        if (!verifyOnly) header.NextFreeBlock = 0;
    }
    if (!verifyOnly) {
        header.Common.VersionNum = kTableFormatVersion;
        header.IsDirty = true;
    }
    return r;
}

}  // namespace korvel
