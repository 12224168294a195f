#pragma once
// A program folder seeded with the ten tables, the seams pointed at scratch folders, messages and
// modal windows answered by script, and a fixed date.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTemporaryDir>
#include <vector>

#include "app/tables/schema.h"
#include "platform/ui/desktop/desktop_entry.h"
#include "platform/ui/message/message_service.h"
#include "platform/ui/seams/seams.h"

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

    QTemporaryDir dir, desktop, locks;
    QString folder;
    platform::ui::ScriptedMessages messages;
    std::vector<int> terminated;
    QStringList modals;
    std::function<int(QDialog&)> onModal;
};

}  // namespace app::shell::test
