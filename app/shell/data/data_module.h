#pragma once
// The program's single data module: the engine, the session and the database "Database1" in the
// program folder through which every table is reached, the session values shared by the forms,
// the settings file, and the helpers the whole program calls.
#include <QDate>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/ui/message/message_service.h"

namespace korvel {
class TComponentLayerScope;
class TKORVELEngine;
class TKORVELQuery;
class TKORVELDatabase;
class TKORVELSession;
class TKORVELTable;
}  // namespace korvel

namespace platform {
class TComponent;
class TClientDataSet;
class TField;
class TDataSetProvider;
namespace ui {
class LookupCombo;
class MemoryRows;
}  // namespace ui
}  // namespace platform

namespace app::shell {

// Texts of the tables (Windows-1252) to and from the widgets.
QString FromTable(const std::string& text);
std::string ToTable(const QString& text);
// A field's value for the widgets: whole numbers, floats, Booleans, dates and date-times typed,
// texts from the tables' code page; an invalid QVariant for null.
QVariant FieldToVariant(const platform::TField& field);

class TDM {
public:
    // DataModuleCreate: makes sure "Vermana10.ini" exists in the program folder ([INDICE] Local=9
    // when it is created; an existing file is left as it stands).
    TDM();
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // The one module of the running program (null before it is created).
    static TDM* Instance();

    // Points Database1 at folder, starts Session1 anew with folder as its private directory and its
    // automatic name, connects Database1 on it and activates the engine. Throws on an engine failure.
    void Activate(const QString& folder);
    // Closes every dataset and disconnects Database1.
    void Deactivate();
    bool Active();
    korvel::TKORVELDatabase& Database() { return *database_; }
    // Session1: every commit and every write outside a transaction is flushed to disk. It is the
    // default session while the module lives, so the forms' tables and queries on "Database1"
    // reach the module's database.
    korvel::TKORVELSession& Session() { return *session_; }
    // The configuration table T03_CONF on Database1 (closed until a caller opens it).
    korvel::TKORVELTable& Config() { return *config_; }

    // The program's only message box: buttons "OK" (any case) or Yes/No; returns 1, 6 or 7.
    int MyMessage(const QString& vMsg, const QString& vBotao, platform::ui::DialogType vIcone, QWidget* vForm = nullptr);

    // Writes one change flag on both configuration rows ("AtualizaGrupo", "AtualizaPlano",
    // "AtualizaBanco", "AtualizaCliente", "AtualizaFornec"; exact names). An unknown option or
    // any failure changes nothing and is not reported.
    void AtualizaFlagBancoDados(const QString& vOpcao, bool vFlag);

    // (Re)opens a form's client dataset on a new statement in its default order. False, with the
    // dataset left closed, when anything fails; nothing is shown. vPosicionaPonteiro has no effect.
    bool AbreTabela(platform::TClientDataSet& vClientDS, const QString& vSQL, bool vPosicionaPonteiro);

    // Fills a lookup combo's list from the chain that vTabela and vTipo choose (the combo's key
    // column is its "KeyField" property), keeping the combo's choice when its row is still listed. Unknown tables and modes change nothing; engine errors
    // reach the caller.
    void PreencheDBlookup(platform::ui::LookupCombo& vDBlookup, const QString& vTabela, const QString& vTipo);
    // The rows of a lookup chain (null before it was first filled).
    platform::TClientDataSet* LookupDataSet(int chain);

    // Prepares Query1 with the bank movement selection up to vData (for one bank when vNumBanco > 0,
    // with uncleared post-dated cheques when asked); the caller opens it.
    void SelecionaMovBancaria(const QDate& vData, int vNumBanco, bool vIncluiChequePre);

    // The scratch queries on Database1.
    korvel::TKORVELQuery& Query0() { return *query0_; }
    // Runs work on Query0 in one transaction flushed at commit, the query closed before and after;
    // any failure closes the query and rolls the transaction back. False when it failed.
    bool EmTransacao(const std::function<void(korvel::TKORVELQuery&)>& work);
    // Runs work in one transaction of Database1 committed with a forced flush, so that a power cut
    // leaves the write whole or absent; a failure rolls it back and is raised again.
    void GravaEmTransacao(const std::function<void()>& work);
    korvel::TKORVELQuery& Query1() { return *query1_; }
    korvel::TKORVELQuery& Query2() { return *query2_; }

    // The settings file's path.
    static QString IniPath();

    // True the first time it is asked about a subject while the module lives: a notice about a
    // state that stays (a table left as it is) is shown once, not at every pass over it.
    bool PrimeiraVez(const QString& subject) { return noticed_.insert(subject).second; }

    // Session values.
    bool vProgramaAberto = false;
    bool vEmiteRecibo = false;
    bool vCheckRelat = false;
    int vConsulta = 0;
    int vMargemSuperior = 0;
    int vNumUsuario = 0;
    int vSkin = 0;
    QString vUsuario, vSenha, vLogado, vRodape, vCabecalho, vVersao, vDataVersao, vArqFoto, vPastaAlternat, vCliente;

private:
    std::unique_ptr<korvel::TComponentLayerScope> scope_;
    std::unique_ptr<platform::TComponent> components_;  // owns KORVELEngine1 and Session1
    korvel::TKORVELEngine* engine_ = nullptr;
    korvel::TKORVELSession* session_ = nullptr;
    korvel::TKORVELSession* previousDefault_ = nullptr;  // the default session before Session1
    std::unique_ptr<korvel::TKORVELDatabase> database_;
    std::unique_ptr<korvel::TKORVELTable> config_;
    std::unique_ptr<korvel::TKORVELQuery> query0_, query1_, query2_;
    struct Chain;
    std::map<int, std::unique_ptr<Chain>> chains_;
    // Each combo's own copy of its rows, kept until the combo is refilled or destroyed: refilling a
    // chain for one form never leaves another form's combo on freed rows.
    std::map<const platform::ui::LookupCombo*, std::unique_ptr<platform::ui::MemoryRows>> comboRows_;
    std::unique_ptr<QObject> comboGuard_;  // ends the combos' destruction notices with the module
    std::set<QString> noticed_;
};

}  // namespace app::shell
