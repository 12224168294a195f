/*
 * Holds the engine, session, database and scratch queries that the program's forms share, and
 * carries rows and texts between them and the widgets. The constructor builds and names these
 * objects, Activate ties them to a folder and connects them, and Deactivate closes them again, so
 * statements can run only between those two calls. Text passes through ToTable on its way to the
 * engine and through FromTable on its way back. EmTransacao, AtualizaFlagBancoDados and
 * PreencheDBlookup share query0_ and close it first, so a result left open there does not survive
 * a call to one of them.
 */
#include "app/shell/data/data_module.h"

#include <QDateTime>
#include <QFileInfo>
#include <QVariant>
#include <QMessageBox>

#include "engine/components/database/database.h"
#include "engine/components/engine/engine_component.h"
#include "app/shell/data/statements.h"
#include "engine/components/query/query.h"
#include "engine/components/session/session.h"
#include "engine/components/table/table.h"
#include "platform/dataset/provider/dataset_provider.h"
#include "platform/ui/editors/lookup_combo.h"
#include "platform/ui/grid/row_source.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/locale/code_page.h"
#include "platform/ui/ini/ini_file.h"
#include "platform/runtime/calendar.h"
#include "platform/ui/seams/seams.h"

namespace app::shell {
namespace {
// Set as the constructor's last step, so for the first module Instance() is still null while the
// message about an unwritable settings file is on screen.
TDM* gInstance = nullptr;

// KORVELEngine1: the local engine with large-file support.
korvel::TKORVELEngine* NewEngine(platform::TComponent* owner) {
    auto* engine = new korvel::TKORVELEngine(owner);
    engine->SetName("KORVELEngine1");
    engine->SetEngineType(korvel::TEngineType::etClient);
    engine->SetLargeFileSupport(true);
    return engine;
}

// Session1: a local session whose commits and writes are flushed to disk.
korvel::TKORVELSession* NewSession(platform::TComponent* owner) {
    auto* session = new korvel::TKORVELSession(owner);
    session->SetName("Session1");
    session->SetSessionType(korvel::TSessionType::stLocal);
    session->SetForceBufferFlush(true);
    return session;
}

// Returns the session it replaces, which lets the swap run inside the constructor's initializer
// list, ahead of the database, the table and the queries, and gives the destructor the value to
// restore.
korvel::TKORVELSession* MakeDefault(korvel::TKORVELSession* session) {
    korvel::TKORVELSession* previous = korvel::GetDefaultSession();
    korvel::SetDefaultSession(session);
    return previous;
}

// The query is tied to its database by name alone, so it can be made in the initializer list,
// before the constructor body has given Database1 that name.
std::unique_ptr<korvel::TKORVELQuery> ScratchQuery() {
    auto q = std::make_unique<korvel::TKORVELQuery>();
    q->SetDatabaseName("Database1");
    return q;
}

// Statement lines joined by line breaks, in the tables' Windows-1252 as every text the engine takes.
std::string Joined(const QStringList& lines) { return ToTable(lines.join('\n')); }

}  // namespace

// The provider is declared first and therefore destroyed last, so the dataset does not outlive the
// provider it points to. Chains live on the heap, which keeps a pointer from LookupDataSet valid
// while other chains are added to the map.
struct TDM::Chain {
    platform::TDataSetProvider provider;
    platform::TClientDataSet dataSet;
};

// The field's declared type picks the QVariant type: a Smallint 7 and a Largeint 7 both arrive as
// qint64, and a type without a case of its own is read as text. A date that cannot be decoded
// gives the same invalid QVariant as null.
QVariant FieldToVariant(const platform::TField& f) {
    if (f.IsNull()) return {};
    int y = 0, m = 0, d = 0, h = 0, n = 0, sec = 0, ms = 0;
    switch (f.DataType()) {
        case platform::TFieldType::ftSmallint:
        case platform::TFieldType::ftInteger:
        case platform::TFieldType::ftAutoInc:
        case platform::TFieldType::ftWord:
        case platform::TFieldType::ftLargeint:
            return QVariant(qint64(f.AsLargeInt()));
        case platform::TFieldType::ftFloat:
        case platform::TFieldType::ftCurrency:
        case platform::TFieldType::ftBCD:
            return QVariant(f.AsFloat());
        case platform::TFieldType::ftBoolean:
            return QVariant(f.AsBoolean());
        case platform::TFieldType::ftDate:
            if (!platform::TryDecodeDateTime(f.AsDateTime(), y, m, d, h, n, sec, ms)) return {};
            // The decoded time of day is dropped here, so a pure date arrives as a QDate and not
            // as a QDateTime at midnight.
            return QVariant(QDate(y, m, d));
        case platform::TFieldType::ftDateTime:
            if (!platform::TryDecodeDateTime(f.AsDateTime(), y, m, d, h, n, sec, ms)) return {};
            return QVariant(QDateTime(QDate(y, m, d), QTime(h, n, sec, ms)));
        default:
            return QVariant(FromTable(f.AsString()));
    }
}

QString FromTable(const std::string& text) { return QString::fromStdU16String(platform::Cp1252ToUtf16(text)); }

std::string ToTable(const QString& text) { return platform::Utf16ToCp1252(text.toStdU16String()); }

// Members are initialized in the order the class declares them, and that order carries weight:
// components_ must exist before it can own the engine and the session, and session_ before
// MakeDefault installs it.
TDM::TDM()
    : scope_(std::make_unique<korvel::TComponentLayerScope>()),
      components_(std::make_unique<platform::TComponent>()),
      engine_(NewEngine(components_.get())),
      session_(NewSession(components_.get())),
      previousDefault_(MakeDefault(session_)),
      database_(std::make_unique<korvel::TKORVELDatabase>()),
      config_(std::make_unique<korvel::TKORVELTable>()),
      query0_(ScratchQuery()),
      query1_(ScratchQuery()),
      query2_(ScratchQuery()),
      comboGuard_(std::make_unique<QObject>()) {
    database_->SetDatabaseName("Database1");
    config_->SetDatabaseName("Database1");
    config_->SetTableName("T03_CONF");
    const QString ini = IniPath();
    // The && stops at an existing file, so a write is tried only when there is none. A failed
    // write is reported and construction goes on.
    if (!QFileInfo::exists(ini) && !platform::ui::WriteIniInteger(ini, "INDICE", "Local", 9))
        MyMessage("Não foi possível gravar o arquivo " + ini + ".", "OK", platform::ui::DialogType::Error);
    gInstance = this;
}

// Takes things down in the reverse of their dependencies. An exception leaving a destructor would
// end the program, so whatever Deactivate throws stops here.
TDM::~TDM() {
    try {
        Deactivate();
    } catch (...) {
        // The program is ending: a database that fails to close changes nothing.
    }
    // Goes first because it cuts the combos' destroyed connections. A combo that outlives the
    // module would otherwise run a lambda that uses the dead module's comboRows_.
    comboGuard_.reset();
    // Each chain's provider holds a raw pointer to query0_, so the chains must go before that
    // query.
    chains_.clear();
    query0_.reset();
    query1_.reset();
    query2_.reset();
    config_.reset();
    database_.reset();
    // Done before components_ frees Session1, or the default would point at a deleted session. The
    // test leaves a default that somebody else installed later in its place.
    if (korvel::GetDefaultSession() == session_) korvel::SetDefaultSession(previousDefault_);
    components_.reset();  // Session1, then KORVELEngine1
    if (gInstance == this) gInstance = nullptr;
}

TDM* TDM::Instance() { return gInstance; }

QString TDM::IniPath() { return platform::ui::ProgramFolder() + "Vermana10.ini"; }

// The database and the session are both closed before their folders change, so a second call can
// move the module to another folder. If a step throws, the earlier steps stay done; calling again
// starts over with the closing.
void TDM::Activate(const QString& folder) {
    database_->Close();
    database_->SetDirectory(folder.toStdString());
    session_->Close();
    session_->SetPrivateDir(folder.toStdString());
    session_->SetAutoSessionName(true);
    session_->Open();
    // Naming is automatic, so the name is read after the session opens, and it has to reach the
    // database before that connects.
    database_->SetSessionName(session_->SessionName());
    database_->Open();
    engine_->SetActive(true);
    // A restore cut short (the program closed, a power cut) was settled as the folder opened.
    using TInterrupted = korvel::TKORVELDatabase::TInterruptedRestore;
    // Asked only after Open, because opening the folder is what settles the interrupted restore.
    // The module is active whichever answer comes back.
    switch (database_->TakeInterruptedRestore()) {
        case TInterrupted::Finished:
            MyMessage(QString::fromUtf8("Uma restauração de backup que foi interrompida foi concluída: os dados estão "
                                        "como no backup restaurado."),
                      "OK", platform::ui::DialogType::Information);
            break;
        case TInterrupted::Undone:
            MyMessage(QString::fromUtf8("Uma restauração de backup que foi interrompida foi desfeita: os dados estão "
                                        "como estavam antes dela. Restaure o backup novamente."),
                      "OK", platform::ui::DialogType::Warning);
            break;
        case TInterrupted::None:
            break;
    }
}

// Closes from the outside in: lookup datasets, queries, configuration table, then the database
// under them. The chains themselves stay in the map and can be filled again after the next
// Activate.
void TDM::Deactivate() {
    for (auto& [n, chain] : chains_)
        if (chain->dataSet.Active()) chain->dataSet.Close();
    for (korvel::TKORVELQuery* q : {query0_.get(), query1_.get(), query2_.get()})
        if (q && q->Active()) q->Close();
    if (config_->Active()) config_->Close();
    database_->Close();
}

bool TDM::Active() { return database_->Connected(); }

int TDM::MyMessage(const QString& vMsg, const QString& vBotao, platform::ui::DialogType vIcone, QWidget* vForm) {
    return platform::ui::MessageService::Show(vMsg, vBotao, vIcone, vForm);
}

bool TDM::AbreTabela(platform::TClientDataSet& vClientDS, const QString& vSQL, bool /*vPosicionaPonteiro*/) {
    try {
        vClientDS.Close();
        // An index chosen for the earlier rows would override the new statement's Order By, so it
        // is cleared before opening.
        vClientDS.SetIndexName("");
        vClientDS.SetCommandText(ToTable(vSQL));
        vClientDS.Open();
        return true;
    } catch (...) {
        try {
            vClientDS.Close();
        } catch (...) {
            // Closing is best effort: nothing is read from it afterwards.
        }
        return false;
    }
}

// The closing after work sits inside the transaction, so a failure there undoes the write too.
// When the outer handler runs, the rollback has already been tried. Work must not call
// PreencheDBlookup or AtualizaFlagBancoDados, which would replace the statement in the query it is
// using.
bool TDM::EmTransacao(const std::function<void(korvel::TKORVELQuery&)>& work) {
    korvel::TKORVELQuery& q = *query0_;
    try {
        GravaEmTransacao([&] {
            q.Close();
            work(q);
            q.Close();
        });
        return true;
    } catch (...) {
        try {
            q.Close();
        } catch (...) {
            // Closing is best effort: nothing is read from it afterwards.
        }
        return false;
    }
}

void TDM::GravaEmTransacao(const std::function<void()>& work) {
    // Stands outside the try: if it throws, this call has begun nothing, so the error goes
    // straight to the caller without a rollback.
    database_->StartTransaction();
    try {
        work();
        database_->Commit(true);
    } catch (...) {
        try {
            // Work may have ended the transaction itself, so there is not always one left to roll
            // back.
            if (database_->InTransaction()) database_->Rollback();
        } catch (...) {
            // The write's own failure is the one reported.
        }
        // The inner handler is finished by now, so this raises the error from work or Commit
        // again, not one from Rollback.
        throw;
    }
}

void TDM::AtualizaFlagBancoDados(const QString& vOpcao, bool vFlag) {
    // Option names with the assignment each stands for. The column text comes from this table
    // alone, so vOpcao never enters the statement: "AtualizaBanco" with true runs "Set
    // T03_AtualizaBanco = :P00" with P00 bound to true.
    static const char* const kOptions[][2] = {{"AtualizaGrupo", "T03_AtualizaGrupo     = :P00 "},
                                              {"AtualizaPlano", "T03_AtualizaPlano     = :P00 "},
                                              {"AtualizaBanco", "T03_AtualizaBanco     = :P00 "},
                                              {"AtualizaCliente", "T03_AtualizaCliente   = :P00 "},
                                              {"AtualizaFornec", "T03_AtualizaFornec    = :P00 "}};
    QString set;
    for (const auto& option : kOptions)
        if (vOpcao == QLatin1String(option[0])) set = option[1];
    if (set.isEmpty() || !Active()) return;
    // Both configuration rows change together (no WHERE), in one transaction flushed at commit.
    try {
        database_->StartTransaction();
        query0_->Close();
        query0_->SetSQL(Joined({"Update T03_CONF ", "Set ", set}));
        query0_->ParamByName("P00")->SetAsBoolean(vFlag);
        query0_->ExecSQL();
        database_->Commit(true);
    } catch (...) {
        try {
            if (database_->InTransaction()) database_->Rollback();
        } catch (...) {
            // Cleanup after a failure: a rollback that fails too leaves nothing more to undo.
        }
    }
}

}  // namespace app::shell

