// The dataset's engine reports and interchange: the bridges that turn the cursor's progress, log
// and data-lost callbacks into the dataset's events, and delimited text import and export and table
// streams on a cursor, each followed by a resync of the dataset.
#include <optional>
#include <vector>

#include "engine/components/dataset/dataset.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/engine/errors.h"
#include "engine/core/interchange/delimited_text.h"
#include "engine/core/interchange/table_stream.h"

namespace korvel {

using namespace platform;

// The bridges are static, so clientData carries the dataset. FActiveProgress points to the event
// of the operation now running; a null pointer or an unassigned event is skipped, and the cursor
// is told to go on in either case.
bool TKORVELDataSet::ProgressBridge(void* clientData, uint16_t percentDone) {
    auto* ds = static_cast<TKORVELDataSet*>(clientData);
    if (ds->FActiveProgress && *ds->FActiveProgress) (*ds->FActiveProgress)(*ds, percentDone);
    return true;
}

bool TKORVELDataSet::SteppedBridge(void* clientData, const std::string& step, uint16_t percentDone) {
    auto* ds = static_cast<TKORVELDataSet*>(clientData);
    if (ds->FActiveStepped && *ds->FActiveStepped) (*ds->FActiveStepped)(*ds, step, percentDone);
    return true;
}

bool TKORVELDataSet::LogBridge(void* clientData, const std::string& message) {
    auto* ds = static_cast<TKORVELDataSet*>(clientData);
    if (ds->FActiveLog && *ds->FActiveLog) (*ds->FActiveLog)(*ds, message);
    return true;
}

// Calls OnDataLost directly instead of through an active pointer, as the event is the same for
// every operation. The handler answers through the two reference parameters; without a handler
// they keep the values the cursor passed in.
bool TKORVELDataSet::DataLostBridge(void* clientData, uint8_t cause, const std::string& contextInfo,
                                    bool& doContinue, bool& stopAsking) {
    auto* ds = static_cast<TKORVELDataSet*>(clientData);
    if (ds->OnDataLost) ds->OnDataLost(*ds, cause, contextInfo, doContinue, stopAsking);
    return true;
}

// Keeps pointers to the events, not copies, so a handler replaced during the operation is the one
// called next. A callback is registered when its event is assigned at this moment; otherwise null
// is passed, which replaces what an earlier operation had set.
void TKORVELDataSet::SetCursorEvents(TDataCursor& cursor, TProgressEvent* progress, TSteppedProgressEvent* stepped,
                                     TLogEvent* log, bool dataLost) {
    FActiveProgress = progress;
    FActiveStepped = stepped;
    FActiveLog = log;
    cursor.SetProgressCallback(progress && *progress ? this : nullptr, progress && *progress ? &ProgressBridge : nullptr);
    cursor.SetSteppedProgressCallback(stepped && *stepped ? this : nullptr,
                                      stepped && *stepped ? &SteppedBridge : nullptr);
    cursor.SetLogCallback(log && *log ? this : nullptr, log && *log ? &LogBridge : nullptr);
    cursor.SetDataLostCallback(dataLost && OnDataLost ? this : nullptr,
                               dataLost && OnDataLost ? &DataLostBridge : nullptr);
}

// Runs fn between a check for pending edits and a cleanup held in a local destructor, so the
// cleanup happens whether fn returns or throws. The return type is deduced, so this template has
// to stay above its callers.
template <class Fn>
auto TKORVELDataSet::Interchange(bool resync, Fn fn) {
    if (Active()) CheckBrowseMode();
    struct TAfter {
        TKORVELDataSet& ds;
        bool resync;
        ~TAfter() {
            // The pointer is valid for the one operation. Clearing it comes before the Active test
            // so that it also happens for a closed dataset.
            ds.FActiveProgress = nullptr;
            if (!ds.Active()) return;
            // A destructor that lets an exception out ends the program, so errors from the resync
            // must stop here.
            try {
                // Reported before the resync, because the operation has moved the cursor away from
                // the row the dataset believes it is on.
                ds.CursorPosChanged();
                if (resync) ds.Resync(0);
            } catch (...) {
                // Runs as the interchange returns or raises: its own result or error stands.
            }
        }
    } after{*this, resync};
    return fn();
}

// Builds one column entry per column of the text, in file order. A listed name that the table
// lacks gets an empty entry instead of being left out, so later columns keep their places: with
// ID, Extra, Name and no Extra in the table, there are three entries and Name is still the third.
int32_t TKORVELDataSet::ImportOnCursor(TDataCursor& cursor, const std::string& fileName, const TStringList* fields,
                                       const TDelimitedOptions& options) {
    return Interchange(true, [&] {
        std::vector<std::optional<TFieldDefinition>> columns;
        // With headers the column list stays empty and the caller's field list is not consulted.
        if (!options.Headers) {
            if (!fields) {
                // Cursor fields are numbered from 1, so the last number equals FieldCount.
                for (uint16_t i = 1; i <= cursor.FieldCount(); ++i)
                    columns.emplace_back(*cursor.GetFieldDefinition(static_cast<int16_t>(i)));
            } else {
                if (fields->Count() > 1024) throw EDatabaseError("Too many fields to import");
                for (int i = 0; i < fields->Count(); ++i) {
                    const std::string& name = (*fields)[i];
                    if (cursor.FieldExists(name))
                        columns.emplace_back(*cursor.GetFieldDefinitionByName(name));
                    else
                        columns.emplace_back(std::nullopt);
                }
            }
        }
        TDelimitedTextFormat format{options.Delimiter, options.DateFormat, options.TimeFormat, options.DecSeparator,
                                    options.Headers};
        SetCursorEvents(cursor, &OnImportProgress);
        return korvel::ImportTable(cursor, fileName, std::move(columns), format);
    });
}

// Unlike the import, a name the table lacks is an error here, since there would be no value to
// write. It passes false for resync, so afterwards the dataset is told of the moved cursor but its
// rows are not fetched again.
int32_t TKORVELDataSet::ExportOnCursor(TDataCursor& cursor, const std::string& fileName, const TStringList* fields,
                                       const TDelimitedOptions& options) {
    return Interchange(false, [&] {
        std::vector<TFieldDefinition> columns;
        if (fields) {
            if (fields->Count() > 1024) throw EDatabaseError("Too many fields to export");
            for (int i = 0; i < fields->Count(); ++i) {
                const std::string& name = (*fields)[i];
                // The dereference on the next line relies on this call raising.
                if (!cursor.FieldExists(name)) cursor.RaiseCursorError(KORVEL_INVALIDFIELDNAME, name);
                columns.push_back(*cursor.GetFieldDefinitionByName(name));
            }
        } else {
            for (uint16_t i = 1; i <= cursor.FieldCount(); ++i)
                columns.push_back(*cursor.GetFieldDefinition(static_cast<int16_t>(i)));
        }
        TDelimitedTextFormat format{options.Delimiter, options.DateFormat, options.TimeFormat, options.DecSeparator,
                                    options.Headers};
        SetCursorEvents(cursor, &OnExportProgress);
        return korvel::ExportTable(cursor, fileName, columns, format);
    });
}

// Loads the whole stream, from its start and not from its current position, into memory before the
// cursor sees any of it.
void TKORVELDataSet::LoadStreamOnCursor(TDataCursor& cursor, TStream& source) {
    Interchange(true, [&] {
        const int64_t size = source.Size();
        // Checked before the buffer is allocated. The limit itself is allowed: 2147483648 bytes
        // pass, one more raises.
        if (size < 0 || size > (int64_t{1} << 31)) throw EDatabaseError("Stream too large to load");
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        source.SetPosition(0);
        if (size > 0) source.ReadBuffer(bytes.data(), size);
        SetCursorEvents(cursor, &OnLoadFromStreamProgress);
        korvel::LoadFromStream(cursor, bytes.data(), bytes.size(), kStreamPlain);
        return 0;
    });
}

void TKORVELDataSet::SaveStreamOnCursor(TDataCursor& cursor, TStream& dest) {
    Interchange(false, [&] {
        SetCursorEvents(cursor, &OnSaveToStreamProgress);
        // The bytes are complete before the destination is touched, so a failure while saving the
        // table leaves the old contents in place. The destination is then cut to zero, so no tail
        // of a longer earlier stream remains.
        const std::vector<uint8_t> bytes = korvel::SaveToStream(cursor, kStreamPlain);
        dest.SetSize(0);
        dest.SetPosition(0);
        if (!bytes.empty()) dest.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return 0;
    });
}

}  // namespace korvel
