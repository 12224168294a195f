// Delimited text export and import through files: round trips of every field type under two
// formats with and without headers, the exact text written, and the lines import must read or
// refuse (last line without a line end, header order, short and long lines, values across blocks).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine/errors.h"
#include "engine/core/files/base_file.h"
#include "engine/core/interchange/delimited_text.h"
#include "platform/os/open_beneath.h"
#include "tests/engine/core/interchange/test_util.h"
#include "tests/engine/core/table_checker.h"
#include "tests/support/scratch.h"

namespace korvel::interchangetest {
namespace {

using dbtest::ErrorOf;

class DelimitedTextTest : public InterchangeTest {
protected:
    std::string Path(const std::string& name) const { return dir.path + name; }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::vector<TFieldDefinition> Columns(TDataCursor& c, const std::vector<std::string>& names) {
        std::vector<TFieldDefinition> out;
        for (const std::string& n : names) out.push_back(*c.GetFieldDefinitionByName(n));
        return out;
    }
    static std::vector<std::optional<TFieldDefinition>> Optional(const std::vector<TFieldDefinition>& defs) {
        return {defs.begin(), defs.end()};
    }
    static EEngineError Raised(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const EEngineError& e) {
            return e;
        }
        return EEngineError(0, {}, "");
    }
};

std::vector<std::string> NamesOf(const std::vector<TFieldDefinition>& fields) {
    std::vector<std::string> out;
    for (const auto& f : fields) out.push_back(f.FieldName);
    return out;
}

TEST_F(DelimitedTextTest, ExportThenImportRoundTripsEveryTypeUnderBothFormatsWithAndWithoutHeaders) {
    TDataCursor& source = Create("origem", AllTypeFields());
    for (const TRow& r : SampleRows()) AddRow(source, r);
    const std::vector<std::string> names = NamesOf(AllTypeFields());
    struct TCase {
        const char* Name;
        TDelimitedTextFormat Format;
    };
    const TCase cases[] = {
        {"neutral", {',', "yyyy-mm-dd", "hh:mm:ss.zzz ampm", '.', false}},
        {"neutral+headers", {',', "yyyy-mm-dd", "hh:mm:ss.zzz ampm", '.', true}},
        {"pt-BR", {';', "dd/mm/yyyy", "hh:mm:ss.zzz", ',', false}},
        {"pt-BR+headers", {';', "dd/mm/yyyy", "hh:mm:ss.zzz", ',', true}},
    };
    int n = 0;
    for (const TCase& k : cases) {
        const std::string table = "copia" + std::to_string(n++);
        const std::string file = table + ".txt";
        EXPECT_EQ(ExportTable(source, Path(file), Columns(source, names), k.Format), 3) << k.Name;
        TDataCursor& target = Create(table, AllTypeFields());
        const auto columns = k.Format.Headers ? std::vector<std::optional<TFieldDefinition>>{}
                                              : Optional(Columns(target, names));
        EXPECT_EQ(ImportTable(target, Path(file), columns, k.Format), 3) << k.Name << "\n" << Read(file);
        std::vector<TRow> expected = Rows(source);
        for (TRow& r : expected) r["Memo"] = "<null>";  // BLOBs travel as empty columns
        EXPECT_EQ(Rows(target), expected) << k.Name << "\n" << Read(file);
    }
}

// A file exported with a date and time format imports back with the same format: minutes written
// as "nn", fields without separators.
TEST_F(DelimitedTextTest, FilesExportedWithAFormatImportBackWithIt) {
    const std::vector<TFieldDefinition> fields = {F(1, "ID", fldINTEGER), F(2, "Dia", fldDATE), F(3, "Hora", fldTIME),
                                                  F(4, "Quando", fldTIMESTAMP)};
    TDataCursor& source = Create("datas", fields);
    AddRow(source, {{"ID", "1"}, {"Dia", "2023-03-21"}, {"Hora", "23:59:59"}, {"Quando", "2023-12-31 23:59:58"}});
    AddRow(source, {{"ID", "2"}, {"Dia", "1999-01-02"}, {"Hora", "00:01:02"}, {"Quando", "2000-02-29 12:34:56"}});
    const TDelimitedTextFormat formats[] = {
        {',', "yyyymmdd", "hh:nn:ss", '.', false},
        {';', "ddmmyyyy", "hhnnss", ',', true},
        {',', "yyyy-mm-dd", "hh:mm:ss", '.', false},
    };
    int n = 0;
    for (const TDelimitedTextFormat& f : formats) {
        const std::string table = "datas" + std::to_string(n++);
        const std::string file = table + ".txt";
        const auto columns = Columns(source, {"ID", "Dia", "Hora", "Quando"});
        EXPECT_EQ(ExportTable(source, Path(file), columns, f), 2);
        TDataCursor& target = Create(table, fields);
        EXPECT_EQ(ImportTable(target, Path(file), f.Headers ? std::vector<std::optional<TFieldDefinition>>{}
                                                             : Optional(columns),
                              f),
                  2)
            << Read(file);
        EXPECT_EQ(Rows(target), Rows(source)) << f.DateFormat << " " << f.TimeFormat << "\n" << Read(file);
    }
    EXPECT_NE(Read("datas0.txt").find("20230321,23:59:59,20231231 23:59:58"), std::string::npos) << Read("datas0.txt");
}

TEST_F(DelimitedTextTest, ExportWritesQuotedStringsPlainValuesAndEmptyBlobs) {
    TDataCursor& c = Create("exp", {F(1, "ID", fldINTEGER), F(2, "Nome", fldSTRING, 20), F(3, "Valor", fldFLOAT),
                                    F(4, "Obs", fldBLOB, 0, fldstMEMO)});
    const auto cols = Columns(c, {"Nome", "ID", "Valor", "Obs"});
    TDelimitedTextFormat f{';', "dd/mm/yyyy", "hh:mm:ss", ',', true};
    EXPECT_EQ(ExportTable(c, Path("vazio.txt"), cols, f), 0);
    EXPECT_EQ(Read("vazio.txt"), "Nome;ID;Valor;Obs\r\n");
    AddRow(c, {{"ID", "7"}, {"Nome", "Sa \"Bia\";x"}, {"Valor", "2.5"}, {"Obs", "memo"}});
    AddRow(c, {{"ID", "8"}});
    f.Headers = false;
    EXPECT_EQ(ExportTable(c, Path("dois.txt"), cols, f), 2);
    EXPECT_EQ(Read("dois.txt"), "\"Sa \"\"Bia\"\";x\";7;2,5;\r\n;8;;\r\n");
    EXPECT_EQ(ErrorOf([&] { ExportTable(c, Path("nada.txt"), {}, f); }), KORVEL_EXPORTERROR);
}

// An export never writes over a file a database keeps its tables in, nor takes a name the engine
// keeps for its own files there, in any case: the table stays readable.
TEST_F(DelimitedTextTest, ExportRefusesTheFilesOfTables) {
    TDataCursor& c = Create("exp", {F(1, "ID", fldINTEGER)});
    AddRow(c, {{"ID", "7"}});
    TDataCursor& victim = Create("victim", {F(1, "ID", fldINTEGER)});
    AddRow(victim, {{"ID", "1"}});
    const auto cols = Columns(c, {"ID"});
    const TDelimitedTextFormat f{';', "dd/mm/yyyy", "hh:mm:ss", ',', false};
    const std::string before = Read("victim.dat");
    for (const char* name : {"victim.dat", "VICTIM.IDX", "victim.blb", "victim.dbk", "korvel.lck", "KORVEL.JNL",
                             "korvel.swp", "KORVEL.SWP", "korvel.restore", "Korvel.Backup", "victim.dat.swapnew",
                             "VICTIM.SWAPOLD", "victim.idx.new", "Victim.Dat.New"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ErrorOf([&] { ExportTable(c, Path(name), cols, f); }), KORVEL_EXPORTERROR);
    }
    EXPECT_EQ(Read("victim.dat"), before);
    EXPECT_FALSE(std::filesystem::exists(Path("victim.blb")));
    EXPECT_EQ(ExportTable(c, Path("victim.txt"), cols, f), 1);
    EXPECT_EQ(ExportTable(c, Path("other.dbk"), cols, f), 1) << "no table other beside it";
    EXPECT_EQ(ExportTable(c, Path("victim.new"), cols, f), 1) << "no table file staged";
    EXPECT_EQ(ExportTable(c, Path("korvel_rows.txt"), cols, f), 1);
}

// The engine's names are refused only in a folder that holds a database (its lock file, a file of
// the engine's own or a table's data file), where they would stand beside its files; in an empty
// folder or one of other files every name is free.
TEST_F(DelimitedTextTest, AnExportTakesAnyNameInAFolderWithoutADatabase) {
    TDataCursor& c = Create("exp", {F(1, "ID", fldINTEGER)});
    AddRow(c, {{"ID", "7"}});
    const auto cols = Columns(c, {"ID"});
    const TDelimitedTextFormat f{';', "dd/mm/yyyy", "hh:mm:ss", ',', false};
    const char* const engineNames[] = {"Korvel.csv", "korvel.lck", "KORVEL.JNL", "x.dat", "X.IDX", "x.blb",
                                       "x.dat.swapnew", "x.idx.new"};
    std::filesystem::create_directories(Path("empty"));
    std::filesystem::create_directories(Path("papers"));
    Write("papers/notes.txt", "n");
    for (const char* folder : {"empty/", "papers/"})
        for (const char* name : engineNames) {
            SCOPED_TRACE(std::string(folder) + name);
            EXPECT_EQ(ExportTable(c, Path(std::string(folder) + name), cols, f), 1);
            std::filesystem::remove(Path(std::string(folder) + name));
        }
    // A folder holding only a lock file, only a journal or only a table's data file is a database's.
    for (const char* mark : {"korvel.lck", "korvel.jnl", "t.dat"}) {
        const std::string folder = std::string("db_") + mark + "/";
        std::filesystem::create_directories(Path(folder));
        Write(folder + mark, "");
        for (const char* name : engineNames) {
            SCOPED_TRACE(folder + name);
            EXPECT_EQ(ErrorOf([&] { ExportTable(c, Path(folder + name), cols, f); }), KORVEL_EXPORTERROR);
        }
        EXPECT_EQ(ExportTable(c, Path(folder + "rows.csv"), cols, f), 1);
    }
}

// A session a server confines to its folders (the check itself is the server's; none here) and
// the swap of a file for a link to one outside the folder, as another client of the folder could
// make it: while the update right is checked for writing over an existing file, or at the last
// moment before the file is opened or created (whichever comes first).
std::function<void()> gSwap;
std::string gSwapFile;
void NoFolderCheck(void*, const std::string&, bool) {}
void Swap() {
    if (std::function<void()> swap = std::exchange(gSwap, nullptr)) swap();
}
void SwapOnRightsCheck(void*, TSessionDataDirectory*, uint32_t) { Swap(); }
bool SwapBeforeOpen(TFileOperation operation, const std::string& fileName) {
    const bool opening = operation == TFileOperation::Create || operation == TFileOperation::Open;
    if (opening && fileName.size() >= gSwapFile.size() &&
        fileName.compare(fileName.size() - gSwapFile.size(), gSwapFile.size(), gSwapFile) == 0)
        Swap();
    return false;
}

// Every file a server's client names (an export, an import, a backup, its information, a restore)
// is the one its check found inside the database's folder: a link swapped in after the check (for
// the file or for a folder on its way) and a second name (a hard link) of a file outside the folder
// are refused, what is outside is neither written nor read, and a plain file of the folder serves.
// Once through openat2 and once walking the name a component at a time, as where it is missing.
TEST_F(DelimitedTextTest, AServedClientReadsAndWritesNoFileOutsideItsFolderThroughALinkOrASecondName) {
    namespace fs = std::filesystem;
    TDataCursor& c = Create("exp", {F(1, "ID", fldINTEGER)});
    AddRow(c, {{"ID", "7"}});
    TDataCursor& saved = Create("bk", {F(1, "ID", fldINTEGER)});
    AddRow(saved, {{"ID", "1"}});
    saved.CloseCursor();
    TDataDirectory& database = c.DataDirectory();
    ASSERT_TRUE(database.Backup(Path("made.bkp"), "saved", 0, {"bk"}, false, false));
    const std::string backupBytes = Read("made.bkp");
    TDataSession* session = database.DataSession();
    ASSERT_NE(session, nullptr);
    session->SetCheckFolderCallback(nullptr, NoFolderCheck);
    session->SetCheckRightsCallback(nullptr, SwapOnRightsCheck);
    SetFileFaultHook(SwapBeforeOpen);
    vermana_test::TempFolder outside;
    fs::create_directory(outside / "sub");  // holds the file outside the database's folder
    const auto cols = Columns(c, {"ID"});
    const TDelimitedTextFormat f{';', "dd/mm/yyyy", "hh:mm:ss", ',', false};
    // Each operation on a file: whether it did its work (an error raised or a false result: no).
    struct Operation {
        const char* name;
        std::string input;  // the bytes it reads (a file that would serve it); empty: it writes
        std::function<bool(const std::string& file)> run;
    };
    auto done = [](const std::function<void()>& fn) { return ErrorOf(fn) == 0; };
    const Operation operations[] = {
        {"export", "", [&](const std::string& file) { return done([&] { ExportTable(c, file, cols, f); }); }},
        {"import", "8\r\n", [&](const std::string& file) { return done([&] { ImportTable(c, file, Optional(cols), f); }); }},
        {"backup", "", [&](const std::string& file) { return database.Backup(file, "", 0, {"bk"}, false, false); }},
        {"backup information", backupBytes,
         [&](const std::string& file) {
             std::string description;
             double when = 0;
             std::vector<std::string> tables;
             return database.BackupInfo(file, description, when, tables);
         }},
        {"restore", backupBytes, [&](const std::string& file) { return database.Restore(file, {"bk"}, false, false); }},
    };
    struct Way {
        const char* name;
        const char* file;  // inside the database's folder
        std::function<void(const fs::path& secret)> prepare;  // after the file was made inside
    };
    const Way ways[] = {
        {"a link swapped in after the check", "out.txt",
         [&](const fs::path& secret) {
             gSwap = [&, secret] {
                 fs::remove(Path("out.txt"));
                 fs::create_symlink(secret, Path("out.txt"));
             };
         }},
        {"a folder on the way swapped for a link", "sub/out.txt",
         [&](const fs::path&) {
             gSwap = [&] {
                 fs::remove_all(Path("sub"));
                 fs::create_directory_symlink(outside.Path() + "/sub", Path("sub"));
             };
         }},
        {"a second name of a file outside", "out.txt",
         [&](const fs::path& secret) {
             fs::remove(Path("out.txt"));
             fs::create_hard_link(secret, Path("out.txt"));
         }},
    };
    auto outsideBytes = [&](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const bool walk : {false, true}) {
        const bool walked = platform::WalkComponentsOnly(walk);
        for (const Operation& op : operations) {
            const std::string secretBytes = op.input.empty() ? "outside" : op.input;
            for (const Way& way : ways) {
                SCOPED_TRACE(std::string(walk ? "walking, " : "openat2, ") + op.name + ", " + way.name);
                fs::remove_all(Path("sub"));
                fs::create_directory(Path("sub"));
                Write(way.file, op.input.empty() ? "inside" : op.input);
                const fs::path secret = outside / "sub/out.txt";
                std::ofstream(secret, std::ios::binary) << secretBytes;
                gSwapFile = way.file;
                way.prepare(secret);
                EXPECT_FALSE(op.run(Path(way.file)));
                gSwap = nullptr;
                EXPECT_EQ(outsideBytes(secret), secretBytes);
            }
            // A plain file of the folder, new or written over, serves.
            SCOPED_TRACE(std::string(walk ? "walking, " : "openat2, ") + op.name + " of a plain file");
            fs::remove_all(Path("sub"));
            fs::create_directory(Path("sub"));
            fs::remove(Path("out.txt"));
            if (!op.input.empty()) Write("sub/out.txt", op.input);
            EXPECT_TRUE(op.run(Path("sub/out.txt")));
            EXPECT_TRUE(op.run(Path("sub/out.txt")));
        }
        platform::WalkComponentsOnly(walked);
    }
    EXPECT_EQ(Rows(c).size(), 5u);  // 7 and the four imports of 8: nothing outside was imported
    SetFileFaultHook(nullptr);
    session->SetCheckFolderCallback(nullptr, nullptr);
    session->SetCheckRightsCallback(nullptr, nullptr);
}

TEST_F(DelimitedTextTest, ImportReadsHeadersShortLinesAndALastLineWithoutLineEnd) {
    TDataCursor& c = Create("imp", {F(1, "ID", fldINTEGER), F(2, "Nome", fldSTRING, 20), F(3, "Valor", fldFLOAT)});
    TDelimitedTextFormat f;
    f.Headers = true;
    // Header in another order and case; a short line; blanks before a column; a last line without CR LF.
    Write("a.txt", "valor,NOME,id\r\n1.5,'Ana, ''A''',1\r\n,\"Bia\"\r\n  2.25 , Caio,3");
    EXPECT_EQ(ImportTable(c, Path("a.txt"), {}, f), 3);
    const std::vector<TRow> rows = Rows(c);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (TRow{{"ID", "1"}, {"Nome", "Ana, 'A'"}, {"Valor", "1.5"}}));
    EXPECT_EQ(rows[1], (TRow{{"ID", "<null>"}, {"Nome", "Bia"}, {"Valor", "<null>"}}));
    EXPECT_EQ(rows[2], (TRow{{"ID", "3"}, {"Nome", "Caio"}, {"Valor", "2.25"}}));

