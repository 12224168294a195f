// The dataset bound to a database and a session by name: the database flags that hold the database
// open, the session an owner with an automatic session gives, and the database's own close.
#include "engine/components/database/database.h"
#include "engine/components/dataset/dataset.h"
#include "engine/components/instance/engine_instance.h"
#include "engine/components/session/session.h"
#include "engine/lib/support/strings.h"

namespace korvel {

using namespace platform;

// Takes the session name from the first component of the owner that is a session with an automatic
// name, and leaves it empty when there is none. The scan runs once, so a session added to the
// owner later has no effect here.
TKORVELDBDataSet::TKORVELDBDataSet(TComponent* owner) : TKORVELDataSet(owner) {
    if (!owner) return;
    for (size_t i = 0; i < owner->ComponentCount(); ++i)
        if (auto* s = dynamic_cast<TKORVELSession*>(owner->Components(i)); s && s->AutoSessionName()) {
            FSessionName = s->SessionName();
            return;
        }
}

// A flag can outlive Close: PSStartTransaction leaves the provider's bit set until the transaction
// ends. Clearing the last bit is what unregisters the dataset and gives the database back to its
// session.
TKORVELDBDataSet::~TKORVELDBDataSet() {
    BeginDestroy();
    Close();
    while (FDBFlags) {
        for (int f = 0; f < 16; ++f)
            if (FDBFlags & (1u << f)) SetDatabaseFlag(f, false);
    }
}

void TKORVELDBDataSet::SetDatabaseName(const std::string& value) {
    const std::string name = NormalizePathDelimiters(value);
    // The comparison uses the normalized path, so a value that differs from the current name in
    // its delimiters alone is accepted even while the dataset is open.
    if (name == FDatabaseName) return;
    CheckInactive();
    // Needed besides CheckInactive because a flag other than the cursor's can hold the database
    // while the dataset itself is closed.
    if (FDatabase) throw EDatabaseError("Cannot perform this operation on an open database");
    FDatabaseName = name;
    DataEvent(TDataEvent::dePropertyChange);
}

void TKORVELDBDataSet::SetSessionName(const std::string& value) {
    if (value == FSessionName) return;
    CheckInactive();
    FSessionName = value;
    DataEvent(TDataEvent::dePropertyChange);
}

TKORVELDatabase* TKORVELDBDataSet::OpenDatabase() {
    TKORVELEngineInstance* i = GetKORVELEngineInstance();
    if (!i) throw EDatabaseError("Cannot perform this operation when the engine is not active");
    TKORVELSession* s = i->GetSessionByName(FSessionName);
    return s->OpenDatabase(FDatabaseName);
}

// Runs before OpenDatabase looks the name up. It acts when the dataset's own session has no such
// database but the default session has one, and asks that database to bind its session again.
void TKORVELDBDataSet::MoveDefaultSessionDatabase() {
    if (FSessionName.empty() || FDatabaseName.empty()) return;
    TKORVELEngineInstance* i = GetKORVELEngineInstance();
    TKORVELSession* session = i ? i->FindSession(FSessionName) : nullptr;
    TKORVELSession* fallback = GetDefaultSession();
    if (!session || !fallback || session == fallback || session->FindDatabaseForOpen(FDatabaseName)) return;
    if (TKORVELDatabase* d = fallback->FindDatabase(FDatabaseName)) d->BindSession(false);
}

// Each bit is one reason to hold the database. The first bit set opens and registers, the last one
// cleared unregisters and closes. With bits 0 and 6 set the mask is 0x41; clearing 0 leaves 0x40
// and the database stays. The result is the bit's former state, which lets a caller undo its own
// hold and no other.
bool TKORVELDBDataSet::SetDatabaseFlag(int flag, bool value) {
    if (flag < 0 || flag > 15) return false;
    const uint16_t bit = static_cast<uint16_t>(1u << flag);
    const bool was = (FDBFlags & bit) != 0;
    if (value) {
        if (was) return true;
        if (FDBFlags == 0) {
            MoveDefaultSessionDatabase();
            FDatabase = OpenDatabase();
            FDatabase->RegisterClient(this);
        }
        // Set after the open, so an OpenDatabase that throws leaves the mask at zero and the next
        // call tries again.
        FDBFlags |= bit;
    } else if (was) {
        FDBFlags &= static_cast<uint16_t>(~bit);
        if (FDBFlags == 0 && FDatabase) {
            TKORVELDatabase* d = FDatabase;
            FDatabase = nullptr;
            d->UnRegisterClient(this);
            if (TKORVELSession* s = d->Session()) s->CloseDatabase(d);
        }
    }
    return was;
}

void TKORVELDBDataSet::CloseForDatabase() {
    TKORVELDatabase* d = FDatabase;
    if (d) d->UnRegisterClient(this);
    try {
        Close();
    } catch (...) {
        // The database closes regardless: a dataset that fails to close still lets it go.
    }
    FDatabase = nullptr;
    // Drops the remaining holds directly, without the session's CloseDatabase, since the database
    // is already closing.
    FDBFlags = 0;
}

void TKORVELDBDataSet::OpenCursor(bool infoQuery) {
    SetDatabaseFlag(0, true);
    TKORVELDataSet::OpenCursor(infoQuery);
}

// Flag 0 is the cursor's hold. It is released after the base class has let go of the cursor, and
// also when that raises.
void TKORVELDBDataSet::CloseCursor() {
    try {
        TKORVELDataSet::CloseCursor();
    } catch (...) {
        SetDatabaseFlag(0, false);
        throw;
    }
    SetDatabaseFlag(0, false);
}

}  // namespace korvel
