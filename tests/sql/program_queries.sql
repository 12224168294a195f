# Statements of the shapes the program itself runs (grouped sums per kind, unions of receivables and
# payables, keyed updates), over the ledger fixture.

-- fixture: ledger

# Grouped sums of two kinds joined by UNION, grouped by column numbers out of order; without ORDER
# BY the groups of the first part come in the order of their grouping columns.
Select Sum(T06_Valor)  as MEM_Valor   ,        T06_NumBanco   as MEM_Banco   , T06_NumCliente as MEM_Cli , 'Dep' as MEM_Operacao  From T06_AREC Where         T06_NumBanco > 0        Group By 4 , 2 , 3               UNION Select Sum(T07_Valor) as MEM_Valor , T07_NumBanco as MEM_Banco , 0 as MEM_Cli , 'Saq' as MEM_Operacao From T07_APAG Where T07_NumBanco > 0 Group By 4 , 2 , 3 Order By 4, 2, 3
-- rows: 7
MEM_Valor|MEM_Banco|MEM_Cli|MEM_Operacao
150.5|1|1|Dep
45.25|1|3|Dep
80|2|2|Dep
10|2|9|Dep
80|3|2|Dep
300|1|0|Saq
2000|2|0|Saq

# Sums of absolute values grouped by a correlation name of the select list.
Select  Sum(ABS(T07_Valor - 1000)) as Valor, T07_Fornecedor as Fornecedor From T07_APAG Group By Fornecedor
-- rows: 2
Valor|Fornecedor
400|DISTRIBUIDORA ABC
700|LUZ E FORCA

# The deletion guard of an account: any row in either table stops the deletion.
Select T06_Valor as MEM_Valor From T06_AREC Where T06_Conta = '1.02' UNION Select T07_Valor as MEM_Valor From T07_APAG Where T07_Conta = '1.02'
-- rows: 2
MEM_Valor
200
10

# After a UNION the final ORDER BY may name a column of the first SELECT by its table column name.
Select T08_NumBanco as MEM_NUM, T08_Banco as MEM_BANCO From T08_BANC Where T08_NumBanco < 3 UNION Select T07_NumTitulo, T07_Fornecedor From T07_APAG Order By T08_Banco
-- rows: 5
MEM_NUM|MEM_BANCO
2|BANCO DO BRASIL
1|CAIXA
2|DISTRIBUIDORA ABC
3|DISTRIBUIDORA ABC
1|LUZ E FORCA

# A provider's keyed UPDATE, an UPDATE without WHERE changing every row, and the DELETE of old rows.
UPDATE T06_AREC SET T06_Conta = '2.02' WHERE T06_NumTitulo = 6
-- affected: 1

UPDATE T08_BANC SET T08_Banco = T08_Banco + ' S/A'
-- affected: 4

Select T08_Banco From T08_BANC Where T08_NumBanco = 3
-- rows: 1
T08_Banco
ITAU S/A

DELETE FROM T06_AREC WHERE T06_Vencimento < 20260111 AND T06_Conta = '1.01'
-- affected: 2

Select Count(*) as Titulos, Sum(T06_Valor) as Total From T06_AREC
-- rows: 1
Titulos|Total
4|335.25
