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

std::optional<int64_t> TotalCents(std::initializer_list<int64_t> parts) {
    int64_t total = 0;
    // Each part is checked too: two parts past the ceiling may sum back into it.
    for (int64_t part : parts)
        if (!HoldsCents(part) || __builtin_add_overflow(total, part, &total)) return std::nullopt;
    if (!HoldsCents(total)) return std::nullopt;
    return total;
}

double FromCents(int64_t cents) { return static_cast<double>(cents) / 100.0; }

}  // namespace app::entries
