#include "http/Charset.h"
#include "http/Utf8Text.h"

// Decoding through the Windows code pages. A reply names its charset the way
// iconv would know it; the table below maps those names to code pages.

#include "http/HeaderText.h"
#include "platform/WideText.h"

#include <windows.h>

#include <climits>
#include <optional>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Code pages that MultiByteToWideChar does not do: the Unicode encodings.
constexpr unsigned kUtf16Le = 1200;
constexpr unsigned kUtf16Be = 1201;
constexpr unsigned kUtf16Marked = 0x10000;  // byte-order mark first, else big-endian, as iconv reads "UTF-16"

struct CodePageName {
    std::string_view name;
    unsigned codePage;
    // Where the system lacks the code page, one that decodes most of the
    // same texts; 0 for none.
    unsigned narrower = 0;
};

// The names iconv recognises for the common code pages, each with the
// Windows code page that decodes the same bytes. Where Windows has only a
// superset (Shift_JIS in 932, EUC-KR in 949, GB2312 in 936), the superset
// decodes every text the narrower charset can hold.
constexpr CodePageName kCodePages[] = {
    // Unicode
    {"UTF-8", CP_UTF8}, {"UTF8", CP_UTF8},
    {"UTF-7", CP_UTF7}, {"UTF7", CP_UTF7},
    {"UTF-16", kUtf16Marked}, {"UTF16", kUtf16Marked},
    {"UTF-16LE", kUtf16Le}, {"UTF16LE", kUtf16Le},
    {"UTF-16BE", kUtf16Be}, {"UTF16BE", kUtf16Be},
    // Western
    {"US-ASCII", 20127}, {"ASCII", 20127}, {"ANSI_X3.4-1968", 20127}, {"ISO646-US", 20127},
    {"US", 20127}, {"CP367", 20127}, {"IBM367", 20127}, {"CSASCII", 20127},
    {"ISO-8859-1", 28591}, {"ISO8859-1", 28591}, {"ISO_8859-1", 28591}, {"LATIN1", 28591},
    {"L1", 28591}, {"CP819", 28591}, {"IBM819", 28591}, {"ISO-IR-100", 28591}, {"CSISOLATIN1", 28591},
    {"ISO-8859-15", 28605}, {"ISO8859-15", 28605}, {"ISO_8859-15", 28605}, {"LATIN-9", 28605},
    {"LATIN9", 28605},
    {"WINDOWS-1252", 1252}, {"CP1252", 1252}, {"MS-ANSI", 1252},
    {"CP850", 850}, {"IBM850", 850}, {"850", 850}, {"CP437", 437}, {"IBM437", 437}, {"437", 437},
    {"MACINTOSH", 10000}, {"MAC", 10000}, {"MACROMAN", 10000}, {"CSMACINTOSH", 10000},
    {"ISO-8859-3", 28593}, {"ISO8859-3", 28593}, {"LATIN3", 28593},
    // Central European
    {"ISO-8859-2", 28592}, {"ISO8859-2", 28592}, {"ISO_8859-2", 28592}, {"LATIN2", 28592},
    {"L2", 28592}, {"CSISOLATIN2", 28592},
    {"WINDOWS-1250", 1250}, {"CP1250", 1250}, {"MS-EE", 1250},
    {"CP852", 852}, {"IBM852", 852}, {"852", 852},
    // Cyrillic
    {"ISO-8859-5", 28595}, {"ISO8859-5", 28595}, {"ISO_8859-5", 28595}, {"CYRILLIC", 28595},
    {"WINDOWS-1251", 1251}, {"CP1251", 1251}, {"MS-CYRL", 1251},
    {"KOI8-R", 20866}, {"CSKOI8R", 20866}, {"KOI8-U", 21866}, {"KOI8-RU", 21866},
    {"CP866", 866}, {"IBM866", 866}, {"866", 866}, {"MACCYRILLIC", 10007},
    // Greek
    {"ISO-8859-7", 28597}, {"ISO8859-7", 28597}, {"ISO_8859-7", 28597}, {"GREEK", 28597},
    {"GREEK8", 28597}, {"ELOT_928", 28597}, {"ECMA-118", 28597},
    {"WINDOWS-1253", 1253}, {"CP1253", 1253}, {"MS-GREEK", 1253},
    {"CP737", 737}, {"CP869", 869}, {"IBM869", 869},
    // Turkish
    {"ISO-8859-9", 28599}, {"ISO8859-9", 28599}, {"ISO_8859-9", 28599}, {"LATIN5", 28599},
    {"L5", 28599},
    {"WINDOWS-1254", 1254}, {"CP1254", 1254}, {"MS-TURK", 1254},
    {"CP857", 857}, {"IBM857", 857},
    // Baltic
    {"ISO-8859-4", 28594}, {"ISO8859-4", 28594}, {"ISO_8859-4", 28594}, {"LATIN4", 28594},
    {"L4", 28594},
    {"ISO-8859-13", 28603}, {"ISO8859-13", 28603}, {"ISO_8859-13", 28603}, {"LATIN7", 28603},
    {"L7", 28603},
    {"WINDOWS-1257", 1257}, {"CP1257", 1257}, {"WINBALTRIM", 1257},
    {"CP775", 775}, {"IBM775", 775},
    // Hebrew, Arabic, Thai, Vietnamese
    {"ISO-8859-8", 28598}, {"ISO8859-8", 28598}, {"HEBREW", 28598},
    {"WINDOWS-1255", 1255}, {"CP1255", 1255},
    {"ISO-8859-6", 28596}, {"ISO8859-6", 28596}, {"ARABIC", 28596},
    {"WINDOWS-1256", 1256}, {"CP1256", 1256},
    {"WINDOWS-874", 874}, {"CP874", 874}, {"TIS-620", 874}, {"TIS620", 874},
    {"WINDOWS-1258", 1258}, {"CP1258", 1258},
    // Japanese
    {"SHIFT_JIS", 932}, {"SHIFT-JIS", 932}, {"SJIS", 932}, {"MS_KANJI", 932}, {"CSSHIFTJIS", 932},
    {"CP932", 932}, {"WINDOWS-31J", 932}, {"MS932", 932},
    {"EUC-JP", 20932}, {"EUCJP", 20932},
    {"ISO-2022-JP", 50220}, {"CSISO2022JP", 50220},
    // Chinese
    {"GB2312", 936}, {"EUC-CN", 936}, {"EUCCN", 936}, {"CSGB2312", 936},
    {"GBK", 936}, {"CP936", 936}, {"MS936", 936}, {"WINDOWS-936", 936},
    {"GB18030", 54936, 936},  // its one- and two-byte part is GBK
    {"BIG5", 950}, {"BIG-5", 950}, {"BIG-FIVE", 950}, {"BIGFIVE", 950}, {"CN-BIG5", 950},
    {"CSBIG5", 950}, {"CP950", 950},
    {"HZ-GB-2312", 52936},
    // Korean
    {"EUC-KR", 949}, {"EUCKR", 949}, {"CSEUCKR", 949}, {"CP949", 949}, {"UHC", 949},
    {"JOHAB", 1361}, {"CP1361", 1361},
};

