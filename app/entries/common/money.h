#pragma once
// Amounts are stored as floating-point reais; they are compared, summed and stored rounded to the
// cent, so that 10,10 + 0,20 is 10,30 and a typed 10,30 is not "above" that total.
#include <cstdint>
#include <initializer_list>
#include <optional>

namespace app::entries {

// The amount in whole cents, rounded half away from zero.
int64_t ToCents(double amount);
double FromCents(int64_t cents);
// Whether an amount in cents is one the program holds: within the range its amount fields take,
// where every cent reads back from a stored float as the same cent. A total worked out beyond it
// (a value plus a surcharge) is refused, never stored rounded.
bool HoldsCents(int64_t cents);
// A total formed from amounts in cents, typed or stored (a value and its adjustment, a row's
// value): the sum when the program holds it, nothing when it passes the ceiling. Every total is
// formed here before anything is stored.
std::optional<int64_t> TotalCents(std::initializer_list<int64_t> parts);
// The amount rounded to the cent.
inline double RoundCents(double amount) { return FromCents(ToCents(amount)); }

}  // namespace app::entries
