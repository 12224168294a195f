/*
 * Converts text between Windows-1252, UTF-16 and UTF-8, and maps the case of single Windows-1252
 * bytes. The single-unit functions are the base: only 0x80..0x9F needs a table, read by index in
 * one direction and searched in the other, while other bytes keep their value. The UTF-8 functions
 * use the same mapping by way of code points. Case mapping is separate and reads two 256-byte
 * tables built once.
 */
#include "platform/locale/code_page.h"

#include <array>

namespace platform {

namespace {

// 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct CaseTables {
    std::array<uint8_t, 256> upper{};
    std::array<uint8_t, 256> lower{};
    // Starts from the identity, so a byte that no pair covers, such as 0xDF, maps to itself. The
    // loops handle letters whose cases lie 32 apart; the pairs listed singly have other distances.
    CaseTables() {
        for (int c = 0; c < 256; ++c) {
            upper[c] = static_cast<uint8_t>(c);
            lower[c] = static_cast<uint8_t>(c);
        }
        auto pair = [this](int up, int low) {
            upper[low] = static_cast<uint8_t>(up);
            lower[up] = static_cast<uint8_t>(low);
        };
        for (int c = 'a'; c <= 'z'; ++c) pair(c - 32, c);
        for (int c = 0xE0; c <= 0xFE; ++c)
            if (c != 0xF7) pair(c - 32, c);  // 0xF7 is the division sign
        pair(0x8A, 0x9A);  // S caron
        pair(0x8C, 0x9C);  // OE
        pair(0x8E, 0x9E);  // Z caron
        pair(0x9F, 0xFF);  // Y diaeresis
    }
};

const CaseTables& Tables() {
    // Built at the first call, which C++11 makes thread-safe; the table pointers handed out below
    // point into this one object.
    static const CaseTables tables;
    return tables;
}

}  // namespace

char16_t Cp1252ToUtf16(uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

bool Utf16ToCp1252(char16_t unit, uint8_t& byte) {
    // Units 0x80..0x9F are left to the search: 0x0081 is found at index 1, but 0x0080 is not
    // found, since byte 0x80 stands for 0x20AC. On failure the output byte is not written.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        byte = static_cast<uint8_t>(unit);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == unit) {
            byte = static_cast<uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::u16string Cp1252ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) out.push_back(Cp1252ToUtf16(static_cast<uint8_t>(c)));
    return out;
}

std::string Utf16ToCp1252(std::u16string_view text, char replacement) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        uint8_t b;
        if (Utf16ToCp1252(u, b)) {
            out.push_back(static_cast<char>(b));
        } else {
            // A surrogate pair is one character outside the code page.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF)
                ++i;
            out.push_back(replacement);
        }
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8, char replacement) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    const size_t n = utf8.size();
    while (i < n) {
        const uint8_t b0 = static_cast<uint8_t>(utf8[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<char>(b0));
            ++i;
            continue;
        }
        int extra = 0;
        uint32_t cp = 0;
        uint32_t min = 0;
        // min is the smallest code point that needs this length, which exposes overlong forms: C0
        // 80 decodes to 0, below 0x80. For E2 82 AC, cp goes from 2 to 0x82 to 0x20AC, which
        // becomes byte 0x80.
        if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; min = 0x80; }
        else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; min = 0x800; }
        else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; min = 0x10000; }
        else { out.push_back(replacement); ++i; continue; }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= n || (static_cast<uint8_t>(utf8[j]) & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (static_cast<uint8_t>(utf8[j]) & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(replacement);
            // A complete but invalid sequence is skipped whole. After a broken one only the lead
            // byte is skipped, so C3 41 yields a replacement and then A.
            i = ok ? j : i + 1;
            continue;
        }
        uint8_t b;
        // The range test comes first because the cast would cut 0x10041 down to 0x0041 and yield
        // A.
        if (cp <= 0xFFFF && Utf16ToCp1252(static_cast<char16_t>(cp), b))
            out.push_back(static_cast<char>(b));
        else
            out.push_back(replacement);
        i = j;
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) {
        const uint32_t cp = Cp1252ToUtf16(static_cast<uint8_t>(c));
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            // Three bytes are enough, as the largest code point in the table is 0x2122.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

uint8_t AnsiUpperChar(uint8_t byte) { return Tables().upper[byte]; }
uint8_t AnsiLowerChar(uint8_t byte) { return Tables().lower[byte]; }
// Index the table with a uint8_t: where plain char is signed, bytes from 0x80 up would give a
// negative index.
const uint8_t* AnsiUpperTable() { return Tables().upper.data(); }
const uint8_t* AnsiLowerTable() { return Tables().lower.data(); }

}  // namespace platform
