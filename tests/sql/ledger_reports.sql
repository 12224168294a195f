# The statements of the bank, cash-flow, cheque, statement and chart reports over a small bank
# ledger: two bank accounts with opening balances, a transfer between them, settled receivables and
# payables, a pending and a cleared post-dated cheque, and one deleted payable. Period parameters
# are written as date literals.
-- fresh:

CREATE TABLE T04_CLIE (T04_NumCliente INTEGER, T04_Cliente VARCHAR(60), PRIMARY KEY (T04_NumCliente))
-- affected: 0

CREATE TABLE T05_FORN (T05_NumFornec INTEGER, T05_Fornecedor VARCHAR(60), PRIMARY KEY (T05_NumFornec))
-- affected: 0

CREATE TABLE T08_BANC (T08_NumBanco INTEGER, T08_Banco VARCHAR(40), T08_AGENCIA VARCHAR(10), T08_Exclusao DATE, PRIMARY KEY (T08_NumBanco))
-- affected: 0

CREATE TABLE T06_AREC (T06_NumTitulo INTEGER, T06_NumCliente INTEGER, T06_Vencimento DATE, T06_Quitacao DATE, T06_Valor FLOAT, T06_ValorPago FLOAT DEFAULT 0, T06_NumBanco INTEGER DEFAULT 0, T06_Historico VARCHAR(60), T06_Exclusao DATE, PRIMARY KEY (T06_NumTitulo))
-- affected: 0

CREATE TABLE T07_APAG (T07_NumTitulo INTEGER, T07_NumFornec INTEGER, T07_Vencimento DATE, T07_Quitacao DATE, T07_Valor FLOAT, T07_ValorPago FLOAT DEFAULT 0, T07_NumBanco INTEGER DEFAULT 0, T07_Cheque INTEGER DEFAULT 0, T07_ChequePre BOOLEAN DEFAULT FALSE, T07_Transferencia BOOLEAN DEFAULT FALSE, T07_SaldoInicial BOOLEAN DEFAULT FALSE, T07_Operacao VARCHAR(3), T07_Parcela VARCHAR(10), T07_Exclusao DATE, PRIMARY KEY (T07_NumTitulo))
-- affected: 0

CREATE TABLE T10_PLAN (T10_NumPlano INTEGER, T10_Plano VARCHAR(30), PRIMARY KEY (T10_NumPlano))
-- affected: 0

INSERT INTO T10_PLAN VALUES (1, 'ALUGUEL')
-- affected: 1

INSERT INTO T04_CLIE VALUES (1, 'ANA')
-- affected: 1

INSERT INTO T05_FORN VALUES (1, 'CASA')
-- affected: 1

INSERT INTO T08_BANC VALUES (1, 'BANCO A', '0001', NULL)
-- affected: 1

INSERT INTO T08_BANC VALUES (2, 'BANCO B', '0002', NULL)
-- affected: 1

# Receivables: one settled into bank 1 in February, one open, one settled into bank 2 in March.
INSERT INTO T06_AREC VALUES (1, 1, '2024-02-05', '2024-02-06', 300, 300, 1, 'VENDA 1', NULL)
-- affected: 1

INSERT INTO T06_AREC VALUES (2, 1, '2024-03-10', NULL, 250, 0, 0, 'VENDA 2', NULL)
-- affected: 1

INSERT INTO T06_AREC VALUES (3, 1, '2024-03-01', '2024-03-02', 120, 120, 2, 'VENDA 3', NULL)
-- affected: 1

# Payables: opening balances 1000 and 500, a transfer of 200 from bank 1 to bank 2 with cheque 77,
# a payment of 80 with cheque 10, a pending post-dated cheque of 40 (cheque 11), a cleared one of
# 60 (cheque 12), a deleted payment of 999 and an open payable of 30.
INSERT INTO T07_APAG VALUES (1, 0, '2024-01-01', '2024-01-01', 1000, 1000, 1, 0, FALSE, FALSE, TRUE, NULL, '', NULL)
-- affected: 1

INSERT INTO T07_APAG VALUES (2, 0, '2024-01-01', '2024-01-01', 500, 500, 2, 0, FALSE, FALSE, TRUE, NULL, '', NULL)
-- affected: 1

INSERT INTO T07_APAG VALUES (3, 0, '2024-02-10', '2024-02-10', 200, -200, 1, 77, FALSE, TRUE, FALSE, 'Saq', '', NULL)
-- affected: 1

INSERT INTO T07_APAG VALUES (4, 0, '2024-02-10', '2024-02-10', 200, 200, 2, 0, FALSE, TRUE, FALSE, 'Dep', '', NULL)
-- affected: 1

INSERT INTO T07_APAG VALUES (5, 1, '2024-02-15', '2024-02-15', 80, 80, 1, 10, FALSE, FALSE, FALSE, NULL, '001/001', NULL)
-- affected: 1

