// The table component over tables shaped like the program's: opening, reading, editing with record
// locks, appending, deleting, indexes, keys, ranges, master/detail, filters, Locate and Lookup,
// properties of a closed table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "engine/core/files/file_registry.h"
#include "engine/core/files/session.h"
#include "platform/dataset/dataset/links.h"
#include "tests/engine/components/table_test_util.h"

using namespace korvel;
using namespace korvel::tabletest;
using namespace platform;
using korvel::comptest::ErrorOf;

namespace {

class TableComponent : public TableTest {};

TEST_F(TableComponent, OpensByNameOrPathAndReadsEveryRow) {
    MakeClients(5);
    MakeReceivables(2, 3);
    auto t = Table("T06_AREC");
    t->Open();
    EXPECT_EQ(t->RecordCount(), 6);
    EXPECT_EQ(t->FieldCount(), 16);
    std::vector<std::string> docs;
    for (t->First(); !t->Eof(); t->Next()) docs.push_back(t->FieldByName("T06_Documento")->AsString());
    EXPECT_EQ(docs, (std::vector<std::string>{"D1-1", "D1-2", "D1-3", "D2-1", "D2-2", "D2-3"}));
    t->First();
    EXPECT_DOUBLE_EQ(t->FieldByName("T06_Valor")->AsFloat(), 101.25);
    EXPECT_DOUBLE_EQ(t->FieldByName("T06_Vencimento")->AsDateTime(), EncodeDate(2024, 2, 2));
    EXPECT_EQ(t->FieldByName("T06_Vencimento")->AsString(), "02/02/2024");
    EXPECT_TRUE(t->FieldByName("T06_Quitacao")->IsNull());
    EXPECT_EQ(t->FieldByName("T06_NumTitulo")->AsInteger(), 1);
    t->Close();

    // A path names the folder and the table file.
    auto p = std::make_unique<TKORVELTable>();
    p->SetTableName(dir.Path() + "/T04_CLIE.dat");
    EXPECT_EQ(p->TableName(), "T04_CLIE.dat");
    EXPECT_EQ(p->DatabaseName(), dir.Path() + "/");
    p->Open();
    EXPECT_EQ(p->RecordCount(), 5);
    EXPECT_EQ(p->FieldByName("T04_Cliente")->AsString(), "CLIENTE Y");
    EXPECT_EQ(p->FullTableName(), dir.Path() + "/T04_CLIE.dat");
    EXPECT_EQ(ErrorOf([&] { p->SetTableName("T06_AREC"); }), "Cannot perform this operation on an open dataset");
    p->Close();

    auto unnamed = std::make_unique<TKORVELTable>();
    unnamed->SetDatabaseName("Dados");
    EXPECT_EQ(ErrorOf([&] { unnamed->Open(); }), "Missing table name");
    EXPECT_FALSE(unnamed->Active());
}

TEST_F(TableComponent, AutoIncrementFieldsAreNeverRequiredAndHiddenFieldsGetNoField) {
    MakeClients(2);
    auto t = Table("T04_CLIE");
    t->Open();
    TField* number = t->FieldByName("T04_NumCliente");
    EXPECT_EQ(number->DataType(), TFieldType::ftAutoInc);
    EXPECT_FALSE(number->Required());
    EXPECT_EQ(t->FieldByName("T04_Desativado")->DataType(), TFieldType::ftBoolean);
    t->Append();
    t->FieldByName("T04_Cliente")->SetAsString("NOVO");
    t->Post();  // the engine numbers the row
    EXPECT_EQ(number->AsInteger(), 3);
    t->Close();

    // A field the cursor marks hidden (as result tables mark theirs) has no definition and no field.
    class THidingTable : public TKORVELTable {
    protected:
        TDataCursor* CreateHandle() override {
            TDataCursor* c = TKORVELTable::CreateHandle();
            c->GetFieldDefinition(kEndereco)->Hidden = true;
            return c;
        }
    } h;
    h.SetDatabaseName("Dados");
    h.SetTableName("T04_CLIE");
    h.Open();
    EXPECT_EQ(h.FieldCount(), 30);
    EXPECT_EQ(h.FindField("T04_ENDERECO"), nullptr);
    EXPECT_EQ(h.FieldByName("T04_CIDADE")->AsString(), "Campinas");
}

// In a child process: tries to lock the first record of T04_CLIE; exits with 0 when the lock
// attempt failed with 10258, 1 when it succeeded, 2 on any other outcome.
int ChildLockAttempt(const std::string& folder) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 2;
        try {
            GetFileRegistry().Reset();
            TDataEngine* engine = GetKORVELEngineInstance()->Handle();
            TDataSession s(engine);
            s.SetLockRetries(2);
            s.SetLockWait(1);
            TDataDirectory d(&s, "outro", folder + "/", false);
            TDataCursor c(d);
            c.SetTableName("T04_CLIE");
            c.OpenCursor();
            c.SetToBegin();
            std::vector<uint8_t> r(c.RecordSize(), 0);
            c.GetNextRecord(r.data());
            try {
                c.LockRecord();
                c.UnlockRecord();
                code = 1;
            } catch (const EEngineError& e) {
                code = e.ErrorCode == 10258 ? 0 : 2;
            }
            c.CloseCursor(false);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            code = 2;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST_F(TableComponent, EditTakesTheRecordLockUntilPostAndAnotherProcessSeesIt) {
    MakeClients(3);
    auto t = Table("T04_CLIE");
    t->Open();
    EXPECT_EQ(ChildLockAttempt(dir.Path()), 1);
    t->Edit();
    EXPECT_TRUE(t->RecordIsLocked());
    EXPECT_EQ(ChildLockAttempt(dir.Path()), 0);  // 10258 while the edit holds the record
    t->FieldByName("T04_CIDADE")->SetAsString("Jundiaí");
    EXPECT_EQ(t->FieldByName("T04_CIDADE")->OldValue(), TVariant("Campinas"));
    t->Post();
    EXPECT_FALSE(t->RecordIsLocked());
    EXPECT_EQ(ChildLockAttempt(dir.Path()), 1);
    // Cancel releases the lock too.
    t->Edit();
    t->Cancel();
    EXPECT_EQ(ChildLockAttempt(dir.Path()), 1);
    t->Close();
    t->Open();
    EXPECT_EQ(t->FieldByName("T04_CIDADE")->AsString(), "Jundiaí");
}

TEST_F(TableComponent, AppendWithAndWithoutCopyOnAppendAndDelete) {
    MakeClients(3);
    auto t = Table("T04_CLIE");
    t->Open();
    t->Next();  // client 2, "CLIENTE X", Santos
    t->Append();
    EXPECT_TRUE(t->FieldByName("T04_CIDADE")->IsNull());  // the engine's defaults
    t->FieldByName("T04_Cliente")->SetAsString("QUARTO");
    t->Post();
    EXPECT_EQ(t->RecordCount(), 4);
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 4);

    t->SetCopyOnAppend(true);
    t->First();
    t->Next();
    t->Append();
    EXPECT_EQ(t->FieldByName("T04_CIDADE")->AsString(), "Santos");  // a copy of client 2
    EXPECT_EQ(t->FieldByName("T04_Cliente")->AsString(), "CLIENTE X");
    EXPECT_TRUE(t->FieldByName("T04_NumCliente")->IsNull());  // numbered anew on post
    t->FieldByName("T04_Cliente")->SetAsString("QUINTO");
    t->Post();
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 5);
    EXPECT_EQ(t->FieldByName("T04_CIDADE")->AsString(), "Santos");

    // Delete removes the row; the next one becomes current.
    t->First();
    t->Delete();
    EXPECT_EQ(t->RecordCount(), 4);
    EXPECT_EQ(t->FieldByName("T04_NumCliente")->AsInteger(), 2);
    t->Close();
    t->Open();
    EXPECT_EQ(t->RecordCount(), 4);
    EXPECT_FALSE(t->Locate("T04_NumCliente", TVariant(int32_t{1}), 0));
}

}  // namespace
