#pragma once
// Whether this build runs under AddressSanitizer or ThreadSanitizer, whose allocators keep freed
// memory on purpose: a process's memory says nothing of the code's own there.

namespace vermana_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace vermana_test
