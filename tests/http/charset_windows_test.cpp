// The Windows side of reply decoding: charset names as iconv knows them,
// decoded through the system's code pages, and the upload reply in the
// system's own ANSI code page.

#include "http/Charset.h"
#include "http/HttpExchange.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

namespace {

struct CodePageCase {
    const char* charset;
    std::string bytes;
    std::string expected;  // UTF-8
};
void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.charset; }

class CodePageDecoding : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageDecoding, KnownBytesGiveKnownCharacters) {
    EXPECT_EQ(decodeToUtf8(GetParam().bytes, GetParam().charset), GetParam().expected);
}

// One character or two that each charset places differently from its
// neighbours, so that a wrong code page in the table shows.
INSTANTIATE_TEST_SUITE_P(
    Charset, CodePageDecoding,
    ::testing::Values(
        // Western
        CodePageCase{"windows-1252", "\x80\xE8", "\xE2\x82\xAC\xC3\xA8"},   // €è
        CodePageCase{"CP1252", "\x9C", "\xC5\x93"},                         // œ
        CodePageCase{"iso-8859-1", "\x80\xE8", "\xC2\x80\xC3\xA8"},         // U+0080 è
        CodePageCase{"Latin1", "\xE8", "\xC3\xA8"},
        CodePageCase{"ISO-8859-15", "\xA4\xBD", "\xE2\x82\xAC\xC5\x93"},    // €œ
        CodePageCase{"us-ascii", "caffe", "caffe"},
        CodePageCase{"CP850", "\x8A", "\xC3\xA8"},                          // è
        // Central European
        CodePageCase{"iso-8859-2", "\xB1\xE8", "\xC4\x85\xC4\x8D"},         // ąč
        CodePageCase{"windows-1250", "\xB9\xE8", "\xC4\x85\xC4\x8D"},       // ąč
        // Cyrillic
        CodePageCase{"koi8-r", "\xCD\xC9\xD2", "\xD0\xBC\xD0\xB8\xD1\x80"}, // мир
        CodePageCase{"KOI8-U", "\xA4", "\xD1\x94"},                         // є
        CodePageCase{"windows-1251", "\xEC\xE8\xF0", "\xD0\xBC\xD0\xB8\xD1\x80"},
        CodePageCase{"ISO-8859-5", "\xDC\xD8\xE0", "\xD0\xBC\xD0\xB8\xD1\x80"},
        CodePageCase{"CP866", "\xAC\xA8\xE0", "\xD0\xBC\xD0\xB8\xD1\x80"},
        // Greek
        CodePageCase{"iso-8859-7", "\xE1\xE2", "\xCE\xB1\xCE\xB2"},         // αβ
        CodePageCase{"windows-1253", "\xE1\xE2", "\xCE\xB1\xCE\xB2"},
        // Turkish
        CodePageCase{"iso-8859-9", "\xFD\xF0", "\xC4\xB1\xC4\x9F"},         // ığ
        CodePageCase{"windows-1254", "\xFD\xF0", "\xC4\xB1\xC4\x9F"},
        // Baltic
        CodePageCase{"iso-8859-13", "\xE0\xF0", "\xC4\x85\xC5\xA1"},        // ąš
        CodePageCase{"windows-1257", "\xE0\xF0", "\xC4\x85\xC5\xA1"},
        CodePageCase{"ISO-8859-4", "\xB1", "\xC4\x85"},                     // ą
        // Japanese, Chinese, Korean
        CodePageCase{"Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},              // あ
        CodePageCase{"SJIS", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},  // 日本
        CodePageCase{"EUC-JP", "\xA4\xA2", "\xE3\x81\x82"},
        CodePageCase{"GB2312", "\xC4\xE3", "\xE4\xBD\xA0"},                 // 你
        CodePageCase{"GBK", "\xC4\xE3", "\xE4\xBD\xA0"},
        CodePageCase{"GB18030", "\xC4\xE3", "\xE4\xBD\xA0"},
        CodePageCase{"Big5", "\xA7\x41", "\xE4\xBD\xA0"},
        CodePageCase{"EUC-KR", "\xC7\xD1", "\xED\x95\x9C"},                 // 한
        // Unicode
        CodePageCase{"utf-8", "caff\xC3\xA8", "caff\xC3\xA8"},
        CodePageCase{"UTF8", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        CodePageCase{"utf-16le", std::string("a\0\xE8\0", 4), "a\xC3\xA8"},
        CodePageCase{"UTF-16BE", std::string("\0a\0\xE8", 4), "a\xC3\xA8"},
        CodePageCase{"UTF-16", std::string("\xFF\xFE" "a\0\xE8\0", 6), "a\xC3\xA8"},
        CodePageCase{"UTF-16", std::string("\xFE\xFF\0a", 4), "a"},
        CodePageCase{"UTF-16", std::string("\0a\0\xE8", 4), "a\xC3\xA8"},    // no mark: big-endian
        CodePageCase{"UTF-16LE", std::string("\x3D\xD8\x8C\xDE", 4), "\xF0\x9F\x9A\x8C"},  // 🚌, a pair
        CodePageCase{"UTF-16LE", std::string("\x3D\xD8" "a\0", 4), "\xEF\xBF\xBD" "a"},  // lone high half
        CodePageCase{"UTF-16LE", std::string("a\0b", 3), "a\xEF\xBF\xBD"},   // odd byte at the end
        // Invalid UTF-8 becomes U+FFFD rather than failing.
        CodePageCase{"utf-8", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        // Unknown names, and iconv's flag suffixes, are not charsets: ISO-8859-1.
        CodePageCase{"x-no-such-charset", "\xC3\xA8", "\xC3\x83\xC2\xA8"},
        CodePageCase{"utf-8//IGNORE", "\xC3\xA8", "\xC3\x83\xC2\xA8"},
        CodePageCase{"", "\xC3\xA8", "\xC3\x83\xC2\xA8"},
        CodePageCase{"utf-8", "", ""}));

// The legacy code page is the one the system is set to: the table holds
// known bytes of the common ANSI code pages; a system set to another one
// has no row here.
struct AnsiCase {
    unsigned codePage;
    std::string bytes;
    std::string expected;
    // A UTF-8 byte-order mark is three characters of the code page, not a
    // mark to drop; nullptr for the double-byte pages, which read its first
    // two bytes as one character of their own.
    const char* markAsText;
};

TEST(CharsetLegacyWindows, IsTheSystemsAnsiCodePageWhateverItIs) {
    const AnsiCase cases[] = {
        {1252, "\x80\xE8\x9C", "\xE2\x82\xAC\xC3\xA8\xC5\x93", "\xC3\xAF\xC2\xBB\xC2\xBF"},  // ï»¿
        {1250, "\x80\xB9\xE8", "\xE2\x82\xAC\xC4\x85\xC4\x8D", "\xC4\x8F\xC2\xBB\xC5\xBC"},  // ď»ż
        {1251, "\xEC\xE8\xF0", "\xD0\xBC\xD0\xB8\xD1\x80", "\xD0\xBF\xC2\xBB\xD1\x97"},      // п»ї
        {1253, "\xE1\xE2", "\xCE\xB1\xCE\xB2", "\xCE\xBF\xC2\xBB\xCE\x8F"},                  // ο»Ώ
        {1254, "\xFD\xF0", "\xC4\xB1\xC4\x9F", "\xC3\xAF\xC2\xBB\xC2\xBF"},                  // ï»¿
        {1257, "\xE0\xF0", "\xC4\x85\xC5\xA1", "\xC4\xBC\xC2\xBB\xC3\xA6"},                  // ļ»æ
        {932, "\x82\xA0", "\xE3\x81\x82", nullptr},
        {936, "\xC4\xE3", "\xE4\xBD\xA0", nullptr},
        {949, "\xC7\xD1", "\xED\x95\x9C", nullptr},
        {950, "\xA7\x41", "\xE4\xBD\xA0", nullptr},
    };
    const unsigned acp = GetACP();
    for (const AnsiCase& c : cases) {
        if (c.codePage != acp) continue;
        EXPECT_EQ(decodeLegacy(c.bytes), c.expected) << "code page " << acp;
        if (c.markAsText) {
            EXPECT_EQ(decodeLegacy("\xEF\xBB\xBF" + c.bytes), c.markAsText + c.expected) << "code page " << acp;
        }
        return;
    }
    GTEST_SKIP() << "no known bytes for the ANSI code page " << acp << " of this system";
}

// End to end: the upload reply is read in the ANSI code page whatever
// charset it names; a list reply by the charset it names.
TEST(CharsetOverTheWireWindows, UploadReplyIgnoresItsCharsetListReplyFollowsIt) {
    if (GetACP() != 1252) GTEST_SKIP() << "the expected texts are those of code page 1252";
    const std::string body = "[\"\xEC\xE8\xF0\"]";  // "мир" in windows-1251, "ìèð" in 1252
    ScriptedPeer peer([&](const PeerRequest&) {
        return PeerReply::json(200, "OK", body, "application/json; charset=windows-1251");
    });
    EXPECT_EQ(fetchListText(peer.baseUrl() + "/Autobus/getListaAutobus"), "[\"\xD0\xBC\xD0\xB8\xD1\x80\"]");
    EXPECT_EQ(postUploadText(peer.baseUrl() + "/ricevi/json", "{}"), "[\"\xC3\xAC\xC3\xA8\xC3\xB0\"]");
}

}  // namespace