    // A skipped column (empty entry) and empty lines.
    f.Headers = false;
    Write("b.txt", "9,ignorado,4.5\r\n\r\n");
    EXPECT_EQ(ImportTable(c, Path("b.txt"), {*c.GetFieldDefinitionByName("ID"), std::nullopt,
                                             *c.GetFieldDefinitionByName("Valor")},
                          f),
              1);
    EXPECT_EQ(Rows(c).back(), (TRow{{"ID", "9"}, {"Nome", "<null>"}, {"Valor", "4.5"}}));
    testing::TTableCheck k = testing::CheckTable(c);
    EXPECT_TRUE(k.Ok()) << k.Report();
}

TEST_F(DelimitedTextTest, ImportRefusesBadLinesWithLineAndColumnAndKeepsEarlierRecords) {
    TDataCursor& c = Create("erros", {F(1, "ID", fldINTEGER), F(2, "Nome", fldSTRING, 20)});
    const auto cols = Optional(Columns(c, {"ID", "Nome"}));
    TDelimitedTextFormat f;
    struct TCase {
        std::string Text;
        int Code;
        int32_t Line, Column;
        const char* Message;
    };
    const TCase cases[] = {
        {"1,a\r\n2,b,c\r\n", KORVEL_IMPORTERROR, 2, 5, "Invalid number of fields"},
        {"1,a\r\nx,b\r\n", KORVEL_IMPORTERROR, 2, 1, "Invalid expression"},
        {"1,a\r\n2,b\rz", KORVEL_IMPORTERROR, 2, 5, "Expected LF"},
        {"1,\"a\r\nb\"\r\n2,\"open\r\n", KORVEL_IMPORTERROR, 3, 3, "Expected \""},
        {std::string("1,a\r\n2,b\0c\r\n", 12), KORVEL_IMPORTERROR, 2, 4, "Invalid expression"},
        // Text after a closing quote, and a text longer than its field (no data-lost callback).
        {"1,a\r\n2,\"b\"junk\r\n", KORVEL_IMPORTERROR, 2, 6, "Invalid expression"},
        {"1,a\r\n2,'b' 'c'\r\n", KORVEL_IMPORTERROR, 2, 7, "Invalid expression"},
        {"1,a\r\n2,abcdefghijklmnopqrstu\r\n", KORVEL_IMPORTERROR, 2, 3, "Value too long for the field Nome"},
    };
    int32_t before = 0;
    for (const TCase& k : cases) {
        Write("e.txt", k.Text);
        const EEngineError e = Raised([&] { ImportTable(c, Path("e.txt"), cols, f); });
        EXPECT_EQ(e.ErrorCode, k.Code) << k.Text;
        EXPECT_EQ(e.Context.Line, k.Line) << k.Text;
        EXPECT_EQ(e.Context.Column, k.Column) << k.Text;
        EXPECT_NE(e.Context.Message.find(k.Message), std::string::npos) << k.Text << ": " << e.Context.Message;
        // The first line was appended before the failure and stays.
        EXPECT_EQ(c.TotalRecordCount(), ++before) << k.Text;
    }
    f.Headers = true;
    Write("h.txt", "ID,Outro\r\n");
    EXPECT_EQ(ErrorOf([&] { ImportTable(c, Path("h.txt"), {}, f); }), KORVEL_OUTOFRANGE);
    f.Headers = false;
    EXPECT_EQ(ErrorOf([&] { ImportTable(c, Path("h.txt"), {}, f); }), KORVEL_IMPORTERROR);
}

