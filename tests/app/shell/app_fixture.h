#pragma once
// A program folder seeded with the ten tables, the seams pointed at scratch folders, messages and
// modal windows answered by script, and a fixed date.
#include <gtest/gtest.h>

#include <QDialog>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>
#include <vector>

#include "app/shell/data/data_module.h"
#include "app/tables/schema.h"
#include "engine/components/query/query.h"
#include "engine/components/table/table.h"
#include "platform/dataset/fields/fields.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/desktop/desktop_entry.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

// Assertions print texts as they read.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace app::shell::test {

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dir.path() + "/";
        app::tables::WriteSchema(app::tables::ReadSchemaFile(std::string(VERMANA_SOURCE_DIR) + "/app/tables/schema.sql"),
                                 dir.path().toStdString());
        platform::ui::SetProgramFolder(folder);
        platform::ui::SetDesktopFolder(desktop.path());
        platform::ui::SetClock([] { return QDate(2023, 1, 9); });
        platform::ui::SetTerminate([this](int code) { terminated.push_back(code); });
        platform::ui::SetModalRunner([this](QDialog& d) {
            modals.push_back(d.windowTitle());
            return onModal ? onModal(d) : int(QDialog::Rejected);
        });
    }
    void TearDown() override {
        platform::ui::SetModalRunner(nullptr);
        platform::ui::SetTerminate(nullptr);
        platform::ui::SetClock(nullptr);
        platform::ui::SetDesktopFolder("");
        platform::ui::SetProgramFolder("");
    }
    // Runs a statement that returns no rows on the open database.
    void Exec(const QString& sql) {
        korvel::TKORVELQuery q;
        q.SetDatabaseName("Database1");
        q.SetSQL(app::shell::ToTable(sql));
        q.ExecSQL();
    }
    // Every row of a SELECT, each as its columns' texts joined by "|" (null as "-"; dates dd/mm/yyyy,
    // floats with two decimals).
    QStringList Rows(const QString& sql) {
        korvel::TKORVELQuery q;
        q.SetDatabaseName("Database1");
        q.SetSQL(app::shell::ToTable(sql));
        q.Open();
        QStringList rows;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList cols;
            for (int i = 0; i < q.Fields().Count(); ++i) {
                platform::TField* f = q.Fields()[i];
                if (f->IsNull())
                    cols << "-";
                else if (f->DataType() == platform::TFieldType::ftDate ||
                         f->DataType() == platform::TFieldType::ftDateTime)
                    cols << platform::ui::DateOf(f->AsDateTime()).toString("dd/MM/yyyy");
                else if (f->DataType() == platform::TFieldType::ftFloat)
                    cols << QString::number(f->AsFloat(), 'f', 2);
                else
                    cols << app::shell::FromTable(f->AsString());
            }
            rows << cols.join("|");
        }
        q.Close();
        return rows;
    }
    // Appends a row to a table of the program folder; returns its first (key) column's value.
    template <class Fill>
    int Add(const std::string& table, Fill fill) {
        korvel::TKORVELTable t;
        t.SetDatabaseName("Database1");
        t.SetTableName(table);
        t.Open();
        t.Append();
        fill(t);
        t.Post();
        const int key = t.Fields()[0]->AsInteger();
        t.Close();
        return key;
    }

    QTemporaryDir dir, desktop, locks;
    QString folder;
    platform::ui::ScriptedMessages messages;
    std::vector<int> terminated;
    QStringList modals;
    std::function<int(QDialog&)> onModal;
};

}  // namespace app::shell::test
