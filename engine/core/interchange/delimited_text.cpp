// Export of a cursor's records to a delimited text file and import of such a file into a table.
// Import reads the file in 64 KB blocks: a line not complete at the end of a block (a quoted value
// with line breaks included) moves to the front of the buffer and the next block is read behind it;
// a line that does not fit the whole buffer is an error.
#include "engine/core/interchange/delimited_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/file_names.h"
#include "engine/core/database/table_files.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/engine/rights.h"
#include "engine/core/files/engine_file.h"
#include "engine/core/files/session.h"
#include "engine/core/interchange/progress.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/core/restructure/alter_table.h"
#include "engine/lib/interchange/import_export.h"
#include "engine/lib/interchange/import_parser.h"
#include "engine/lib/support/convert.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

constexpr size_t kTextBufferSize = 65536;
constexpr size_t kMaxValueText = 512;
// A value buffer: room for a converted text (512 characters and the terminator) or a stored value.
constexpr size_t kValueBufferSize = 1024;

bool IsDateTime(uint8_t t) { return t == fldDATE || t == fldTIME || t == fldTIMESTAMP; }
bool IsNumber(uint8_t t) { return t == fldFLOAT || t == fldBCD; }

[[noreturn]] void ExportError(TDataCursor& cursor, const std::string& message, const std::string& fieldName = {}) {
    TErrorContext c;
    c.TableName = cursor.ProperTableName();
    c.DatabaseName = cursor.ProperDataDirectoryName();
    c.FieldName = fieldName;
    c.Message = message;
    RaiseError(KORVEL_EXPORTERROR, c);
}

struct TCloseFile {
    TEngineFile& File;
    ~TCloseFile() {
        try {
            if (File.IsOpen()) File.CloseFile();
        } catch (...) {
            // A destructor must not throw: the transfer's own result or error matters more.
        }
    }
};

// The field of the cursor a column names, with its position for the field accessors.
int16_t ColumnPosition(TDataCursor& cursor, const TFieldDefinition& column) {
    for (int32_t pos = 1; pos <= cursor.FieldCount(); ++pos)
        if (cursor.GetFieldDefinitionByPos(pos)->FieldNum == column.FieldNum) return static_cast<int16_t>(pos);
    cursor.RaiseCursorError(KORVEL_OUTOFRANGE, std::to_string(column.FieldNum));
}

// Where the line that starts at p ends (after its LF, or its CR when no LF follows), following the
// tokenizer's rules so that a quoted value's line breaks belong to the value; nullptr when the data
// ends first. A zero byte ends the scan as a complete line, for the tokenizer to report.
const char* FindLineEnd(const char* p, const char* end, char delimiter) {
    for (;;) {
        while (p < end && *p == ' ') ++p;
        if (p >= end) return nullptr;
        const char c = *p;
        if (c == 0) return p;
        if (c == '"' || c == '\'') {
            ++p;
            for (;;) {
                if (p >= end) return nullptr;
                if (*p == 0) return p;
                if (*p == c) {
                    if (p + 1 >= end) return nullptr;  // a doubled quote may follow in the next block
                    if (p[1] != c) break;
                    ++p;
                }
                ++p;
            }
            ++p;
            continue;
        }
        if (c == '\n') return p + 1;
        if (c == '\r') {
            if (p + 1 >= end) return nullptr;
            return p[1] == '\n' ? p + 2 : p + 1;
        }
        if (c == delimiter) {
            ++p;
            continue;
        }
        while (p < end && *p != 0 && *p != '\r' && *p != '\n' && *p != delimiter) ++p;
    }
}

}  // namespace

