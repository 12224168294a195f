#pragma once
// Rights on a database, by ordinal: what a statement kind or a request needs (the ordinal a
// session's rights check takes), and (as RightMask) the bits of the rights a server's
// configuration grants and stores.
#include <concepts>
#include <cstdint>

namespace korvel {

enum TDatabaseRight : uint8_t {
    drRead = 0, drInsert, drUpdate, drDelete, drCreate, drAlter, drDrop, drRename, drMaintain, drBackup, drRestore
};

// The rights mask holding the given rights: bit i is the right of ordinal i.
template <std::same_as<TDatabaseRight>... R>
constexpr int32_t RightMask(R... rights) {
    return ((int32_t{1} << rights) | ... | 0);
}

}  // namespace korvel
