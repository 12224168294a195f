# One prepared statement run again and again with new parameter values, as the forms run theirs:
# every run starts from an empty result, whether the one before left many rows, a few or none.

-- through: query
-- fixture: program_tables program_rows

# A point read by key, its result shrinking to nothing and growing back.
Select T06_NumTitulo, T06_Documento, T06_Valor From T06_AREC Where T06_NumTitulo = :N
-- params: N=integer:3
-- rows: 1
T06_NumTitulo|T06_Documento|T06_Valor
3|NF200|80

Select T06_NumTitulo, T06_Documento, T06_Valor From T06_AREC Where T06_NumTitulo = :N
-- again:
-- params: N=integer:99
-- rows: 0
T06_NumTitulo|T06_Documento|T06_Valor

Select T06_NumTitulo, T06_Documento, T06_Valor From T06_AREC Where T06_NumTitulo = :N
-- again:
-- params: N=integer:1
-- rows: 1
T06_NumTitulo|T06_Documento|T06_Valor
1|NF100|150.5

# Many rows (a cross product), then a few, then many again, in the order of the result's key.
Select T04_NumCliente, T06_NumTitulo, T07_NumTitulo From T04_CLIE, T06_AREC, T07_APAG Where T06_Valor >= :V and T07_Valor >= :W Order By T04_NumCliente Desc, T06_NumTitulo, T07_NumTitulo Desc
-- params: V=float:0 W=float:0
-- rows: 140
T04_NumCliente|T06_NumTitulo|T07_NumTitulo
4|1|7
4|1|6
4|1|5
4|1|4
4|1|3
4|1|2
4|1|1
4|2|7
4|2|6
4|2|5
4|2|4
4|2|3
4|2|2
4|2|1
4|3|7
4|3|6
4|3|5
4|3|4
4|3|3
4|3|2
4|3|1
4|4|7
4|4|6
4|4|5
4|4|4
4|4|3
4|4|2
4|4|1
4|5|7
4|5|6
4|5|5
4|5|4
4|5|3
4|5|2
4|5|1
3|1|7
3|1|6
3|1|5
3|1|4
3|1|3
3|1|2
3|1|1
3|2|7
3|2|6
3|2|5
3|2|4
3|2|3
3|2|2
3|2|1
3|3|7
3|3|6
3|3|5
3|3|4
3|3|3
3|3|2
3|3|1
3|4|7
3|4|6
3|4|5
3|4|4
3|4|3
3|4|2
3|4|1
3|5|7
3|5|6
3|5|5
3|5|4
3|5|3
3|5|2
3|5|1
2|1|7
2|1|6
2|1|5
2|1|4
2|1|3
2|1|2
2|1|1
2|2|7
2|2|6
2|2|5
2|2|4
2|2|3
2|2|2
2|2|1
2|3|7
2|3|6
2|3|5
2|3|4
2|3|3
2|3|2
2|3|1
2|4|7
2|4|6
2|4|5
2|4|4
2|4|3
2|4|2
2|4|1
2|5|7
2|5|6
2|5|5
2|5|4
2|5|3
2|5|2
2|5|1
1|1|7
1|1|6
1|1|5
1|1|4
1|1|3
1|1|2
1|1|1
1|2|7
1|2|6
1|2|5
1|2|4
1|2|3
1|2|2
1|2|1
1|3|7
1|3|6
1|3|5
1|3|4
1|3|3
1|3|2
1|3|1
1|4|7
1|4|6
1|4|5
1|4|4
1|4|3
1|4|2
1|4|1
1|5|7
1|5|6
1|5|5
1|5|4
1|5|3
1|5|2
1|5|1

Select T04_NumCliente, T06_NumTitulo, T07_NumTitulo From T04_CLIE, T06_AREC, T07_APAG Where T06_Valor >= :V and T07_Valor >= :W Order By T04_NumCliente Desc, T06_NumTitulo, T07_NumTitulo Desc
-- again:
-- params: V=float:100 W=float:1000
-- rows: 16
T04_NumCliente|T06_NumTitulo|T07_NumTitulo
4|1|3
4|1|2
4|2|3
4|2|2
3|1|3
3|1|2
3|2|3
3|2|2
2|1|3
2|1|2
2|2|3
2|2|2
1|1|3
1|1|2
1|2|3
1|2|2

