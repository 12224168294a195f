/*
 * Lengths are compared first, then bytes with a to z lowered by 32, so "Name" equals "NAME" while
 * bytes above 127 stay unfolded.
 */
#include "platform/runtime/same_text.h"

namespace platform {

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace platform
