#pragma once
// Names of components, fields, parameters and indexes compare without regard to the case of the
// ASCII letters; every other byte must match exactly.
#include <string_view>

namespace platform {

bool SameText(std::string_view a, std::string_view b);

}  // namespace platform
