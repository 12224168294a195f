// Record triggers and record error handlers through the record object, which works on the engine's
// own record image: a before-insert change is stored, an after-insert handler sees the written
// record, a raising before-update handler fails the update with the trigger error naming the table,
// and error handlers retry or abort the operation.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/components/error/engine_error.h"
#include "engine/components/instance/engine_instance.h"
#include "engine/components/record/record.h"
#include "tests/engine/components/table_test_util.h"

using namespace korvel;
using namespace korvel::tabletest;
using namespace platform;

namespace {

class RecordTriggers : public TableTest {
protected:
    void TearDown() override {
        TKORVELEngineInstance& i = Instance();
        i.BeforeInsertTrigger = i.AfterInsertTrigger = i.BeforeUpdateTrigger = i.AfterUpdateTrigger = nullptr;
        i.BeforeDeleteTrigger = i.AfterDeleteTrigger = nullptr;
        i.OnInsertError = i.OnUpdateError = i.OnDeleteError = nullptr;
        TableTest::TearDown();
    }
};

TEST_F(RecordTriggers, BeforeInsertChangesAreStoredAndAfterInsertSeesTheWrittenRecord) {
    MakeClients(2);
    TKORVELEngineInstance& i = Instance();
    std::vector<std::string> seen;
    i.BeforeInsertTrigger = [&](TKORVELEngineInstance& sender, TKORVELSession&, TKORVELDatabase& d,
                                const std::string& table, TKORVELRecord& r) {
        EXPECT_EQ(&sender, &i);
        EXPECT_EQ(d.Handle(), db->Handle());
        seen.push_back("before " + table + " " + r.FieldByName("T04_Cliente")->AsString());
        EXPECT_TRUE(r.FieldByName("T04_NumCliente")->IsNull());  // not numbered yet
        r.FieldByName("T04_Cliente")->SetAsString(r.FieldByName("T04_Cliente")->AsString() + " (NOVO)");
        r.FieldByName("T04_CIDADE")->SetAsString("Jundiai");
    };
    i.AfterInsertTrigger = [&](TKORVELEngineInstance&, TKORVELSession&, TKORVELDatabase&, const std::string&,
                               TKORVELRecord& r) {
        seen.push_back("after " + r.FieldByName("T04_Cliente")->AsString() + " " +
                       std::to_string(r.FieldByName("T04_NumCliente")->AsInteger()) + " " +
                       r.FieldByName("T04_CIDADE")->AsString());
        EXPECT_GT(r.RecordID(), 0);
        EXPECT_EQ(r.RecordHash().size(), 32u);
    };
    auto t = Table("T04_CLIE");
    t->Open();
    t->Append();
    t->FieldByName("T04_Cliente")->SetAsString("TERCEIRO");
    t->Post();
    EXPECT_EQ(seen, (std::vector<std::string>{"before T04_CLIE TERCEIRO", "after TERCEIRO (NOVO) 3 Jundiai"}));
    t->Close();
    i.BeforeInsertTrigger = i.AfterInsertTrigger = nullptr;
    // What the table holds, read again.
    t->Open();
    t->Last();
    EXPECT_EQ(t->FieldByName("T04_Cliente")->AsString(), "TERCEIRO (NOVO)");
    EXPECT_EQ(t->FieldByName("T04_CIDADE")->AsString(), "Jundiai");
}

TEST_F(RecordTriggers, ARaisingBeforeUpdateHandlerFailsTheUpdateWithTheTriggerError) {
    MakeClients(2);
    TKORVELEngineInstance& i = Instance();
    std::string oldName;
    i.BeforeUpdateTrigger = [&](TKORVELEngineInstance&, TKORVELSession&, TKORVELDatabase&, const std::string&,
                                TKORVELRecord& r) {
        oldName = r.FieldByName("T04_Cliente")->OldValue().AsString();
        EXPECT_EQ(r.FieldByName("T04_Cliente")->AsString(), "MUDADO");
        r.FieldByName("T04_CIDADE")->SetAsString("Lost");
        throw std::runtime_error("no changes today");
    };
    auto t = Table("T04_CLIE");
    t->Open();
    const std::string name = t->FieldByName("T04_Cliente")->AsString();
    t->Edit();
    t->FieldByName("T04_Cliente")->SetAsString("MUDADO");
    try {
        t->Post();
        FAIL() << "the update went through";
    } catch (const EKORVELEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 11314);
        EXPECT_EQ(ErrorTableName(e), "T04_CLIE");
        EXPECT_NE(std::string(e.what()).find("An error occurred during a trigger on the table 'T04_CLIE' - no changes today"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(oldName, name);
    t->Cancel();
    i.BeforeUpdateTrigger = nullptr;
    t->Refresh();
    t->First();
    EXPECT_EQ(t->FieldByName("T04_Cliente")->AsString(), name);
    EXPECT_EQ(t->FieldByName("T04_CIDADE")->AsString(), "Campinas");
}

TEST_F(RecordTriggers, ErrorHandlersRetryWithACorrectedRecordOrAbortSilently) {
    Create("T09_GRUP", {Fld(1, "T09_NumGrupo", fldINTEGER), Fld(2, "T09_Grupo", fldSTRING, 30)}, {},
           IndexOn("", 1, true));
    TKORVELEngineInstance& i = Instance();
    auto t = Table("T09_GRUP");
    t->Open();
    const auto add = [&](int num, const std::string& name) {
        t->Append();
        t->FieldByName("T09_NumGrupo")->SetAsInteger(num);
        t->FieldByName("T09_Grupo")->SetAsString(name);
        t->Post();
    };
    add(1, "DESPESAS");
    // Without a handler a key violation is an error.
    EXPECT_THROW(add(1, "DUPLICADO"), EKORVELEngineError);
    t->Cancel();

    // Retry: the handler gives the record a free key and the insert is repeated.
    int calls = 0;
    i.OnInsertError = [&](TKORVELEngineInstance&, TKORVELSession&, TKORVELDatabase&, const std::string& table,
                          TKORVELRecord& r, const std::exception& e, TDataAction& action) {
        ++calls;
        EXPECT_EQ(table, "T09_GRUP");
        EXPECT_NE(dynamic_cast<const EKORVELEngineError*>(&e), nullptr);
        EXPECT_TRUE(r.IsEditing());
        r.FieldByName("T09_NumGrupo")->SetAsInteger(r.FieldByName("T09_NumGrupo")->AsInteger() + 10);
        action = TDataAction::daRetry;
    };
    add(1, "RECEITAS");
    EXPECT_EQ(calls, 1);
    t->Refresh();
    EXPECT_TRUE(t->Locate("T09_NumGrupo", TVariant(11), 0));
    EXPECT_EQ(t->FieldByName("T09_Grupo")->AsString(), "RECEITAS");

    // Abort: the insert ends without an error and without a record.
    i.OnInsertError = [&](TKORVELEngineInstance&, TKORVELSession&, TKORVELDatabase&, const std::string&,
                          TKORVELRecord&, const std::exception&, TDataAction& action) { action = TDataAction::daAbort; };
    const int before = t->RecordCount();
    EXPECT_THROW(add(1, "OUTRA"), EAbort);
    t->Cancel();
    t->Refresh();
    EXPECT_EQ(t->RecordCount(), before);
    EXPECT_FALSE(t->Locate("T09_Grupo", TVariant(std::string("OUTRA")), 0));
}

}  // namespace

namespace {

// The record object's field access by name and by BLOB, and the writes it refuses quietly: the old
// image in an update, any field outside an edit.
TEST_F(RecordTriggers, TheRecordObjectReadsAndWritesByNameAndLeavesTheOldImageAlone) {
    Create("NOTAS", {Fld(1, "ID", fldINTEGER), Fld(2, "Nome", fldSTRING, 20), Fld(3, "Texto", fldBLOB, 0, fldstMEMO)},
           {}, IndexOn("", 1, true));
    auto t = Table("NOTAS");
    t->Open();
    t->Append();
    t->FieldByName("ID")->SetAsInteger(1);
    t->FieldByName("Nome")->SetAsString("um");
    t->FieldByName("Texto")->SetAsString("texto guardado");
    t->Post();

    TKORVELEngineInstance& i = Instance();
    std::vector<std::string> seen;
    i.BeforeUpdateTrigger = [&](TKORVELEngineInstance&, TKORVELSession&, TKORVELDatabase&, const std::string&,
                                TKORVELRecord& r) {
        const TVariant both = r.GetFieldValue("ID;Nome");
        ASSERT_TRUE(both.IsArray());
        ASSERT_EQ(both.ArrayCount(), 2u);
        seen.push_back(both[0].AsString() + " " + both[1].AsString());
        std::vector<uint8_t> blob;
        const int size = r.GetBlobFieldData(r.FieldByName("Texto")->FieldNo(), blob);
        seen.push_back(std::string(blob.begin(), blob.begin() + size));
        TField* name = r.FieldByName("Nome");
        r.DataSet().SetStateFieldValue(TDataSetState::dsOldValue, *name, TVariant(std::string("velho")));
        seen.push_back(name->OldValue().AsString());
        r.SetFieldValue("ID;Nome", TVariant::FromArray({TVariant(int32_t{2}), TVariant(std::string("DOIS"))}));
        // A BLOB written through the record's stream is the one stored.
        auto out = r.CreateBlobStream(r.FieldByName("Texto"), TBlobStreamMode::bmWrite);
        out->Write("texto do gatilho", 16);
        out.reset();
        auto in = r.CreateBlobStream(r.FieldByName("Texto"), TBlobStreamMode::bmRead);
        std::string back(static_cast<size_t>(in->Size()), '\0');
        in->Read(back.data(), static_cast<int64_t>(back.size()));
        seen.push_back(back);
        EXPECT_THROW(r.SetFieldValue("ID;Nome", TVariant(int32_t{3})), EDatabaseError);
    };
    i.AfterUpdateTrigger = [&](TKORVELEngineInstance&, TKORVELSession&, TKORVELDatabase&, const std::string&,
                               TKORVELRecord& r) {
        // One record: Next reaches the end, Prior the beginning.
        TKORVELRecordDataSet& one = r.DataSet();
        EXPECT_EQ(one.RecordCount(), 1);
        EXPECT_EQ(one.RecNo(), r.RecNo());
        one.Next();
        EXPECT_TRUE(one.Eof());
        one.Prior();
        EXPECT_TRUE(one.Bof());
        EXPECT_FALSE(one.Eof());
        TField* name = r.FieldByName("Nome");
        const std::string other = "x";
        r.DataSet().SetFieldData(name, other.c_str());  // not in edit: nothing happens
        seen.push_back(name->AsString());
        // A BLOB stream asked for writing outside an edit falls back to reading: the stored value
        // is there to read, a write reports its count and changes nothing.
        auto s = r.CreateBlobStream(r.FieldByName("Texto"), TBlobStreamMode::bmWrite);
        EXPECT_EQ(s->Size(), 16);
        EXPECT_EQ(s->Write("zz", 2), 2);
        EXPECT_EQ(s->Seek(0, TSeekOrigin::soCurrent), 2);
        s->Seek(0, TSeekOrigin::soBeginning);
        std::string back(16, '\0');
        EXPECT_EQ(s->Read(back.data(), 16), 16);
        seen.push_back(back);
    };
    t->Edit();
    t->FieldByName("Nome")->SetAsString("novo");
    t->Post();
    EXPECT_EQ(seen, (std::vector<std::string>{"1 novo", "texto guardado", "um", "texto do gatilho", "DOIS",
                                              "texto do gatilho"}));
    i.BeforeUpdateTrigger = i.AfterUpdateTrigger = nullptr;
    auto fresh = Table("NOTAS");
    fresh->Open();
    EXPECT_EQ(fresh->FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(fresh->FieldByName("Nome")->AsString(), "DOIS");
    EXPECT_EQ(fresh->FieldByName("Texto")->AsString(), "texto do gatilho");
    fresh->Close();
    t->Refresh();
    t->First();

    // The dataset refuses an old-value write outright.
    t->Edit();
    try {
        t->SetStateFieldValue(TDataSetState::dsOldValue, *t->FieldByName("Nome"), TVariant(std::string("y")));
        FAIL() << "written";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Field 'Nome' cannot be modified");
    }
    t->Cancel();
    t->Close();
    EXPECT_TRUE(fresh->VerifyTable());  // no BLOB block lost or shared
}

// The handlers before an update and a delete read the record's BLOBs through private copies: the
// table keeps its chains (read again, written again, verified), a BLOB the update's handler writes is
// stored, a delete's handler writing one is refused with the trigger error, and no copy outlives
// its call.
TEST_F(RecordTriggers, BlobCopiesBeforeUpdateAndDeleteNeverReachTheStoredRecord) {
    Create("NOTAS", {Fld(1, "ID", fldINTEGER), Fld(2, "Nome", fldSTRING, 20), Fld(3, "Texto", fldBLOB, 0, fldstMEMO),
                     Fld(4, "Nota", fldBLOB, 0, fldstMEMO)},
           {}, IndexOn("", 1, true));
    auto t = Table("NOTAS");
    t->Open();
    for (int id = 1; id <= 3; ++id) {
        t->Append();
        t->FieldByName("ID")->SetAsInteger(id);
        t->FieldByName("Nome")->SetAsString("n" + std::to_string(id));
        t->FieldByName("Texto")->SetAsString("texto " + std::to_string(id) + std::string(3000, 'x'));
        t->FieldByName("Nota")->SetAsString("nota " + std::to_string(id));
        t->Post();
    }
    auto blobOf = [](TKORVELRecord& r, const char* field) {
        std::vector<uint8_t> blob;
        const int size = r.GetBlobFieldData(r.FieldByName(field)->FieldNo(), blob);
        return std::string(blob.begin(), blob.begin() + size);
    };
    TKORVELEngineInstance& i = Instance();
    std::vector<std::string> seen;
    bool writeOnDelete = false;
    i.BeforeUpdateTrigger = [&](TKORVELEngineInstance&, TKORVELSession&, TKORVELDatabase&, const std::string&,
                                TKORVELRecord& r) {
        const std::string texto = blobOf(r, "Texto");
        seen.push_back(texto.substr(0, 7) + "/" + std::to_string(texto.size()) + " " + blobOf(r, "Nota"));
        auto out = r.CreateBlobStream(r.FieldByName("Nota"), TBlobStreamMode::bmWrite);
        const std::string nota = "gatilho " + r.FieldByName("Nome")->AsString();
        out->Write(nota.data(), static_cast<int64_t>(nota.size()));
    };
    i.BeforeDeleteTrigger = [&](TKORVELEngineInstance&, TKORVELSession&, TKORVELDatabase&, const std::string&,
                                TKORVELRecord& r) {
        seen.push_back("apaga " + blobOf(r, "Nota") + " " + std::to_string(blobOf(r, "Texto").size()));
        if (writeOnDelete) r.CreateBlobStream(r.FieldByName("Texto"), TBlobStreamMode::bmWrite)->Write("y", 1);
    };
    t->First();
    t->Edit();
    t->FieldByName("Nome")->SetAsString("um");
    t->Post();
    // The caller's own new value of a BLOB is what the handler reads, and then overwrites.
    t->Next();
    t->Edit();
    t->FieldByName("Nota")->SetAsString("do usuario");
    t->Post();
    t->Next();
    t->Delete();
    // A second update of the same record reads what the first one stored.
    t->First();
    t->Edit();
    t->FieldByName("Nome")->SetAsString("de novo");
    t->Post();
    writeOnDelete = true;
    t->First();
    try {
        t->Delete();
        FAIL() << "the delete went through";
    } catch (const EKORVELEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 11314);
        EXPECT_NE(std::string(e.what()).find("private copy"), std::string::npos) << e.what();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"texto 1/3007 nota 1", "texto 2/3007 do usuario", "apaga nota 3 3007",
                                              "texto 1/3007 gatilho um", "apaga gatilho de novo 3007"}));
    // The copies end with each call and written BLOBs with their write: updates by the hundred
    // exhaust no BLOB handle.
    for (int k = 0; k < 300; ++k) {
        t->First();
        t->Edit();
        t->FieldByName("Nome")->SetAsString("volta " + std::to_string(k));
        t->FieldByName("Texto")->SetAsString("texto 1" + std::string(3000, 'x'));
        t->Post();
    }
    EXPECT_EQ(seen.back(), "texto 1/3007 gatilho volta 298");
    i.BeforeUpdateTrigger = i.BeforeDeleteTrigger = nullptr;
    t->Close();

    auto fresh = Table("NOTAS");
    fresh->Open();
    std::vector<std::string> rows;
    for (fresh->First(); !fresh->Eof(); fresh->Next())
        rows.push_back(fresh->FieldByName("Nome")->AsString() + " " + fresh->FieldByName("Texto")->AsString().substr(0, 7) +
                       "/" + std::to_string(fresh->FieldByName("Texto")->AsString().size()) + " " +
                       fresh->FieldByName("Nota")->AsString());
    EXPECT_EQ(rows, (std::vector<std::string>{"volta 299 texto 1/3007 gatilho volta 299", "n2 texto 2/3007 gatilho n2"}));
    fresh->Close();
    EXPECT_TRUE(fresh->VerifyTable());  // no BLOB block lost or shared
}

}  // namespace