namespace app::shell {

platform::TClientDataSet* TDM::LookupDataSet(int chain) {
    // Looks up with find because [] would insert a null chain for an unknown number, and
    // Deactivate dereferences each entry.
    auto it = chains_.find(chain);
    return it == chains_.end() ? nullptr : &it->second->dataSet;
}

// Runs the statement through query0_ into the chain's dataset, then copies the rows into a store
// owned for this one combo. An engine error while opening or reading leaves the combo on its
// former rows, because it is not touched until the copy is complete.
void TDM::PreencheDBlookup(platform::ui::LookupCombo& vDBlookup, const QString& vTabela, const QString& vTipo) {
    LookupStatement statement;
    if (!LookupFor(vTabela, vTipo, statement)) return;
    query0_->Close();
    query0_->SetSQL(Joined(statement.lines));
    std::unique_ptr<Chain>& chain = chains_[statement.chain];
    if (!chain) chain = std::make_unique<Chain>();
    chain->dataSet.Close();
    chain->provider.SetDataSet(query0_.get());
    chain->dataSet.SetProvider(&chain->provider);
    chain->dataSet.SetReadOnly(true);
    chain->dataSet.Open();
    // The combo's copy of the rows, replaced after the combo lets go of the old one.
    std::vector<QString> names;
    const platform::TFields& fields = chain->dataSet.Fields();
    for (int i = 0; i < fields.Count(); ++i) names.push_back(FromTable(fields[i]->FieldName()));
    auto rows = std::make_unique<platform::ui::MemoryRows>(names);
    for (chain->dataSet.First(); !chain->dataSet.Eof(); chain->dataSet.Next()) {
        std::vector<QVariant> row;
        for (int i = 0; i < fields.Count(); ++i) row.push_back(FieldToVariant(*fields[i]));
        rows->AddRow(std::move(row));
    }
    // The choice shown survives the refill when its row is still listed.
    const qint64 chosen = vDBlookup.Key();
    vDBlookup.SetSource(rows.get(), vDBlookup.property("KeyField").toString(), statement.displayColumn);
    vDBlookup.SetKey(chosen);
    // The slot is null the first time a combo is seen, and only then is the signal connected, so
    // refilling a combo ten times still leaves one connection. The combo's address serves merely
    // as a map key in the lambda, since the object is already being destroyed when it runs.
    auto& kept = comboRows_[&vDBlookup];
    if (!kept)
        QObject::connect(&vDBlookup, &QObject::destroyed, comboGuard_.get(),
                         [this, combo = &vDBlookup] { comboRows_.erase(combo); });
    kept = std::move(rows);
}

void TDM::SelecionaMovBancaria(const QDate& vData, int vNumBanco, bool vIncluiChequePre) {
    query1_->Close();
    query1_->SetSQL("");
    query1_->SetSQL(Joined(MovBancariaLines(vNumBanco, vIncluiChequePre)));
    platform::TDateTime day = 0;
    platform::TryEncodeDateTime(vData.year(), vData.month(), vData.day(), 0, 0, 0, 0, day);
    query1_->ParamByName("pData1")->SetAsDate(day);
    // Must keep the same condition as MovBancariaLines, which writes :pNumBanco into the statement
    // only for a bank number above 0.
    if (vNumBanco > 0) query1_->ParamByName("pNumBanco")->SetAsInteger(vNumBanco);
}

}  // namespace app::shell
