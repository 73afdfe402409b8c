// Code page 437, the PC's character set: the Unicode glyph of every code
// (the glyphs of the control codes 1-31 and 127 included), the way back
// for typed characters, and the stand-ins for terminals without Unicode.
#include "screen/term.h"

const char16_t CP437[256] = {
    u' ', u'☺', u'☻', u'♥', u'♦', u'♣', u'♠', u'•', u'◘', u'○', u'◙', u'♂', u'♀', u'♪', u'♫', u'☼',
    u'►', u'◄', u'↕', u'‼', u'¶', u'§', u'▬', u'↨', u'↑', u'↓', u'→', u'←', u'∟', u'↔', u'▲', u'▼',
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'⌂',
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};

int cp437of(unsigned u)
{
    if (u == 0)
        return -1;
    for (int c = 1; c < 256; c++)
        if (CP437[c] == u)
            return c;
    // Characters the code page shows with a look-alike glyph.
    switch (u) {
    case 0x03B2: return 0xE1;  // beta, drawn as sharp s
    case 0x03BC: return 0xE6;  // mu, the micro sign
    case 0x2126: return 0xEA;  // ohm sign
    case 0x2211: return 0xE4;  // n-ary sum
    case 0x2208: return 0xEE;  // element of
    }
    return -1;
}

char acs437(int c)
{
    switch (c & 0xFF) {
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return 'l';  // top left corners
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return 'k';
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return 'm';
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return 'j';
    case 0xC4: case 0xCD: return 'q';                        // horizontal lines
    case 0xB3: case 0xBA: return 'x';                        // vertical lines
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return 't';  // tees
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return 'u';
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return 'v';
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return 'w';
    case 0xC5: case 0xCE: case 0xD8: case 0xD7: return 'n';  // crosses
    case 0xB0: case 0xB1: case 0xB2: return 'a';             // shades
    case 0x04: return '`';                                   // diamond
    case 0x07: case 0xF9: case 0xFA: return '~';             // bullets
    case 0xF8: return 'f';                                   // degree
    case 0xF1: return 'g';                                   // plus/minus
    case 0xF3: return 'y';                                   // less or equal
    case 0xF2: return 'z';                                   // greater or equal
    case 0xE3: return '{';                                   // pi
    case 0x9C: return '}';                                   // pound sign
    case 0x18: case 0x1E: return '-';                        // arrows up
    case 0x19: case 0x1F: return '.';                        // arrows down
    case 0x1A: case 0x10: return '+';                        // arrows right
    case 0x1B: case 0x11: return ',';                        // arrows left
    }
    return 0;
}

char ascii437(int c)
{
    // For 128-255 in order: letters without their accents, look-alikes.
    static const char high[129] =
        "CueaaaaceeeiiiAA"
        "EaAooouuyOUcLYPf"
        "aiounNao?--%%!<>"
        ".:#|++++++|+++++"
        "++++-++++++++=++"
        "+++++++++++#####"
        "aBGpSsutFOOd8fen"
        "=+><()/~o..vn2# ";
    static const char low[33] = " oovo+o.#o#><dd*><|!PS-|^v><L-^v";
    c &= 0xFF;
    if (c < 32)
        return low[c];
    if (c == 127)
        return '^';
    if (c < 127)
        return (char)c;
    return high[c - 128];
}

bool solid437(int c)
{
    c &= 0xFF;
    return c >= 0xDB && c <= 0xDF;
}