Select T04_NumCliente, T06_NumTitulo, T07_NumTitulo From T04_CLIE, T06_AREC, T07_APAG Where T06_Valor >= :V and T07_Valor >= :W Order By T04_NumCliente Desc, T06_NumTitulo, T07_NumTitulo Desc
-- again:
-- params: V=float:90 W=float:250
-- rows: 36
T04_NumCliente|T06_NumTitulo|T07_NumTitulo
4|1|3
4|1|2
4|1|1
4|2|3
4|2|2
4|2|1
4|5|3
4|5|2
4|5|1
3|1|3
3|1|2
3|1|1
3|2|3
3|2|2
3|2|1
3|5|3
3|5|2
3|5|1
2|1|3
2|1|2
2|1|1
2|2|3
2|2|2
2|2|1
2|5|3
2|5|2
2|5|1
1|1|3
1|1|2
1|1|1
1|2|3
1|2|2
1|2|1
1|5|3
1|5|2
1|5|1

# DISTINCT keeps its row hashes only for the run: a value dropped by one run comes back in the next
# (the rows in the order of their source rows).
Select Distinct T06_NumCliente From T06_AREC Where T06_Valor >= :V
-- params: V=float:0
-- rows: 4
T06_NumCliente
1
2
4
3

Select Distinct T06_NumCliente From T06_AREC Where T06_Valor >= :V
-- again:
-- params: V=float:100
-- rows: 1
T06_NumCliente
1

Select Distinct T06_NumCliente From T06_AREC Where T06_Valor >= :V
-- again:
-- params: V=float:0
-- rows: 4
T06_NumCliente
1
2
4
3

# Grouped totals per client, their groups changing from run to run.
Select T06_NumCliente, Sum(T06_Valor) As Total, Count(*) As N From T06_AREC Where T06_Valor <= :V Group By T06_NumCliente
-- params: V=float:100
-- rows: 3
T06_NumCliente|Total|N
2|80|1
3|99|1
4|45.25|1

Select T06_NumCliente, Sum(T06_Valor) As Total, Count(*) As N From T06_AREC Where T06_Valor <= :V Group By T06_NumCliente
-- again:
-- params: V=float:1000
-- rows: 4
T06_NumCliente|Total|N
1|301|2
2|80|1
3|99|1
4|45.25|1

# A UNION, an INTERSECT and an EXCEPT run again: each run merges into an empty result.
Select T06_NumCliente From T06_AREC Where T06_Valor >= :V Union Select T04_NumCliente From T04_CLIE Where T04_ESTADO = :E
-- params: V=float:100 E=string:RJ
-- rows: 2
T06_NumCliente
1
4

Select T06_NumCliente From T06_AREC Where T06_Valor >= :V Union Select T04_NumCliente From T04_CLIE Where T04_ESTADO = :E
-- again:
-- params: V=float:50 E=string:SP
-- rows: 3
T06_NumCliente
1
2
3

Select T06_NumCliente From T06_AREC Where T06_Valor >= :V Intersect Select T04_NumCliente From T04_CLIE Where T04_ESTADO = :E
-- params: V=float:0 E=string:SP
-- rows: 3
T06_NumCliente
1
2
3

Select T06_NumCliente From T06_AREC Where T06_Valor >= :V Intersect Select T04_NumCliente From T04_CLIE Where T04_ESTADO = :E
-- again:
-- params: V=float:0 E=string:RJ
-- rows: 1
T06_NumCliente
4

Select T06_NumCliente From T06_AREC Where T06_Valor >= :V Intersect Select T04_NumCliente From T04_CLIE Where T04_ESTADO = :E
-- again:
-- params: V=float:90 E=string:SP
-- rows: 2
T06_NumCliente
1
3

Select T04_NumCliente From T04_CLIE Except Select T06_NumCliente From T06_AREC Where T06_Valor >= :V
-- params: V=float:0
-- rows: 0
T04_NumCliente

Select T04_NumCliente From T04_CLIE Except Select T06_NumCliente From T06_AREC Where T06_Valor >= :V
-- again:
-- params: V=float:90
-- rows: 2
T04_NumCliente
2
4

# A UNION of grouped parts, as the month's statement per account: each part gets the merge index
# for its rows and loses it again, at every run; a row both parts give comes once.
Select T06_NumCliente, Count(*) As N From T06_AREC Where T06_Valor >= :V Group By 1 Union Select T06_NumCliente, Count(*) As N From T06_AREC Where T06_Valor <= :W Group By 1
-- params: V=float:0 W=float:1000
-- rows: 4
T06_NumCliente|N
1|2
2|1
3|1
4|1

Select T06_NumCliente, Count(*) As N From T06_AREC Where T06_Valor >= :V Group By 1 Union Select T06_NumCliente, Count(*) As N From T06_AREC Where T06_Valor <= :W Group By 1
-- again:
-- params: V=float:100 W=float:50
-- rows: 2
T06_NumCliente|N
1|2
4|1

