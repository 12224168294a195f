# SELECT over the program's tables (fixture.h): rows in order, result names, preparation errors.

SELECT T04_NumCliente, T04_Cliente FROM T04_CLIE WHERE T04_ESTADO = 'SP'
-- rows: 2
T04_NumCliente|T04_Cliente
1|PADARIA SAO JOSE
3|ACOUGUE CENTRAL

SELECT * FROM t08_banc
-- rows: 3
T08_NumBanco|T08_Banco
1|CAIXA
2|BANCO DO BRASIL
3|ITAU