namespace {

// A server's client reaches no file beyond its database's folder, through a link or otherwise;
// and only a user who may change the database replaces a file in it (the update right: a file's
// contents replaced), where any reader may export to a new one.
void CheckServedFile(TDataCursor& cursor, const std::string& fileName, bool writing) {
    TDataDirectory& directory = cursor.DataDirectory();
    const std::string folder = directory.ClientFileFolder();
    if (folder.empty()) return;
    TDataSession* session = directory.DataSession();
    CheckStaysInFolder(fileName, folder);
    std::error_code ec;
    if (writing && std::filesystem::exists(std::filesystem::symlink_status(fileName, ec)))
        session->DoCheckRights(&directory, drUpdate);
}

}  // namespace

int32_t ExportTable(TDataCursor& cursor, const std::string& fileName, const std::vector<TFieldDefinition>& columns,
                    const TDelimitedTextFormat& format) {
    if (!cursor.IsOpen()) cursor.RaiseCursorError(KORVEL_NOCURRREC);
    if (columns.empty()) ExportError(cursor, "No fields specified for export data");
    if (cursor.RemoteCursor()) {
        // A file of the database's folder on the server; every visible record is written.
        cursor.RemoteRequests().ExportTable(fileName, columns, format);
        return cursor.RecordCount();
    }
    std::vector<int16_t> positions;
    for (const TFieldDefinition& c : columns) positions.push_back(ColumnPosition(cursor, c));
    // Writing over a table's files would destroy the table: that is dropping it, not exporting.
    TDataEngine* engine = GetDataEngine();
    const bool tableFile = engine && IsTableFileName(*engine, fileName);
    if (tableFile) ExportError(cursor, "The file " + FileNamePart(fileName) + " belongs to the tables of a database");
    CheckServedFile(cursor, fileName, true);

    // A server's client's file is created where the check found it, beneath the database's folder.
    TEngineFile file;
    file.SetFileName(fileName);
    file.SetExclusive(true);
    file.SetBeneath(cursor.DataDirectory().ClientFileFolder());
    file.CreateFile();
    TCloseFile close{file};
    std::string out;
    out.reserve(kTextBufferSize + 1);
    auto add = [&](const char* text, size_t n) {
        if (out.size() + n > kTextBufferSize - 1 && !out.empty()) {
            file.Write(out.data(), static_cast<int32_t>(out.size()));
            out.clear();
        }
        out.append(text, n);
    };
    auto endColumn = [&](size_t i) {
        if (i + 1 < columns.size())
            add(&format.Delimiter, 1);
        else
            add("\r\n", 2);
    };
    if (format.Headers)
        for (size_t i = 0; i < columns.size(); ++i) {
            const std::string& name = cursor.GetFieldDefinitionByPos(positions[i])->FieldName;
            add(name.data(), name.size());
            endColumn(i);
        }

    TCursorProgress progress(cursor);
    const int64_t total = cursor.RecordCount();
    int32_t written = 0;
    std::vector<uint8_t> image(cursor.RecordSize(), 0);
    std::vector<uint8_t> value(kValueBufferSize, 0);
    std::string quoted;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(image.data()) == 0) {
        for (size_t i = 0; i < columns.size(); ++i) {
            const TFieldDefinition& d = *cursor.GetFieldDefinitionByPos(positions[i]);
            if (d.DataType != fldBLOB && image[d.Offset] != 0) {
                std::fill(value.begin(), value.end(), 0);
                std::memcpy(value.data(), image.data() + d.Offset + 1, std::min<size_t>(d.DataSize, kValueBufferSize - 1));
                bool ok = true;
                if (d.DataType == fldSTRING) {
                    value[std::min<size_t>(d.DataSize, kValueBufferSize - 1)] = 0;
                } else if (IsNumber(d.DataType)) {
                    ok = ExportNumberValueToText(value.data(), value.size(), d.DataType, format.DecSeparator);
                } else if (IsDateTime(d.DataType)) {
                    ok = ExportDateTimeValueToText(value.data(), value.size(), d.DataType, format.DateFormat,
                                                   format.TimeFormat);
                } else {
                    ok = ConvertFieldValue(d.DataType, d.DataSize, d.DataDecimals, fldSTRING, 513, 0, value.data());
                }
                if (!ok) ExportError(cursor, "Error exporting data value", d.FieldName);
                const char* text = reinterpret_cast<const char*>(value.data());
                const size_t length = strnlen(text, value.size());
                if (d.DataType == fldSTRING) {
                    quoted.assign(1, '"');
                    for (size_t k = 0; k < length; ++k) {
                        if (text[k] == '"') quoted += '"';
                        quoted += text[k];
                    }
                    quoted += '"';
                    add(quoted.data(), quoted.size());
                } else {
                    add(text, length);
                }
            }
            endColumn(i);
        }
        ++written;
        progress.Report(written, total);
    }
    if (!out.empty()) file.Write(out.data(), static_cast<int32_t>(out.size()));
    file.CloseFile();
    progress.Finish();
    return written;
}

