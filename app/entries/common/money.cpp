#include "app/entries/common/money.h"

#include <cmath>

#include "platform/ui/editors/calc_edit.h"

namespace app::entries {

int64_t ToCents(double amount) {
    // Amounts beyond what the forms accept are clamped rather than overflowing the conversion.
    constexpr double kLimit = 9.0e15;
    const double cents = std::round(amount * 100.0);
    if (!(cents == cents)) return 0;
    if (cents > kLimit) return static_cast<int64_t>(kLimit);
    if (cents < -kLimit) return static_cast<int64_t>(-kLimit);
    return static_cast<int64_t>(cents);
}

bool HoldsCents(int64_t cents) {
    constexpr auto kMaxCents = static_cast<int64_t>(platform::ui::kMaxAmount * 100);
    return cents >= -kMaxCents && cents <= kMaxCents;
}

double FromCents(int64_t cents) { return static_cast<double>(cents) / 100.0; }

}  // namespace app::entries
