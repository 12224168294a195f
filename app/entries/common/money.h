#pragma once
// Amounts are stored as floating-point reais; they are compared, summed and stored rounded to the
// cent, so that 10,10 + 0,20 is 10,30 and a typed 10,30 is not "above" that total.
#include <cstdint>

namespace app::entries {

// The amount in whole cents, rounded half away from zero.
int64_t ToCents(double amount);
double FromCents(int64_t cents);
// The amount rounded to the cent.
inline double RoundCents(double amount) { return FromCents(ToCents(amount)); }

}  // namespace app::entries