INSERT INTO T07_APAG VALUES (6, 1, '2024-03-20', NULL, 40, 0, 1, 11, TRUE, FALSE, FALSE, NULL, '', NULL)
-- affected: 1

INSERT INTO T07_APAG VALUES (7, 1, '2024-02-20', '2024-02-20', 60, 60, 1, 12, FALSE, FALSE, FALSE, NULL, '', NULL)
-- affected: 1

INSERT INTO T07_APAG VALUES (8, 1, '2024-02-21', '2024-02-21', 999, 999, 1, 13, FALSE, FALSE, FALSE, NULL, '', '2024-02-22')
-- affected: 1

INSERT INTO T07_APAG VALUES (9, 1, '2024-03-25', NULL, 30, 0, 1, 0, FALSE, FALSE, FALSE, NULL, '', NULL)
-- affected: 1

# The bank movement up to a day, per bank (the balance statement): constants as columns, arithmetic
# in the select list, comma joins, "<>" against a NULL operation counting as a payment, UNION
# without ALL and ORDER BY a first-select column name.
Select (T06_NUMTITULO * -1) AS MEM_NUMTITULO, T06_VALORPAGO AS MEM_VALOR, T08_BANCO AS MEM_BANCO From T06_AREC, T08_BANC Where T08_Exclusao is Null and T06_Exclusao is Null and T06_NumBanco = T08_NumBanco and T06_Quitacao <= '2024-02-29' UNION Select T07_NUMTITULO AS MEM_NUMTITULO, T07_VALORPAGO AS MEM_VALOR, T08_BANCO AS MEM_BANCO From T07_APAG, T08_BANC Where (T07_SaldoInicial = True or T07_Transferencia = True) and T07_ChequePre = False and T08_Exclusao is Null and T07_Exclusao is Null and T07_NumBanco = T08_NumBanco and T07_Quitacao <= '2024-02-29' UNION Select T07_NUMTITULO AS MEM_NUMTITULO, (T07_VALORPAGO * -1) AS MEM_VALOR, T08_BANCO AS MEM_BANCO From T07_APAG, T08_BANC Where T07_SaldoInicial = False and T07_Transferencia = False and T07_ChequePre = False and T08_Exclusao is Null and T07_Exclusao is Null and T07_Operacao <> 'Dep' and T07_NumBanco = T08_NumBanco and T07_Quitacao <= '2024-02-29' Order By T08_Banco
-- rows: 7
MEM_NUMTITULO|MEM_VALOR|MEM_BANCO
-1|300|BANCO A
1|1000|BANCO A
3|-200|BANCO A
5|-80|BANCO A
7|-60|BANCO A
2|500|BANCO B
4|200|BANCO B

# Left outer joins keep a receivable whose client row is missing; CASE gives the party text of
# opening balances and transfers; ORDER BY a column number keeps ties in production order.
Select T07_NUMTITULO AS MEM_NUMTITULO, T07_VALORPAGO AS MEM_VALOR, CAST(T07_QUITACAO AS VARCHAR(10)) AS MEM_DATA, CASE when T07_SaldoInicial = True then 'Saldo Inicial' when T07_Transferencia = True then 'Transferência' END AS MEM_CLIEFORN From T07_APAG, T08_BANC Where (T07_SaldoInicial = True or T07_Transferencia = True) and T07_Exclusao is Null and T07_NumBanco = T08_NumBanco and T07_NumBanco = 1 Order By 3
-- rows: 2
MEM_NUMTITULO|MEM_VALOR|MEM_DATA|MEM_CLIEFORN
1|1000|2024-01-01|Saldo Inicial
3|-200|2024-02-10|Transferência

# Monthly sums of absolute values grouped by aliases: the groups come in ascending month order.
Select Sum(ABS(T07_ValorPago)) as Valor, Extract(Year From T07_Quitacao) as Ano, Extract(Month From T07_Quitacao) as Mes From T07_APAG Where T07_Exclusao is Null and T07_Quitacao is not Null and T07_ChequePre = False and T07_Transferencia = False and T07_SaldoInicial = False Group By Ano, Mes
-- rows: 1
Valor|Ano|Mes
140|2024|2

# Deposits and withdrawals per month, grouped by column numbers out of order: the first part's
# groups come ordered by kind, year and month.
Select Sum(T06_VALORPAGO) as MEM_Valor, Extract(Year From T06_Quitacao) as MEM_Ano, Extract(Month From T06_Quitacao) as MEM_Mes, 'Dep' as MEM_Operacao From T06_AREC Where T06_Exclusao is Null and T06_NumBanco > 0 and T06_Quitacao >= '2024-01-01' and T06_Quitacao <= '2024-12-31' Group By 4 , 2 , 3 UNION Select Sum(T07_VALORPAGO) as MEM_Valor, Extract(Year From T07_Quitacao) as MEM_Ano, Extract(Month From T07_Quitacao) as MEM_Mes, 'Saq' as MEM_Operacao From T07_APAG Where T07_Exclusao is Null and T07_NumBanco > 0 and T07_SaldoInicial = False and T07_Transferencia = False and T07_ChequePre = False and T07_Quitacao >= '2024-01-01' and T07_Quitacao <= '2024-12-31' Group By 4 , 2 , 3
-- rows: 3
MEM_Valor|MEM_Ano|MEM_Mes|MEM_Operacao
300|2024|2|Dep
120|2024|3|Dep
140|2024|2|Saq

