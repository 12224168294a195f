# The tools' statements: the configuration and the style written to every configuration row, and
# the removal of old entries of a bank up to a day (settled receivables, opening balances and
# transfers, deposits, other payments; post-dated cheques and open entries stay) followed by the
# bank's new opening balance.

-- through: query
-- fixture: program_tables program_rows

# The configuration form, with lower-case parameter names among upper-case ones; the style.
Update T03_Conf 
Set   
T03_Rodape      = :P00 , T03_MarSup      = :P01 , T03_EmiteRecibo = :P02 , T03_PastaBackup = :P03 , T03_Relatorio   = :p04 , T03_ArqFoto     = :p05   
-- params: P00="string:Rodapé novo" P01=integer:15 P02=boolean:False P03=string:/tmp/copias p04=boolean:False p05=string:logo.png
-- affected: 2

Update T03_CONF 
Set   
T03_Skin = :P00 
-- params: P00=integer:7
-- affected: 2

Select T03_Rodape, T03_MarSup, T03_EmiteRecibo, T03_PastaBackup, T03_Relatorio, T03_ArqFoto, T03_Skin From T03_CONF
-- rows: 2
T03_Rodape|T03_MarSup|T03_EmiteRecibo|T03_PastaBackup|T03_Relatorio|T03_ArqFoto|T03_Skin
Rodapé novo|15|False|/tmp/copias|False|logo.png|7
Rodapé novo|15|False|/tmp/copias|False|logo.png|7

# The first bank up to 2024-01-20: its settled receivable, its transfer and its withdrawal go.
Delete From T06_AREC 
Where 
T06_Quitacao  <= :pData1 and 
(T06_NumBanco  = :pNumBanco or T06_NumBanco  = 0)
-- params: pData1=date:2024-01-20 pNumBanco=integer:1
-- affected: 1

Delete From T07_APAG 
Where 
(T07_SaldoInicial  = True or     
 T07_Transferencia = True )  and 
T07_ChequePre      = False   and 
T07_Quitacao <= :pData1      and 
(T07_NumBanco = :pNumBanco or T07_NumBanco  = 0)
-- params: pData1=date:2024-01-20 pNumBanco=integer:1
-- affected: 1

Delete From T07_APAG 
Where 
T07_SaldoInicial  = False  and 
T07_Transferencia = False  and 
T07_ChequePre     = False  and 
T07_Operacao  = 'Dep' and 
T07_Quitacao <= :pData1    and 
(T07_NumBanco = :pNumBanco or T07_NumBanco  = 0)
-- params: pData1=date:2024-01-20 pNumBanco=integer:1
-- affected: 0

Delete From T07_APAG 
Where 
T07_SaldoInicial  = False  and 
T07_Transferencia = False  and 
T07_ChequePre     = False  and 
T07_Operacao <> 'Dep' and 
T07_Quitacao <= :pData1    and 
(T07_NumBanco = :pNumBanco or T07_NumBanco  = 0)
-- params: pData1=date:2024-01-20 pNumBanco=integer:1
-- affected: 1

Insert into T07_APAG 
( T07_Emissao   , T07_Valor    , T07_Total    , T07_ValorPago, 
  T07_Vencimento, T07_Quitacao , T07_NumBanco , T07_Historico, 
  T07_SaldoInicial )
Values 
( :P0 , :P1 , :P2 , :P3 , :P4 , :P5 , :P6 , :P7 , True )
-- params: P0=date:2024-01-20 P1=float:-219.5 P2=float:-219.5 P3=float:-219.5 P4=date:2024-01-20 P5=date:2024-01-20 P6=integer:1 P7="string:SALDO INICIAL"
-- affected: 1

Select T06_NumTitulo, T06_NumBanco, T06_Quitacao From T06_AREC Order By T06_NumTitulo
-- rows: 4
T06_NumTitulo|T06_NumBanco|T06_Quitacao
2|0|<null>
3|2|01/26/2024
4|0|<null>
5|0|<null>

Select T07_NumTitulo, T07_NumBanco, T07_Quitacao, T07_Historico, T07_ValorPago, T07_SaldoInicial From T07_APAG Order By T07_NumTitulo
-- rows: 6
T07_NumTitulo|T07_NumBanco|T07_Quitacao|T07_Historico|T07_ValorPago|T07_SaldoInicial
2|0|<null>|MERCADORIA|0|False
3|2|01/01/2024|SALDO INICIAL|1000|True
4|1|<null>|CHEQUE PRE|0|False
5|2|01/15/2024|DEPOSITO|50|False
7|2|01/18/2024|TRANSFERENCIA|70|False
8|1|01/20/2024|SALDO INICIAL|-219.5|True
