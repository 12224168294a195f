// One navigation and edit script run against the framework's vector-backed test dataset and
// against a table component over the same rows: both give the same events and values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/components/table_test_util.h"
#include "tests/platform/dataset/vector_dataset.h"

using namespace korvel;
using namespace korvel::tabletest;
using namespace platform;

namespace {

using Log = std::vector<std::string>;

// Replays one script of moves, edits, inserts and deletes on two datasets and compares what each
// reports. Hook makes every event append its name to a log, and RunScript adds a line with the
// current values after its steps, so the log fixes the order of events as well as the results. The
// test fills both datasets with the same rows before any hook is set, runs the vector dataset
// first and takes its log as the expected one. The hooks refer to the log inside RunScript, so the
// dataset has to be closed there.
void Hook(TDataSet& ds, Log& log) {
    // The inner lambda copies the name pointer, because the parameter is gone when the event
    // fires; the text itself is a literal and stays valid.
    auto ev = [&log](const char* name) { return [&log, name](TDataSet&) { log.push_back(name); }; };
    ds.BeforeOpen = ev("BeforeOpen");
    ds.AfterOpen = ev("AfterOpen");
    ds.BeforeClose = ev("BeforeClose");
    ds.AfterClose = ev("AfterClose");
    ds.BeforeInsert = ev("BeforeInsert");
    ds.AfterInsert = ev("AfterInsert");
    ds.BeforeEdit = ev("BeforeEdit");
    ds.AfterEdit = ev("AfterEdit");
    ds.BeforePost = ev("BeforePost");
    ds.AfterPost = ev("AfterPost");
    ds.BeforeCancel = ev("BeforeCancel");
    ds.AfterCancel = ev("AfterCancel");
    ds.BeforeDelete = ev("BeforeDelete");
    ds.AfterDelete = ev("AfterDelete");
    ds.BeforeScroll = ev("BeforeScroll");
    ds.AfterScroll = ev("AfterScroll");
    ds.OnNewRecord = ev("OnNewRecord");
}

// The script; every step notes the current values, BOF/EOF and the count next to the events.
Log RunScript(TDataSet& ds) {
    Log log;
    Hook(ds, log);
    // Builds lines such as "posted: 3 Mudado 4.5 n=6". IsEmpty is asked first, since an empty
    // dataset has no record whose fields could be shown.
    auto note = [&](const std::string& step) {
        std::string s = step + ":";
        if (ds.IsEmpty())
            s += " empty";
        else
            s += " " + ds.FieldByName("ID")->AsString() + " " + ds.FieldByName("Name")->AsString() + " " +
                 ds.FieldByName("Amount")->AsString();
        s += ds.Bof() ? " bof" : "";
        s += ds.Eof() ? " eof" : "";
        s += " n=" + std::to_string(ds.RecordCount());
        log.push_back(s);
    };
    // Logs the error text as a result to compare. Only database errors are caught; another
    // exception ends the script and fails the test.
    auto attempt = [&](const std::string& step, auto fn) {
        try {
            fn();
            log.push_back(step + ": ok");
        } catch (const EDatabaseError& e) {
            log.push_back(step + ": " + e.what());
        }
    };
    ds.Open();
    note("open");
    ds.Next();
    note("next");
    // From row 2 to row 5; Prior then goes back to 4.
    ds.MoveBy(3);
    note("moveby 3");
    ds.Prior();
    note("prior");
    ds.Last();
    note("last");
    ds.Next();
    note("next at end");
    ds.First();
    ds.Prior();
    note("prior at start");
    // From row 1 to row 3, whose amount is 3 * 1.5 = 4.5.
    ds.MoveBy(2);
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("Mudado");
    note("editing");
    ds.Post();
    note("posted");
    ds.Edit();
    ds.FieldByName("Amount")->SetAsFloat(-1);
    // Drops the -1, so the next note shows 4.5 again.
    ds.Cancel();
    note("cancelled");
    ds.Append();
    // 100 sorts after 1 to 6, so the table's key order also puts the new row last, where the later
    // Last and Delete expect it.
    ds.FieldByName("ID")->SetAsInteger(100);
    // Name is a required field. The failed Post leaves the insert pending, so the missing values
    // can be filled in and the same record posted.
    attempt("post without name", [&] { ds.Post(); });
    ds.FieldByName("Name")->SetAsString("Novo");
    ds.FieldByName("Amount")->SetAsFloat(12.5);
    ds.Post();
    note("appended");
    ds.First();
    ds.Delete();
    note("deleted first");
    ds.Last();
    ds.Delete();
    // Seven rows after the append, less the first and the appended one, leave rows 2 to 6.
    note("deleted last");
    // Locate's scroll events are left out: the framework's own Locate walks the records (a scroll
    // per record), an engine dataset searches and scrolls once.
    const size_t before = log.size();
    const bool found = ds.Locate("Name", TVariant("Row 4"), 0);
    // Cuts the log back to its length before the search; the answer is then logged by itself.
    log.resize(before);
    log.push_back(found ? "locate: found" : "locate: not found");
    note("located");
    ds.Edit();
    ds.FieldByName("Amount")->SetAsFloat(7);
    // Next posts the 7 on row 4 and moves to row 5, and Prior returns to row 4 so that the note
    // shows the stored amount.
    ds.Next();  // a move posts the pending change
    ds.Prior();
    note("posted by a move");
    ds.Close();
    log.push_back(std::string("active ") + (ds.Active() ? "yes" : "no"));
    return log;
}

class EngineDataSetScenario : public TableTest {};

TEST_F(EngineDataSetScenario, TheVectorDatasetAndATableGiveTheSameEventsAndValues) {
    constexpr int kRows = 6;
    dstest::TVectorDataSet vector({{"ID", TFieldType::ftInteger},
                                   {"Name", TFieldType::ftString, 20, true},
                                   {"Amount", TFieldType::ftFloat}});
    std::vector<TFieldDefinition> fields = {Fld(1, "ID", fldINTEGER), Fld(2, "Name", fldSTRING, 20),
                                            Fld(3, "Amount", fldFLOAT)};
    // Has to match the required flag of Name in the vector dataset, or the Post without a name
    // would succeed on one side only.
    fields[1].Required = true;
    Create("ROWS", fields, {}, IndexOn("", 1, true));
    for (int32_t i = 1; i <= kRows; ++i) {
        vector.AddRow({TVariant(i), TVariant("Row " + std::to_string(i)), TVariant(i * 1.5)});
        AddRow("ROWS", [&](TDataCursor& c, uint8_t* r) {
            PutValue(c, 1, r, i);
            PutText(c, 2, r, "Row " + std::to_string(i));
            PutValue(c, 3, r, i * 1.5);
        });
    }
    auto table = Table("ROWS");
    const Log expected = RunScript(vector);
    const Log actual = RunScript(*table);
    // An EXPECT, so the lines are still compared when the lengths differ. The loop stops at the
    // shorter log and names the first step that parts.
    EXPECT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "step " << i;
    // The script did reach the rows it meant to.
    EXPECT_NE(std::find(expected.begin(), expected.end(), "posted: 3 Mudado 4.5 n=6"), expected.end());
    // Two equal logs could both be wrong in the same way, so the expected one is also searched for
    // known lines.
    EXPECT_NE(std::find(expected.begin(), expected.end(), "post without name: Field 'Name' must have a value"),
              expected.end());
}

}  // namespace