# Cheques by account then cheque number: UNION parts, ORDER BY two column numbers; an empty parcel
# text is stored as NULL.
Select T07_NUMTITULO AS MEM_NUMTITULO, T07_VALORPAGO AS MEM_VALOR, T08_NUMBANCO AS MEM_NUMBANCO, T07_CHEQUE AS MEM_CHEQUE, T07_PARCELA AS MEM_CLIEFORN From T07_APAG, T08_BANC Where (T07_SaldoInicial = True or T07_Transferencia = True) and T07_ChequePre = False and T07_Cheque > 0 and T08_Exclusao is Null and T07_Exclusao is Null and T07_NumBanco = T08_NumBanco UNION Select T07_NUMTITULO AS MEM_NUMTITULO, T07_VALORPAGO AS MEM_VALOR, T08_NUMBANCO AS MEM_NUMBANCO, T07_CHEQUE AS MEM_CHEQUE, T05_FORNECEDOR AS MEM_CLIEFORN From T07_APAG, T08_BANC, T05_FORN Where T07_SaldoInicial = False and T07_Transferencia = False and T07_ChequePre = False and T07_Cheque > 0 and T08_Exclusao is Null and T07_Exclusao is Null and T07_NumBanco = T08_NumBanco and T07_NumFornec = T05_NumFornec Order By 3 , 4
-- rows: 3
MEM_NUMTITULO|MEM_VALOR|MEM_NUMBANCO|MEM_CHEQUE|MEM_CLIEFORN
5|80|1|10|CASA
7|60|1|12|CASA
3|-200|1|77|<null>

# The payables of the supplier are booked on an account of the chart.
ALTER TABLE T07_APAG ADD T07_NumPlano INTEGER
-- affected: 0

UPDATE T07_APAG SET T07_NumPlano = 1 WHERE T07_NumFornec = 1
-- affected: 5

# Three left outer joins over every column: a cheque range in ascending number.
Select T07_NumTitulo, T07_Cheque, T05_Fornecedor, T08_Banco, T10_Plano From T07_APAG Left Outer Join T05_FORN on T07_NumFornec = T05_NumFornec Left Outer Join T08_BANC on T07_NumBanco = T08_NumBanco Left Outer Join T10_PLAN on T07_NumPlano = T10_NumPlano Where T07_Exclusao is Null and T07_Cheque > 0 and T07_ValorPago > 0 and T07_NumBanco = 1 and T07_Cheque >= 10 and T07_Cheque <= 12 Order By T07_Cheque
-- rows: 2
T07_NumTitulo|T07_Cheque|T05_Fornecedor|T08_Banco|T10_Plano
5|10|CASA|BANCO A|ALUGUEL
7|12|CASA|BANCO A|ALUGUEL

# Open receivables and payables of a period in one statement under common names, by date and name.
Select T06_NumTitulo as MEM_NumTitulo, CAST(T06_Vencimento AS VARCHAR(10)) as MEM_Vencimento, T04_Cliente as MEM_Nome, T06_Valor as MEM_Receita, 0.00 as MEM_Despesa, T06_Valor as MEM_ValNegativo From T06_AREC, T04_CLIE Where T06_Exclusao is Null and T06_Quitacao is Null and T06_NumCliente = T04_NumCliente and T06_Vencimento >= '2024-03-01' and T06_Vencimento <= '2024-03-31' UNION Select T07_NumTitulo as MEM_NumTitulo, CAST(T07_Vencimento AS VARCHAR(10)) as MEM_Vencimento, T05_Fornecedor as MEM_Nome, 0.00 as MEM_Receita, T07_Valor as MEM_Despesa, (T07_Valor * -1) as MEM_ValNegativo From T07_APAG, T05_FORN Where T07_Exclusao is Null and T07_Quitacao is Null and T07_Transferencia = False and T07_NumFornec = T05_NumFornec and T07_Vencimento >= '2024-03-01' and T07_Vencimento <= '2024-03-31' Order By MEM_Vencimento, MEM_Nome
-- rows: 3
MEM_NumTitulo|MEM_Vencimento|MEM_Nome|MEM_Receita|MEM_Despesa|MEM_ValNegativo
2|2024-03-10|ANA|250|0|250
6|2024-03-20|CASA|0|40|-40
9|2024-03-25|CASA|0|30|-30
