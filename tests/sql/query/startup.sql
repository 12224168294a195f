# The start-up column upgrade: each table's ALTER TABLE scripts with "Add IF NOT EXISTS" change
# nothing on the current tables and keep their rows; on a table of an older version they add the
# missing columns. The updates that follow some of them run too.

-- through: query
-- fixture: program_tables program_rows

Alter Table T06_AREC  
Add IF NOT EXISTS T06_ORIGEMPARCIAL INTEGER DEFAULT 0 ,
Add IF NOT EXISTS T06_VALORPAGO     FLOAT   DEFAULT 0  
-- affected: 0

Update T06_AREC 
Set             
T06_ValorPago = T06_Total 
Where 
T06_Quitacao is Not Null  
-- affected: 2

Alter Table T06_AREC   
Add IF NOT EXISTS T06_PARCELA VARCHAR(10),
Add IF NOT EXISTS T06_EXCLUSAO DATE      ,
Add IF NOT EXISTS T06_NUMBANCO INTEGER DEFAULT 0, 
Add IF NOT EXISTS T06_NUMPLANO INTEGER DEFAULT 1  
-- affected: 0

Select T06_NumTitulo, T06_Parcela, T06_ValorPago, T06_NumBanco, T06_NumPlano, T06_Exclusao From T06_AREC
-- rows: 5
T06_NumTitulo|T06_Parcela|T06_ValorPago|T06_NumBanco|T06_NumPlano|T06_Exclusao
1|1/2|150.5|1|1|<null>
2|2/2|0|0|1|<null>
3|<null>|85|2|4|<null>
4|<null>|0|0|4|<null>
5|<null>|0|0|1|01/16/2024

Alter Table T07_APAG   
Add IF NOT EXISTS T07_EXCLUSAO      DATE                 , 
Add IF NOT EXISTS T07_PARCELA       VARCHAR(10)          , 
Add IF NOT EXISTS T07_NUMBANCO      INTEGER DEFAULT 0    , 
Add IF NOT EXISTS T07_CHEQUE        INTEGER DEFAULT 0    , 
Add IF NOT EXISTS T07_CHEQUEPRE     BOOLEAN DEFAULT FALSE, 
Add IF NOT EXISTS T07_TRANSFERENCIA BOOLEAN DEFAULT FALSE, 
Add IF NOT EXISTS T07_SALDOINICIAL  BOOLEAN DEFAULT FALSE, 
Add IF NOT EXISTS T07_OPERACAO      VARCHAR(03),           
Add IF NOT EXISTS T07_NUMPLANO      INTEGER DEFAULT 2      
-- affected: 0

Alter Table T03_CONF 
Add IF NOT EXISTS T03_ULTREORDENA     DATE                  ,
Add IF NOT EXISTS T03_ATUALIZACLIENTE BOOLEAN DEFAULT FALSE ,
Add IF NOT EXISTS T03_ATUALIZAFORNEC  BOOLEAN DEFAULT FALSE ,
Add IF NOT EXISTS T03_ATUALIZAGRUPO   BOOLEAN DEFAULT FALSE ,
Add IF NOT EXISTS T03_ATUALIZAPLANO   BOOLEAN DEFAULT FALSE ,
Add IF NOT EXISTS T03_ATUALIZABANCO   BOOLEAN DEFAULT FALSE ,
Add IF NOT EXISTS T03_PASTABACKUP     Varchar(100)          ,
Add IF NOT EXISTS T03_RELATORIO       Boolean DEFAULT TRUE   
-- affected: 0

Alter Table T04_CLIE   
Add IF NOT EXISTS T04_SEXO2 VARCHAR(01),
Add IF NOT EXISTS T04_SITE  VARCHAR(40) 
-- affected: 0

Update T04_CLIE 
Set             
T04_SEXO2 = :P0 
Where 
T04_SEXO  = 1   
-- params: P0=string:F
-- affected: 0

# A bank table of an older version, without the deactivation flag.
DROP TABLE T08_BANC
-- affected: 0

CREATE TABLE T08_BANC (T08_NumBanco AUTOINC, T08_Banco VARCHAR(40), T08_AGENCIA VARCHAR(10), T08_Exclusao DATE, PRIMARY KEY (T08_NumBanco))
-- affected: 0

INSERT INTO T08_BANC (T08_Banco, T08_AGENCIA) VALUES ('CAIXA', '0001')
-- affected: 1

Alter Table T08_BANC 
Add IF NOT EXISTS T08_DESATIVADO BOOLEAN DEFAULT FALSE 
-- affected: 0

# The rows already there take the new column's default, so the lists filtering on "= False" still
# show them.
Select * From T08_BANC
-- rows: 1
T08_NumBanco|T08_Banco|T08_AGENCIA|T08_Exclusao|T08_DESATIVADO
1|CAIXA|0001|<null>|False

# Run again, the script changes nothing.
Alter Table T08_BANC 
Add IF NOT EXISTS T08_DESATIVADO BOOLEAN DEFAULT FALSE 
-- affected: 0