namespace {

// Whether a number text has digits other than zeros after the decimal character beyond places.
bool MoreDecimals(const std::string& text, char decimalChar, int places) {
    const size_t at = text.find(decimalChar);
    if (at == std::string::npos) return false;
    size_t i = at + 1, n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++n)
        if (static_cast<int>(n) >= places && text[i] != '0') return true;
    return false;
}

// The significant digits of a plain decimal number's text, without leading and trailing zeros, and
// the power of ten of the first of them ("0012.50" gives "125" and 1, "0.0305" gives "305" and -1);
// false for any other text. The point is '.', ',' or decimalChar; an exponent may follow.
bool SignificantDigits(std::string_view text, char decimalChar, std::string& digits, int& exponent) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    std::string all;
    int pointAt = -1;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            all += c;
        } else if ((c == '.' || c == ',' || c == decimalChar) && pointAt < 0) {
            pointAt = static_cast<int>(all.size());
        } else {
            break;
        }
    }
    if (all.empty() || all.size() > 4000) return false;
    long power = 0;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return false;
        const std::string_view rest = text.substr(i + 1);
        size_t j = 0;
        const bool negative = !rest.empty() && rest[0] == '-';
        if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) j = 1;
        if (j >= rest.size()) return false;
        for (; j < rest.size(); ++j) {
            if (rest[j] < '0' || rest[j] > '9' || power > 100000) return false;
            power = power * 10 + (rest[j] - '0');
        }
        if (negative) power = -power;
    }
    if (pointAt < 0) pointAt = static_cast<int>(all.size());
    const size_t first = all.find_first_not_of('0');
    if (first == std::string::npos) {
        digits.clear();
        exponent = 0;
        return true;
    }
    const size_t last = all.find_last_not_of('0');
    digits = all.substr(first, last - first + 1);
    exponent = pointAt - static_cast<int>(first) + static_cast<int>(power);
    return true;
}

// Whether a double keeps every significant digit of the text it was read from: its shortest text
// that reads back to it has the same digits at the same powers of ten.
bool FloatKeepsText(const std::string& text, char decimalChar, double value) {
    std::string wanted, kept;
    int wantedExponent = 0, keptExponent = 0;
    if (!SignificantDigits(text, decimalChar, wanted, wantedExponent)) return true;  // not a plain number
    char shortest[64];
    const auto written = std::to_chars(shortest, shortest + sizeof(shortest), value);
    if (written.ec != std::errc()) return true;
    if (!SignificantDigits(std::string_view(shortest, static_cast<size_t>(written.ptr - shortest)), '.', kept,
                           keptExponent))
        return true;
    return wanted == kept && (wanted.empty() || wantedExponent == keptExponent);
}

}  // namespace

