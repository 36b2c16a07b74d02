// The base64 digits of UTF-7 (RFC 2152), for its reader, its writer and the
// UTF-7 operation.
#pragma once

namespace morvane {

namespace base64 {

inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(sizeof kAlphabet == 65);

struct Digits {
    // Of every byte: its value, -1 for no digit; 1 for a digit, else 0.
    signed char value[256];
    unsigned char isDigit[256];
    constexpr Digits() : value(), isDigit() {
        for (int b = 0; b < 256; ++b) {
            value[b] = -1;
        }
        for (int i = 0; i < 64; ++i) {
            const auto b = static_cast<unsigned char>(kAlphabet[i]);
            value[b] = static_cast<signed char>(i);
            isDigit[b] = 1;
        }
    }
};

inline constexpr Digits kDigits;

inline int Value(unsigned char b) {
    return kDigits.value[b];
}

} // namespace base64

} // namespace morvane
