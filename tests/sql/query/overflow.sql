# An overflow inside a statement reaches the program as the engine's execution error, and an
# UPDATE that overflows only on its last row leaves every row as it was.

-- through: query
-- fixture: program_tables program_rows

Select T06_NumTitulo, T06_Valor * 1E307 AS qGrande From T06_AREC
-- execute-error: KORVEL Engine Error # 11950 SQL execution error - Floating point overflow

Select T06_NumTitulo From T06_AREC Where T06_Valor * 1E307 > 0
-- execute-error: KORVEL Engine Error # 11950 SQL execution error - Floating point overflow

Update T06_AREC Set T06_Valor = T06_Valor * T06_NumTitulo * 4E305
-- execute-error: KORVEL Engine Error # 11950 SQL execution error - Floating point overflow

Select T06_NumTitulo, T06_Valor From T06_AREC
-- rows: 5
T06_NumTitulo|T06_Valor
1|150.5
2|150.5
3|80
4|45.25
5|99