Select T06_NumCliente, Count(*) As N From T06_AREC Where T06_Valor >= :V Group By 1 Union Select T06_NumCliente, Count(*) As N From T06_AREC Where T06_Valor <= :W Group By 1
-- again:
-- params: V=float:1000 W=float:0
-- rows: 0
T06_NumCliente|N

Select T06_NumCliente, Count(*) As N From T06_AREC Where T06_Valor >= :V Group By 1 Union Select T06_NumCliente, Count(*) As N From T06_AREC Where T06_Valor <= :W Group By 1
-- again:
-- params: V=float:90 W=float:100
-- rows: 4
T06_NumCliente|N
1|2
3|1
2|1
4|1

# MIN and MAX of an indexed column (read at the index's edge) and COUNT(*) (the table's count), each
# prepared once and run again while rows come and go between the runs, their results left open
# meanwhile: every run gives the table as it now stands.
Select Min(T06_Vencimento) As Lo From T06_AREC
-- rows: 1
Lo
01/15/2024

Select Max(T06_Vencimento) As Hi From T06_AREC
-- rows: 1
Hi
03/10/2024

Select Count(*) As N From T06_AREC
-- rows: 1
N
5

Insert Into T06_AREC (T06_NumCliente, T06_Documento, T06_Vencimento, T06_Valor) Values (1, 'NF900', '2023-12-31', 10)
-- affected: 1

Insert Into T06_AREC (T06_NumCliente, T06_Documento, T06_Vencimento, T06_Valor) Values (2, 'NF901', '2024-12-31', 20)
-- affected: 1

Select Min(T06_Vencimento) As Lo From T06_AREC
-- again:
-- rows: 1
Lo
12/31/2023

Select Max(T06_Vencimento) As Hi From T06_AREC
-- again:
-- rows: 1
Hi
12/31/2024

Select Count(*) As N From T06_AREC
-- again:
-- rows: 1
N
7

Delete From T06_AREC Where T06_Documento = 'NF900' or T06_Documento = 'NF901'
-- affected: 2

Select Min(T06_Vencimento) As Lo From T06_AREC
-- again:
-- rows: 1
Lo
01/15/2024

Select Max(T06_Vencimento) As Hi From T06_AREC
-- again:
-- rows: 1
Hi
03/10/2024

Select Count(*) As N From T06_AREC
-- again:
-- rows: 1
N
5

Delete From T06_AREC
-- affected: 5

Select Min(T06_Vencimento) As Lo From T06_AREC
-- again:
-- rows: 1
Lo
<null>

Select Max(T06_Vencimento) As Hi From T06_AREC
-- again:
-- rows: 1
Hi
<null>

Select Count(*) As N From T06_AREC
-- again:
-- rows: 1
N
0

# Rows of their own for the runs below, which keep their filters from run to run and only give them
# the new values: a value that does not fit the key (a fraction, NULL) or is not there between
# values that are, bounds that select rows, none and rows again.
Insert Into T06_AREC (T06_NumCliente, T06_Documento, T06_Vencimento, T06_Valor) Values (1, 'NF610', '2024-05-10', 10)
-- affected: 1

Insert Into T06_AREC (T06_NumCliente, T06_Documento, T06_Vencimento, T06_Valor) Values (1, 'NF620', '2024-05-20', 20)
-- affected: 1