struct TLostAnswers {
    std::vector<std::string> Fields;
    bool Continue = true;
    bool StopAsking = false;
};

bool RecordLost(void* data, uint8_t cause, const std::string& context, bool& doContinue, bool& stopAsking) {
    auto* a = static_cast<TLostAnswers*>(data);
    a->Fields.push_back(std::to_string(cause) + ":" + context);
    doContinue = a->Continue;
    stopAsking = a->StopAsking;
    return true;
}

// A text longer than its field is reported to the data-lost callback (cause 4, the field's name);
// going on stores the cut text, stopping ends the import with an error at the value.
TEST_F(DelimitedTextTest, TextsLongerThanTheirFieldAreReportedAsLost) {
    TDataCursor& c = Create("longos", {F(1, "ID", fldINTEGER), F(2, "Nome", fldSTRING, 5)});
    const auto cols = Optional(Columns(c, {"ID", "Nome"}));
    TDelimitedTextFormat f;
    Write("l.txt", "1,abcde\r\n2,abcdefg\r\n3,\"xyz12345\"\r\n");
    TLostAnswers answers;
    c.SetDataLostCallback(&answers, RecordLost);
    EXPECT_EQ(ImportTable(c, Path("l.txt"), cols, f), 3);
    EXPECT_EQ(answers.Fields, (std::vector<std::string>{"4:Nome", "4:Nome"}));
    EXPECT_EQ(Only(Rows(c), {"Nome"}), (std::vector<TRow>{{{"Nome", "abcde"}}, {{"Nome", "abcde"}}, {{"Nome", "xyz12"}}}));

    answers = TLostAnswers{};
    answers.Continue = false;
    const EEngineError e = Raised([&] { ImportTable(c, Path("l.txt"), cols, f); });
    EXPECT_EQ(e.ErrorCode, KORVEL_IMPORTERROR);
    EXPECT_EQ(e.Context.Line, 2);
    EXPECT_EQ(answers.Fields.size(), 1u);
    EXPECT_EQ(c.TotalRecordCount(), 4);  // the first line went in before the stop

    // A number with more decimal places than its field keeps: lost too.
    TFieldDefinition money = F(2, "Valor", fldBCD);
    money.Decimals = 2;
    TDataCursor& m = Create("valores", {F(1, "ID", fldINTEGER), money});
    const auto moneyCols = Optional(Columns(m, {"ID", "Valor"}));
    Write("v.txt", "1,12.50\r\n2,12.345\r\n");
    EXPECT_EQ(ErrorOf([&] { ImportTable(m, Path("v.txt"), moneyCols, f); }), KORVEL_IMPORTERROR);
    EXPECT_EQ(m.TotalRecordCount(), 1);
    answers = TLostAnswers{};
    m.SetDataLostCallback(&answers, RecordLost);
    EXPECT_EQ(ImportTable(m, Path("v.txt"), moneyCols, f), 2);
    EXPECT_EQ(answers.Fields, (std::vector<std::string>{"4:Valor"}));
}

