// The shape of GBK text, shared by every reader of GB and GBK bytes: which
// byte pairs are codes at all, and which codes stand for a character.
//
// Readers resynchronise the way Python's gbk codec does: a lead byte whose
// pair holds no character (its trail cannot follow a lead, or the code is
// unassigned or user-defined) becomes one substitute on its own, and the byte
// after it is read afresh, as ASCII or as the lead of the next character. So a
// stray lead never takes a line feed, a letter or a whole character with it.
#pragma once

namespace morvane {

namespace GbkCodeSpace {

// Rectangles of codes GBK leaves without a character although their bytes
// have the shape of a code: the three user-defined areas and the unassigned
// codes. Together with trail 0x7F they are exactly the codes glibc's GBK
// converter refuses (checked by the shipped-tables tests).
struct Hole {
    unsigned firstLead;
    unsigned lastLead;
    unsigned firstTrail;
    unsigned lastTrail;
};

inline constexpr Hole kHoles[] = {
    {0xAA, 0xAF, 0xA1, 0xFE}, // user-defined area 1
    {0xF8, 0xFE, 0xA1, 0xFE}, // user-defined area 2
    {0xA1, 0xA7, 0x40, 0xA0}, // user-defined area 3
    {0xA2, 0xA2, 0xAB, 0xB0}, {0xA2, 0xA2, 0xE3, 0xE4}, {0xA2, 0xA2, 0xEF, 0xF0},
    {0xA2, 0xA2, 0xFD, 0xFE}, {0xA4, 0xA4, 0xF4, 0xFE}, {0xA5, 0xA5, 0xF7, 0xFE},
    {0xA6, 0xA6, 0xB9, 0xC0}, {0xA6, 0xA6, 0xD9, 0xDF}, {0xA6, 0xA6, 0xEC, 0xED},
    {0xA6, 0xA6, 0xF3, 0xF3}, {0xA6, 0xA6, 0xF6, 0xFE}, {0xA7, 0xA7, 0xC2, 0xD0},
    {0xA7, 0xA7, 0xF2, 0xFE}, {0xA8, 0xA8, 0x96, 0xA0}, {0xA8, 0xA8, 0xBC, 0xBC},
    {0xA8, 0xA8, 0xBF, 0xBF}, {0xA8, 0xA8, 0xC1, 0xC4}, {0xA8, 0xA8, 0xEA, 0xFE},
    {0xA9, 0xA9, 0x58, 0x58}, {0xA9, 0xA9, 0x5B, 0x5B}, {0xA9, 0xA9, 0x5D, 0x5F},
    {0xA9, 0xA9, 0x89, 0x95}, {0xA9, 0xA9, 0x97, 0xA3}, {0xA9, 0xA9, 0xF0, 0xFE},
    {0xD7, 0xD7, 0xFA, 0xFE}, // the end of GB2312's level 2
    {0xFE, 0xFE, 0x50, 0xA0}, // the end of GBK/4
};

// Lead 0x81 to 0xFE with trail 0x40 to 0x7E or 0x80 to 0xFE.
inline constexpr bool IsCodeShape(unsigned lead, unsigned trail) {
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

inline constexpr bool HoldsCharacter(unsigned lead, unsigned trail) {
    if (!IsCodeShape(lead, trail)) {
        return false;
    }
    for (const Hole& hole : kHoles) {
        if (lead >= hole.firstLead && lead <= hole.lastLead && trail >= hole.firstTrail &&
            trail <= hole.lastTrail) {
            return false;
        }
    }
    return true;
}

} // namespace GbkCodeSpace

} // namespace morvane
