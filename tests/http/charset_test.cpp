/*
 * Pins down reply decoding with fixed bytes and their expected UTF-8. Tables of cases drive
 * charsetOf, which takes the charset name out of a Content-Type, and decodeToUtf8, which converts
 * a body under such a name. Further tests run all 256 byte values through the unnamed-charset
 * fallback and through decodeLegacy; the expected text comes from a small encoder here and, for
 * the legacy page, from the system's iconv.
 */
#include "http/Charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <ostream>
#include <string>

namespace {

struct CharsetOfCase {
    const char* contentType;
    const char* expected;
};
// GoogleTest finds this by argument-dependent lookup and shows the header text for a failing case
// instead of a dump of the struct.
void PrintTo(const CharsetOfCase& c, std::ostream* os) { *os << '"' << c.contentType << '"'; }

class CharsetOfTest : public ::testing::TestWithParam<CharsetOfCase> {};

TEST_P(CharsetOfTest, FindsTheCharsetParameter) {
    EXPECT_EQ(charsetOf(GetParam().contentType), GetParam().expected);
}

// Among the edges held here: the parameter name matches in any case, quotes around the value are
// dropped, a semicolon inside a quoted value does not start a parameter, and a header that begins
// with charset= has no media type before it and so names no charset.
INSTANTIATE_TEST_SUITE_P(
    Charset, CharsetOfTest,
    ::testing::Values(CharsetOfCase{"application/json; charset=utf-8", "utf-8"},
                      CharsetOfCase{"application/json;charset=UTF-8", "UTF-8"},
                      CharsetOfCase{"text/plain; CharSet=koi8-r", "koi8-r"},
                      CharsetOfCase{"text/plain; format=flowed; charset=iso-8859-2; x=y", "iso-8859-2"},
                      CharsetOfCase{"text/plain; charset=\"windows-1252\"", "windows-1252"},
                      CharsetOfCase{"text/plain; title=\"a;charset=koi8-r\"; charset=utf-8", "utf-8"},
                      CharsetOfCase{"text/plain; charset = utf-8 ", "utf-8"},
                      CharsetOfCase{"text/plain; xcharset=utf-8", ""},
                      CharsetOfCase{"text/plain; flag; charset=utf-8", "utf-8"},
                      CharsetOfCase{"text/plain; charset=", ""},
                      CharsetOfCase{"charset=utf-8", ""},
                      CharsetOfCase{"application/json", ""},
                      CharsetOfCase{"", ""}));

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// Bytes and expected are std::string because some cases hold NUL bytes; those are built with an
// explicit length, since a plain literal would end at the first NUL.
struct DecodeCase {
    const char* name;
    std::string bytes;
    const char* charset;
    std::string expected;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeToUtf8Test : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeToUtf8Test, Decodes) {
    EXPECT_EQ(decodeToUtf8(GetParam().bytes, GetParam().charset), GetParam().expected);
}

// Where no usable charset is named, each byte turns into one character: C3 A8 comes out as C3 83
// C2 A8, not as the single è it would be in UTF-8. Literals such as "\xFF" "b" are split because a
// hex escape would otherwise take the following b as another digit.
INSTANTIATE_TEST_SUITE_P(
    Charset, DecodeToUtf8Test,
    ::testing::Values(
        DecodeCase{"Utf8Named", "caff\xC3\xA8", "utf-8", "caff\xC3\xA8"},
        DecodeCase{"Utf8NameInCapitals", "\xC3\xA8", "UTF-8", "\xC3\xA8"},
        DecodeCase{"NoneNamedIsLatin1NotUtf8", "\xC3\xA8", "", "\xC3\x83\xC2\xA8"},
        DecodeCase{"UnknownNameIsLatin1", "\xC3\xA8", "no-such-charset", "\xC3\x83\xC2\xA8"},
        DecodeCase{"IconvFlagSuffixIsNotACharset", "\xC3\xA8", "utf-8//IGNORE", "\xC3\x83\xC2\xA8"},
        DecodeCase{"Windows1252ThroughIconv", "\x80 \xE8", "windows-1252", "\xE2\x82\xAC \xC3\xA8"},
        DecodeCase{"Latin1Named", "\xE8", "iso-8859-1", "\xC3\xA8"},
        DecodeCase{"Koi8r", "\xCD\xC9\xD2", "koi8-r", "\xD0\xBC\xD0\xB8\xD1\x80"},
        DecodeCase{"Utf16WithByteOrderMark", std::string("\xFF\xFE" "a\0\xE8\0", 6), "utf-16",
                   "a\xC3\xA8"},
        DecodeCase{"InvalidByteBecomesReplacement", "a\xFF" "b", "utf-8", "a\xEF\xBF\xBD" "b"},
        DecodeCase{"CutShortAtTheEndBecomesReplacement", "a\xC3", "utf-8", "a\xEF\xBF\xBD"},
        DecodeCase{"NulBytesKept", std::string("a\0b", 3), "utf-8", std::string("a\0b", 3)},
        // The converter swallows the shift byte and still calls it invalid;
        // decoding must end with the body, not step past it.
        DecodeCase{"TrailingShiftOutOfIso2022CnExt", "ab\x0E", "ISO-2022-CN-EXT", "ab\xEF\xBF\xBD"},
        DecodeCase{"ShiftedCharacterOfIso2022CnExt", "\x1B$)A\x0E\x30\x21\x0F" "a", "ISO-2022-CN-EXT",
                   "\xE5\x95\x8A" "a"},
        // glibc writes code points past U+10FFFF in the old long forms; the
        // text stays well-formed UTF-8 with one U+FFFD for each.
        DecodeCase{"CodePointFarBeyondUnicode", std::string("\x61\x23\x02\x54\0\0\0\x41", 8), "ISO-10646",
                   "\xEF\xBF\xBD" "A"},
        DecodeCase{"FirstCodePointPastUnicode", std::string("\0\x11\0\0\0\x10\xFF\xFF", 8), "UCS-4",
                   "\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
        DecodeCase{"EmptyBody", "", "utf-8", ""},
        DecodeCase{"LongerThanOneConversionBuffer", std::string(10000, '\xE8'), "iso-8859-15",
                   [] {
                       std::string s;
                       // Each E8 byte grows to two, so 10000 bytes in must give 20000 out, with
                       // nothing lost or repeated where output is continued.
                       for (int i = 0; i < 10000; ++i) s += "\xC3\xA8";
                       return s;
                   }()}),
    [](const auto& info) { return std::string(info.param.name); });

// Encodes by hand, so the expected text does not depend on the decoder under test. Handles code
// points up to U+FFFF. For 0xE8 the top bits give C0|3 = C3 and the low six give 80|28 = A8.
std::string utf8Of(unsigned cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// Bytes 80 to 9F tell this fallback from Windows-1252: 0x80 must become U+0080 (C2 80), not the
// euro sign.
TEST(CharsetFallback, EveryByteBecomesTheCodePointOfTheSameNumber) {
    std::string all;
    std::string expected;
    for (unsigned b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
        expected += utf8Of(b);
    }
    EXPECT_EQ(decodeToUtf8(all, ""), expected);
}

// Windows-1252 as the system's iconv knows it, or "" for the bytes it leaves undefined.
std::string iconvCp1252(unsigned char b) {
    iconv_t cd = iconv_open("UTF-8", "CP1252");
    // A failed open must not return "", which the caller takes for an undefined byte and replaces
    // with a computed value. "?" makes the comparison fail instead.
    if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
    char in[1] = {static_cast<char>(b)};
    char out[8];
    char* ip = in;
    char* op = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    // iconv moves op past what it wrote, so out to op is exactly the converted character.
    const std::size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
    iconv_close(cd);
    return r == static_cast<std::size_t>(-1) ? std::string{} : std::string(out, op);
}

TEST(CharsetLegacy, AgreesWithWindows1252ByteForByte) {
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const std::string viaIconv = iconvCp1252(byte);
        // A byte that iconv rejects is expected as the code point of its own number, for example
        // 0x81 as C2 81.
        const std::string expected = viaIconv.empty() ? utf8Of(b) : viaIconv;
        EXPECT_EQ(decodeLegacy(std::string(1, static_cast<char>(byte))), expected)
            << "byte 0x" << std::hex << b;
    }
}

TEST(CharsetLegacy, BytesWindowsLeavesUndefinedBecomeTheC1ControlOfTheSameNumber) {
    // These results are written out in full, so they hold whatever the local iconv says about the
    // five bytes.
    EXPECT_EQ(decodeLegacy("\x81\x8D\x8F\x90\x9D"),
              "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
}

TEST(CharsetLegacy, ByteOrderMarkIsThreeOrdinaryCharacters) {
    EXPECT_EQ(decodeLegacy("\xEF\xBB\xBF[]"), "\xC3\xAF\xC2\xBB\xC2\xBF[]");
    // 80 and 99 become € and ™, which the ISO-8859-1 fallback would turn into control characters.
    EXPECT_EQ(decodeLegacy("\x80\x99 caff\xE8"), "\xE2\x82\xAC\xE2\x84\xA2 caff\xC3\xA8");
}

}  // namespace
