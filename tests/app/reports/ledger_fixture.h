#pragma once
// A small bank ledger for the bank, cash-flow, cheque, statement and chart reports: two bank
// accounts with opening balances, a transfer with a cheque number, settled receivables and
// payables, a pending and a cleared post-dated cheque, a deleted payment and open entries. Every
// row is also kept here, so that tests compute the figures they expect from the rows themselves.
#include <vector>

#include "app/reports/common/dataset_rows.h"
#include "platform/report/format/display_format.h"
#include "tests/app/reports/reports_fixture.h"

namespace app::reports::test {

struct LedgerRow {
    bool payable;
    int bank;  // index into banks (0 or 1), -1 for none
    double due, settled, value, paid;
    int cheque = 0;
    bool postDated = false, transfer = false, opening = false;
    const char* operation = "";
    bool deleted = false;
    int account = 0;  // index into accounts
    const char* history = "";
    bool party = true;  // a client or supplier
};

class LedgerTest : public ReportFormTest {
protected:
    void SetUp() override {
        ReportFormTest::SetUp();
        client = Add("T04_CLIE", [](korvel::TKORVELTable& t) {
            t.FieldByName("T04_Cliente")->SetAsString("ANA");
            t.FieldByName("T04_Desativado")->SetAsBoolean(false);
        });
        supplier = Add("T05_FORN", [](korvel::TKORVELTable& t) { t.FieldByName("T05_Fornecedor")->SetAsString("CASA"); });
        for (const char* name : {"BANCO A", "BANCO B"})
            banks.push_back(Add("T08_BANC", [&](korvel::TKORVELTable& t) {
                t.FieldByName("T08_Banco")->SetAsString(name);
                t.FieldByName("T08_AGENCIA")->SetAsString(std::string(name) == "BANCO A" ? "0001" : "0002");
                t.FieldByName("T08_Desativado")->SetAsBoolean(false);
            }));
        const int fixas = Add("T09_GRUP", [](korvel::TKORVELTable& t) {
            t.FieldByName("T09_Grupo")->SetAsString("FIXAS");
            t.FieldByName("T09_Desativado")->SetAsBoolean(false);
        });
        // 0 RECEITAS DIVERSAS and 1 DESPESAS DIVERSAS (group GERAL) come with the schema.
        accounts = {1, 2, Account("ALUGUEL", fixas, 0), Account("VENDAS", fixas, 1)};
        const double jan1 = Day(2024, 1, 1), feb10 = Day(2024, 2, 10);
        rows = {
            {true, 0, jan1, jan1, 1000, 1000, 0, false, false, true, "", false, 1, "SALDO INICIAL", false},
            {true, 1, jan1, jan1, 500, 500, 0, false, false, true, "", false, 1, "SALDO INICIAL", false},
            {true, 0, feb10, feb10, 200, -200, 77, false, true, false, "Saq", false, 1, "PARA B", false},
            {true, 1, feb10, feb10, 200, 200, 0, false, true, false, "Dep", false, 1, "DE A", false},
            {true, 0, Day(2024, 2, 15), Day(2024, 2, 15), 80, 80, 10, false, false, false, "", false, 2, "ALUGUEL FEV"},
            {true, 0, Day(2024, 2, 20), 0, 40, 0, 11, true, false, false, "", false, 2, "CHEQUE PENDENTE"},
            {true, 0, Day(2024, 2, 12), Day(2024, 2, 12), 60, 60, 12, false, false, false, "", false, 2, "CHEQUE COMPENSADO"},
            {true, 0, Day(2024, 2, 14), Day(2024, 2, 14), 999, 999, 13, false, false, false, "", true, 2, "EXCLUIDO"},
            {true, -1, Day(2024, 2, 25), 0, 30, 0, 0, false, false, false, "", false, 2, "LUZ"},
            {true, 1, Day(2024, 3, 5), Day(2024, 3, 5), 50, 50, 20, false, false, false, "", false, 1, "MATERIAL"},
            {false, 0, Day(2024, 2, 5), Day(2024, 2, 6), 300, 300, 0, false, false, false, "", false, 3, "VENDA 1"},
            {false, -1, Day(2024, 2, 18), 0, 250, 0, 0, false, false, false, "", false, 3, "VENDA 2"},
            {false, 1, Day(2024, 1, 20), Day(2024, 1, 20), 120, 120, 0, false, false, false, "", false, 0, "VENDA 3"},
            {false, 0, Day(2024, 8, 12), Day(2024, 8, 12), 700, 700, 0, false, false, false, "", false, 3, "VENDA 4"},
        };
        for (const LedgerRow& r : rows) Write(r);
    }

    void Write(const LedgerRow& r) {
        const std::string t = r.payable ? "T07_" : "T06_";
        Add(r.payable ? "T07_APAG" : "T06_AREC", [&](korvel::TKORVELTable& tb) {
            auto f = [&](const char* name) { return tb.FieldByName(t + name); };
            if (r.payable) f("NumFornec")->SetAsInteger(r.party ? supplier : 0);
            else f("NumCliente")->SetAsInteger(client);
            f("Emissao")->SetAsDateTime(r.due);
            f("Vencimento")->SetAsDateTime(r.due);
            f("Valor")->SetAsFloat(r.value);
            f("Total")->SetAsFloat(r.value);
            f("ValorPago")->SetAsFloat(r.paid);
            if (r.settled > 0) f("Quitacao")->SetAsDateTime(r.settled);
            f("Historico")->SetAsString(r.history);
            f("Documento")->SetAsString(r.cheque ? "DOC" + std::to_string(r.cheque) : "");
            f("Parcela")->SetAsString(r.payable && r.party ? "001/001" : "");
            f("NumBanco")->SetAsInteger(r.bank >= 0 ? banks[static_cast<size_t>(r.bank)] : 0);
            f("NumPlano")->SetAsInteger(accounts[static_cast<size_t>(r.account)]);
            if (r.deleted) f("Exclusao")->SetAsDateTime(Day(2024, 2, 16));
            if (r.payable) {
                f("Cheque")->SetAsInteger(r.cheque);
                f("ChequePre")->SetAsBoolean(r.postDated);
                f("Transferencia")->SetAsBoolean(r.transfer);
                f("SaldoInicial")->SetAsBoolean(r.opening);
                if (*r.operation) f("Operacao")->SetAsString(r.operation);
            }
        });
    }

    // The signed effect of a row on its bank account up to the end of a day: receipts, opening
    // balances and transfers as stored, payments as money out, uncleared post-dated cheques at face
    // value by due date only when asked; deleted rows never.
    static double Effect(const LedgerRow& r, double day, bool postDated) {
        if (r.deleted || r.bank < 0) return 0;
        if (r.postDated) return postDated && r.due <= day ? -r.value : 0;
        if (r.settled == 0 || r.settled > day) return 0;
        if (!r.payable || r.opening || r.transfer) return r.paid;
        return -r.paid;
    }
    double Balance(int bank, double day, bool postDated) const {
        double sum = 0;
        for (const LedgerRow& r : rows)
            if (bank < 0 || r.bank == bank) sum += Effect(r, day, postDated);
        return sum;
    }

    // Amounts as the reports print them ("1.234,56").
    static std::string Money(double value) {
        return platform::report::FormatFloatMask("###,###,##0.00", value, BrazilianSettings());
    }

    int client = 0, supplier = 0;
    std::vector<int> banks, accounts;
    std::vector<LedgerRow> rows;
};

}  // namespace app::reports::test