int32_t ImportTable(TDataCursor& cursor, const std::string& fileName,
                    std::vector<std::optional<TFieldDefinition>> columns, const TDelimitedTextFormat& format) {
    if (!cursor.IsOpen()) cursor.RaiseCursorError(KORVEL_NOCURRREC);
    if (cursor.RemoteCursor()) {
        TRemoteCursor& remote = cursor.RemoteRequests();
        const int32_t before = cursor.TotalRecordCount();
        remote.ImportTable(fileName, columns, format);
        cursor.Refresh();
        return cursor.TotalRecordCount() - before;
    }
    CheckServedFile(cursor, fileName, false);
    TEngineFile file;
    file.SetFileName(fileName);
    file.SetExclusive(true);
    file.SetReadOnly(true);
    file.SetBeneath(cursor.DataDirectory().ClientFileFolder());
    file.OpenFile();
    TCloseFile close{file};
    const int64_t fileSize = file.GetSize();

    TImportParser parser(&cursor);
    parser.SetErrorCode(KORVEL_IMPORTERROR);
    parser.SetErrorDBName(cursor.ProperDataDirectoryName());
    parser.SetErrorTableName(cursor.ProperTableName());
    parser.SetErrorContext("import data");
    parser.SetFieldDelimiter(format.Delimiter);
    parser.SetQuotedLineBreaks(true);

    TCursorProgress progress(cursor);
    struct TEnd {
        TDataCursor& C;
        ~TEnd() {
            try {
                C.FreeAllBlobs(true);
                C.ForceRefresh();
            } catch (...) {
                // Cleanup after the import: the rows are in, or the import's error is on its way.
            }
        }
    } end{cursor};

    std::vector<char> text(kTextBufferSize + 1, 0);
    size_t length = 0;     // bytes of data in the buffer
    size_t lineStart = 0;  // where the line being read starts
    int64_t bytesRead = 0;
    bool atEnd = false;
    auto refill = [&] {
        std::memmove(text.data(), text.data() + lineStart, length - lineStart);
        length -= lineStart;
        lineStart = 0;
        const size_t room = kTextBufferSize - length;
        int32_t got = 0;
        if (room > 0) got = file.Read(text.data() + length, static_cast<int32_t>(room), true);
        length += static_cast<size_t>(std::max(got, 0));
        bytesRead += std::max(got, 0);
        if (got < static_cast<int32_t>(room) || bytesRead >= fileSize) atEnd = true;
        std::memset(text.data() + length, 0, text.size() - length);
        progress.Report(bytesRead, fileSize);
    };

    if (columns.empty() && !format.Headers) {
        parser.SetExpression(text.data());
        parser.InvalidError("No fields specified");
    }
    bool headerLine = format.Headers;
    if (headerLine) columns.clear();
    std::vector<int16_t> positions(columns.size(), 0);
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i]) positions[i] = ColumnPosition(cursor, *columns[i]);

    std::vector<uint8_t> image(cursor.RecordSize(), 0);
    std::vector<uint8_t> value(kValueBufferSize, 0);
    int32_t appended = 0;
    // The answers of the data-lost callback for values cut to their field's size.
    bool keepGoing = true, stopAsking = false;
    int32_t lineNumber = 1;
    refill();
    for (;;) {
        const char* lineEnd = FindLineEnd(text.data() + lineStart, text.data() + length, format.Delimiter);
        if (!lineEnd && !atEnd) {
            if (lineStart == 0 && length == kTextBufferSize) {
                // The line fills the whole buffer: it cannot be read.
                parser.SetExpression(text.data(), lineNumber);
                parser.NextToken();
                parser.InvalidExpressionError();
            }
            refill();
            continue;
        }
        if (lineStart >= length) break;  // nothing after the last line end

        parser.SetExpression(text.data() + lineStart, lineNumber);
        cursor.InitRecord(image.data());
        size_t column = 0;
        bool hasContent = false;
        bool columnHasValue = false;
        bool lineDone = false;
        while (!lineDone) {
            const char token = parser.NextToken();
            switch (token) {
                case tkImportEnd:
                    // The text ends: the file's last line, or a zero byte inside the file.
                    if (!(atEnd && parser.TokenPtr() == text.data() + length)) parser.InvalidExpressionError();
                    lineDone = true;
                    break;
                case '\r':
                    if (parser.NextToken() != '\n') parser.ExpectedTokenError("LF");
                    lineDone = true;
                    break;
                case '\n':
                    lineDone = true;
                    break;
                case tkImportText:
                case tkImportSingleQuoted:
                case tkImportDoubleQuoted: {
                    hasContent = true;
                    // A second value in one column (text after a closing quote) is malformed.
                    if (columnHasValue) parser.InvalidExpressionError();
                    columnHasValue = true;
                    std::string t = parser.TokenAsString();
                    if (headerLine) {
                        const TFieldDefinition* d = cursor.GetFieldDefinitionByName(t);
                        if (columns.size() <= column) {
                            columns.resize(column + 1);
                            positions.resize(column + 1, 0);
                        }
                        columns[column] = *d;
                        positions[column] = ColumnPosition(cursor, *d);
                        break;
                    }
                    if (column >= columns.size()) parser.InvalidError("Invalid number of fields");
                    if (!columns[column] || t.empty()) break;
                    const TFieldDefinition& d = *cursor.GetFieldDefinitionByPos(positions[column]);
                    if (d.DataType == fldBLOB) {
                        cursor.PutField(positions[column], image.data(), nullptr);
                        break;
                    }
                    // A value the field cannot hold whole is lost data. The callback may let the
                    // import go on with the cut or rounded value; without one it stops here.
                    auto lost = [&](const std::string& message) {
                        if (!stopAsking) {
                            keepGoing = false;
                            if (cursor.HasDataLostCallback())
                                cursor.DoDataLost(dlFieldConversion, d.FieldName, keepGoing, stopAsking);
                        }
                        if (!keepGoing) parser.InvalidError(message + d.FieldName);
                    };
                    if (d.DataType == fldSTRING && t.size() + 1 > d.DataSize) {
                        lost("Value too long for the field ");
                        t.resize(d.DataSize > 0 ? d.DataSize - 1u : 0u);
                    }
                    if (d.DataType == fldBCD && MoreDecimals(t, format.DecSeparator, d.DataDecimals))
                        lost("Too many decimal places for the field ");
                    // Longer texts are no value of any other type.
                    if (t.size() > kMaxValueText) parser.InvalidExpressionError();
                    std::fill(value.begin(), value.end(), 0);
                    std::memcpy(value.data(), t.data(), t.size());
                    bool ok = true;
                    if (IsDateTime(d.DataType))
                        ok = ImportTextToDateTimeValue(value.data(), value.size(), d.DataType, format.DateFormat,
                                                       format.TimeFormat);
                    else if (IsNumber(d.DataType))
                        ok = ImportTextToNumberValue(value.data(), value.size(), d.DataType, d.DataDecimals,
                                                     format.DecSeparator);
                    else if (d.DataType != fldSTRING)
                        ok = ConvertFieldValue(fldSTRING, 513, 0, d.DataType, d.DataSize, d.DataDecimals,
                                               value.data());
                    if (!ok) parser.InvalidExpressionError();
                    if (d.DataType == fldFLOAT) {
                        double read = 0;
                        std::memcpy(&read, value.data(), sizeof(read));
                        if (!FloatKeepsText(t, format.DecSeparator, read))
                            lost("Too many significant digits for the field ");
                    }
                    cursor.PutField(positions[column], image.data(), value.data());
                    break;
                }
                default:  // the delimiter
                    hasContent = true;
                    columnHasValue = false;
                    ++column;
                    break;
            }
        }
        if (headerLine) {
            if (!hasContent) parser.InvalidError("No fields specified");
            headerLine = false;
        } else if (hasContent) {
            cursor.AppendRecord(image.data());
            cursor.FreeAllBlobs(true);
            ++appended;
        }
        lineNumber = parser.CurLine() + 1;
        if (!lineEnd) break;  // the last line, without a line end
        lineStart = static_cast<size_t>(lineEnd - text.data());
        if (*lineEnd == 0 && lineStart < length) parser.InvalidExpressionError();
    }
    file.CloseFile();
    progress.Finish();
    return appended;
}

}  // namespace korvel
