# The data module's lookup chains (one statement per list, the deactivation line only for an
# inclusion), its flag update of the configuration and the start-up access rows, as the program
# sends them: lines joined by line feeds, trailing blanks kept.

-- through: query
-- fixture: program_tables program_rows

Select T09_Grupo, T09_NumGrupo From T09_GRUP 
Where 
T09_Exclusao is Null 
and T09_Desativado = False 
Order By T09_Grupo
-- rows: 2
T09_Grupo|T09_NumGrupo
GERAL|1
VENDAS|2

Select T09_Grupo, T09_NumGrupo From T09_GRUP 
Where 
T09_Exclusao is Null 
Order By T09_Grupo
-- rows: 3
T09_Grupo|T09_NumGrupo
ANTIGO|3
GERAL|1
VENDAS|2

Select T05_NumFornec, T05_Fornecedor From T05_FORN 
Where 
T05_Exclusao is Null 
and T05_Desativado = False 
Order By T05_Fornecedor
-- rows: 2
T05_NumFornec|T05_Fornecedor
2|DISTRIBUIDORA ABC
1|LUZ E FORCA

Select T08_Banco, T08_NumBanco From T08_BANC 
Where 
T08_Exclusao is Null 
and T08_Desativado = False 
Order By T08_Banco   
-- rows: 2
T08_Banco|T08_NumBanco
BANCO DO BRASIL|2
CAIXA|1

Select T04_NumCliente, T04_Cliente From T04_CLIE 
Where 
T04_Exclusao  is Null 
and T04_Desativado = False 
Order By T04_Cliente
-- rows: 2
T04_NumCliente|T04_Cliente
4|BAZAR DA ESQUINA
1|PADARIA SAO JOSE

Select T10_Plano, T10_NumPlano, T10_Obs From T10_PLAN 
Where 
T10_Exclusao  is Null  and 
T10_Desativado = False and 
T10_Tipo       = 1         
Order By T10_Plano
-- rows: 2
T10_Plano|T10_NumPlano|T10_Obs
RECEITAS DIVERSAS|1|Conta de receita padrão
SERVICOS|4|<null>

Select T10_Plano, T10_NumPlano, T10_Obs From T10_PLAN 
Where 
T10_Tipo = 0     and 
T10_Exclusao is Null 
Order By T10_Plano   
-- rows: 2
T10_Plano|T10_NumPlano|T10_Obs
ALUGUEL|3|<null>
DESPESAS DIVERSAS|2|Conta de despesa padrão

# The flag update has no WHERE: both configuration rows change.
Update T03_CONF 
Set 
T03_AtualizaCliente   = :P00 
-- params: P00=boolean:True
-- affected: 2

Select T03_AtualizaCliente, T03_AtualizaFornec, T03_EmiteRecibo, T03_Skin From T03_CONF
-- rows: 2
T03_AtualizaCliente|T03_AtualizaFornec|T03_EmiteRecibo|T03_Skin
True|False|True|4
True|False|True|4

# The user's forbidden actions at start-up, and the login check.
Select * From T02_ACES
Where 
T02_NumUsuario = :P00 
-- params: P00=integer:2
-- rows: 2
T02_NUMACESSO|T02_NumUsuario|T02_Acao|T02_Acesso
1|2|Clientes-Inclusão|N
2|2|Bancos|N

Select * From T01_Usua  
Where 
T01_Usuario = :P00 and  
T01_Senha   = :P01      
-- params: P00=string:MARIA P01=string:abc
-- rows: 1
T01_NumUsuario|T01_Usuario|T01_Senha
2|MARIA|abc

Select * From T01_Usua  
Where 
T01_Usuario = :P00 and  
T01_Senha   = :P01      
-- params: P00=string:MARIA P01=string:ABC
-- rows: 0
T01_NumUsuario|T01_Usuario|T01_Senha