// A FLOAT that cannot keep every significant digit of its text is lost data too: without a
// callback the import stops at it (the lines before stay), with one it is reported and the nearest
// double goes in. Texts a double holds as written (trailing zeros, exponents) go in without a word.
TEST_F(DelimitedTextTest, FloatsThatLoseDigitsAreReportedAsLost) {
    struct TCase {
        const char* Text;
        bool Lost;
    };
    const TCase cases[] = {
        {"0.1", false},
        {"2.50", false},
        {"-0.000", false},
        {"1E3", false},
        {"123456.789012345", false},
        {"0.30000000000000004", false},
        {"12345678901234567890", true},
        {"1.00000000000000001", true},
        {"0.1000000000000000055511151231257827", true},
        {"1e-400", true},
    };
    TDataCursor& c = Create("reais", {F(1, "ID", fldINTEGER), F(2, "Valor", fldFLOAT)});
    const auto cols = Optional(Columns(c, {"ID", "Valor"}));
    TDelimitedTextFormat f;
    int32_t records = 0;
    for (const TCase& k : cases) {
        Write("r.txt", std::string("1,7\r\n2,") + k.Text + "\r\n");
        if (k.Lost) {
            const EEngineError e = Raised([&] { ImportTable(c, Path("r.txt"), cols, f); });
            EXPECT_EQ(e.ErrorCode, KORVEL_IMPORTERROR) << k.Text;
            EXPECT_EQ(e.Context.Line, 2) << k.Text;
            EXPECT_NE(e.Context.Message.find("Too many significant digits for the field Valor"), std::string::npos)
                << k.Text << ": " << e.Context.Message;
            records += 1;
        } else {
            EXPECT_EQ(ImportTable(c, Path("r.txt"), cols, f), 2) << k.Text;
            records += 2;
        }
        EXPECT_EQ(c.TotalRecordCount(), records) << k.Text;
        TLostAnswers answers;
        c.SetDataLostCallback(&answers, RecordLost);
        EXPECT_EQ(ImportTable(c, Path("r.txt"), cols, f), 2) << k.Text;
        records += 2;
        EXPECT_EQ(answers.Fields, k.Lost ? std::vector<std::string>{"4:Valor"} : std::vector<std::string>{}) << k.Text;
        c.SetDataLostCallback(nullptr, nullptr);
    }
    // Going on stores the nearest double.
    EXPECT_EQ(Only(Rows(c), {"Valor"}).back(), (TRow{{"Valor", "0"}}));
}