Insert Into T06_AREC (T06_NumCliente, T06_Documento, T06_Vencimento, T06_Valor) Values (2, 'NF630', '2024-06-05', 30)
-- affected: 1

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_NumTitulo = :N
-- params: N=integer:9
-- rows: 1
T06_NumTitulo|T06_Documento
9|NF620

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_NumTitulo = :N
-- again:
-- params: N=float:8.5
-- rows: 0
T06_NumTitulo|T06_Documento

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_NumTitulo = :N
-- again:
-- params: N=float:10
-- rows: 1
T06_NumTitulo|T06_Documento
10|NF630

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_NumTitulo = :N
-- again:
-- params: N=null
-- rows: 0
T06_NumTitulo|T06_Documento

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_NumTitulo = :N
-- again:
-- params: N=integer:8
-- rows: 1
T06_NumTitulo|T06_Documento
8|NF610

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_NumTitulo = :N
-- again:
-- params: N=integer:99
-- rows: 0
T06_NumTitulo|T06_Documento

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_NumTitulo = :N
-- again:
-- params: N=integer:9
-- rows: 1
T06_NumTitulo|T06_Documento
9|NF620

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_Vencimento >= :A and T06_Vencimento <= :B
-- params: A=date:2024-05-01 B=date:2024-05-31
-- rows: 2
T06_NumTitulo|T06_Documento
8|NF610
9|NF620

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_Vencimento >= :A and T06_Vencimento <= :B
-- again:
-- params: A=date:2024-07-01 B=date:2024-12-31
-- rows: 0
T06_NumTitulo|T06_Documento

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_Vencimento >= :A and T06_Vencimento <= :B
-- again:
-- params: A=date:2024-05-15 B=date:2024-06-30
-- rows: 2
T06_NumTitulo|T06_Documento
9|NF620
10|NF630

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_Vencimento >= :A and T06_Vencimento <= :B
-- again:
-- params: A=null B=date:2024-12-31
-- rows: 0
T06_NumTitulo|T06_Documento

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_Vencimento >= :A and T06_Vencimento <= :B
-- again:
-- params: A=date:2024-01-01 B=date:2024-05-10
-- rows: 1
T06_NumTitulo|T06_Documento
8|NF610

Select T06_NumTitulo From T06_AREC Where T06_NumTitulo In (:A, :B)
-- params: A=integer:8 B=integer:10
-- rows: 2
T06_NumTitulo
8
10

Select T06_NumTitulo From T06_AREC Where T06_NumTitulo In (:A, :B)
-- again:
-- params: A=integer:9 B=integer:99
-- rows: 1
T06_NumTitulo
9

Select T06_NumTitulo From T06_AREC Where T06_NumTitulo In (:A, :B)
-- again:
-- params: A=integer:98 B=integer:99
-- rows: 0
T06_NumTitulo

# An UPDATE by key run again, its key found and not found.
Update T06_AREC Set T06_NumBanco = :B Where T06_NumTitulo = :N
-- params: B=integer:3 N=integer:8
-- affected: 1

Update T06_AREC Set T06_NumBanco = :B Where T06_NumTitulo = :N
-- again:
-- params: B=integer:4 N=integer:99
-- affected: 0

Update T06_AREC Set T06_NumBanco = :B Where T06_NumTitulo = :N
-- again:
-- params: B=integer:5 N=integer:10
-- affected: 1

Select T06_NumTitulo, T06_NumBanco From T06_AREC Where T06_NumBanco >= 3
-- rows: 2
T06_NumTitulo|T06_NumBanco
8|3
10|5

# A point read run again after this session changed the table: the refresh its lock brings finds
# the row of the new key, with the value just written.
Select T06_NumTitulo, T06_NumBanco From T06_AREC Where T06_NumTitulo = :N
-- params: N=integer:8
-- rows: 1
T06_NumTitulo|T06_NumBanco
8|3

Update T06_AREC Set T06_NumBanco = 6 Where T06_NumTitulo = 10
-- affected: 1

Select T06_NumTitulo, T06_NumBanco From T06_AREC Where T06_NumTitulo = :N
-- again:
-- params: N=integer:10
-- rows: 1
T06_NumTitulo|T06_NumBanco
10|6

Update T06_AREC Set T06_NumBanco = 5 Where T06_NumTitulo = 10
-- affected: 1

# Another user of the program on the same folder adds a row the runs' values select, then deletes
# it: the runs after each change see it and no longer see it, with their values unchanged.
Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_Vencimento Between :A and :B
-- params: A=date:2024-08-01 B=date:2024-08-31
-- rows: 0
T06_NumTitulo|T06_Documento

Insert Into T06_AREC (T06_NumCliente, T06_Documento, T06_Vencimento, T06_Valor) Values (2, 'NF690', '2024-08-15', 20)
-- other:
-- affected: 1

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_Vencimento Between :A and :B
-- again:
-- params: A=date:2024-08-01 B=date:2024-08-31
-- rows: 1
T06_NumTitulo|T06_Documento
11|NF690

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_NumTitulo = :N
-- again:
-- params: N=integer:11
-- rows: 1
T06_NumTitulo|T06_Documento
11|NF690

Delete From T06_AREC Where T06_Documento = 'NF690'
-- other:
-- affected: 1

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_Vencimento Between :A and :B
-- again:
-- params: A=date:2024-08-01 B=date:2024-08-31
-- rows: 0
T06_NumTitulo|T06_Documento

Select T06_NumTitulo, T06_Documento From T06_AREC Where T06_NumTitulo = :N
-- again:
-- params: N=integer:11
-- rows: 0
T06_NumTitulo|T06_Documento