// Windows leaves the Unicode encodings other than UTF-8 and UTF-7 to the
// caller. A lone surrogate, and an odd byte at the end, become U+FFFD.
std::string decodeUtf16(std::string_view bytes, unsigned codePage) {
    if (codePage == kUtf16Marked) {
        codePage = kUtf16Be;
        if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
            codePage = kUtf16Le;
            bytes.remove_prefix(2);
        } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
            bytes.remove_prefix(2);
        }
    }
    const bool little = codePage == kUtf16Le;
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return little ? (b << 8 | a) : (a << 8 | b);
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const std::uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u < 0xE000)
            out += kReplacement;
        else
            appendUtf8(out, u);
    }
    if (i < bytes.size()) out += kReplacement;
    return out;
}

// Empty when the system has no such code page installed.
std::optional<std::string> decodeCodePage(std::string_view bytes, unsigned codePage) {
    if (bytes.empty()) return std::string();
    // Replies are bounded far below this (ExchangeLimits.h); the system's
    // lengths are ints.
    if (bytes.size() > INT_MAX / 2) throw std::length_error("reply body too large to decode");
    const int inLength = static_cast<int>(bytes.size());
    const int size = MultiByteToWideChar(codePage, 0, bytes.data(), inLength, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), inLength, wide.data(), size);
    return utf8Of(wide);
}

const CodePageName* codePageNamed(std::string_view charset) {
    for (const CodePageName& entry : kCodePages)
        if (equalsIgnoreCase(charset, entry.name)) return &entry;
    return nullptr;
}

}  // namespace

std::string decodeToUtf8(std::string_view bytes, std::string_view charset) {
    const CodePageName* entry = codePageNamed(charset);
    if (!entry) return decodeLatin1(bytes);
    if (entry->codePage == kUtf16Marked || entry->codePage == kUtf16Le || entry->codePage == kUtf16Be)
        return decodeUtf16(bytes, entry->codePage);
    if (auto text = decodeCodePage(bytes, entry->codePage)) return std::move(*text);
    if (entry->narrower != 0)
        if (auto text = decodeCodePage(bytes, entry->narrower)) return std::move(*text);
    // A code page this system lacks is a charset it does not recognise.
    return decodeLatin1(bytes);
}

std::string decodeLegacy(std::string_view bytes) {
    if (auto text = decodeCodePage(bytes, GetACP())) return std::move(*text);
    return decodeLatin1(bytes);
}