TEST_F(DelimitedTextTest, QuotedValuesAcrossBlocksReadWholeAndOverlongLinesFail) {
    TDataCursor& c = Create("blocos", {F(1, "ID", fldINTEGER), F(2, "Nome", fldSTRING, 200)});
    const auto cols = Optional(Columns(c, {"ID", "Nome"}));
    // Lines of 100 bytes up to just before the first block's end, then values that span it: one
    // with a line break and a doubled quote right at the boundary.
    std::string text;
    int32_t id = 0;
    while (text.size() < 65536 - 150) {
        std::string line = std::to_string(++id) + ",\"";
        line += std::string(100 - line.size() - 3, 'a') + "\"\r\n";
        text += line;
    }
    const std::string spanning = "b\r\nc \"\"q\"\" " + std::string(150, 'd');
    for (size_t shift = 0; shift < 8; ++shift) {
        text += std::to_string(++id) + ",\"" + std::string(shift, 'x') + spanning.substr(0, 150) + "\"\r\n";
    }
    text += std::to_string(++id) + ",last";
    Write("grande.txt", text);
    EXPECT_EQ(ImportTable(c, Path("grande.txt"), cols, {}), id);
    const std::vector<TRow> rows = Rows(c);
    ASSERT_EQ(rows.size(), static_cast<size_t>(id));
    for (size_t shift = 0; shift < 8; ++shift) {
        const std::string expected = std::string(shift, 'x') + "b\r\nc \"q\" " + std::string(150 - 11, 'd');
        EXPECT_EQ(rows[rows.size() - 9 + shift].at("Nome"), expected.substr(0, 199)) << shift;
    }
    EXPECT_EQ(rows.back().at("Nome"), "last");

    // A line longer than the buffer.
    Write("longa.txt", "1,a\r\n2," + std::string(70000, 'z') + "\r\n");
    const EEngineError e = Raised([&] { ImportTable(c, Path("longa.txt"), cols, {}); });
    EXPECT_EQ(e.ErrorCode, KORVEL_IMPORTERROR);
    EXPECT_EQ(e.Context.Line, 2);
}

}  // namespace
}  // namespace korvel::interchangetest
