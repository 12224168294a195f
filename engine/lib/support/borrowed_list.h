#pragma once
// A list's room kept between uses (by a thread, as a rule): taken whole for the length of one use,
// so that a use nested inside it takes a fresh one, and handed back emptied afterwards while it
// holds at most maxBytes. A use without a home (nullptr) starts empty and keeps nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvel {

template <class T>
class TBorrowedList {
public:
    explicit TBorrowedList(std::vector<T>* home, size_t maxBytes = SIZE_MAX) : FHome(home), FMaxBytes(maxBytes) {
        if (FHome) FList.swap(*FHome);
        FList.clear();
    }
    ~TBorrowedList() {
        if (FHome && FList.capacity() * sizeof(T) <= FMaxBytes) {
            FList.clear();
            FHome->swap(FList);
        }
    }
    TBorrowedList(const TBorrowedList&) = delete;
    TBorrowedList& operator=(const TBorrowedList&) = delete;
    std::vector<T>& operator*() { return FList; }
    std::vector<T>* operator->() { return &FList; }

private:
    std::vector<T>* FHome;
    size_t FMaxBytes;
    std::vector<T> FList;
};

}  // namespace korvel
