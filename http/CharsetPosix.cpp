#include "http/Charset.h"
#include "http/Utf8Text.h"

// Decoding through iconv, which names charsets the way replies do.

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The bytes 0x80 to 0x9F are where Windows-1252 differs from ISO-8859-1. The
// five it leaves undefined decode to the C1 control of the same number, as
// Windows itself does, so no byte is ever lost.
constexpr std::array<std::uint16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Appends iconv's output keeping the text well-formed UTF-8. glibc writes
// code points beyond U+10FFFF (from UCS-4, for one) in the old five- and
// six-byte forms; each such character becomes one U+FFFD, as does any byte
// that does not fit a sequence at all.
void appendWellFormed(std::string& out, std::string_view chunk) {
    std::size_t i = 0;
    while (i < chunk.size()) {
        const auto lead = static_cast<unsigned char>(chunk[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // The length the lead byte announces, old forms included.
        const std::size_t len = lead >= 0xC0 && lead < 0xE0   ? 2
                                : lead >= 0xE0 && lead < 0xF0 ? 3
                                : lead >= 0xF0 && lead < 0xF8 ? 4
                                : lead >= 0xF8 && lead < 0xFC ? 5
                                : lead >= 0xFC && lead < 0xFE ? 6
                                                              : 0;
        std::uint32_t cp = len == 0 ? 0 : lead & (0x7F >> len);
        std::size_t k = 1;
        for (; len != 0 && k < len && i + k < chunk.size(); ++k) {
            const auto c = static_cast<unsigned char>(chunk[i + k]);
            if ((c & 0xC0) != 0x80) break;
            cp = cp << 6 | (c & 0x3F);
        }
        if (len == 0 || k < len) {  // not a whole sequence: only this byte is lost
            out += kReplacement;
            ++i;
            continue;
        }
        constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        const bool valid =
            len <= 4 && cp >= kShortest[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (valid)
            out.append(chunk.substr(i, len));
        else
            out += kReplacement;
        i += len;
    }
}

class IconvHandle {
public:
    explicit IconvHandle(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
    ~IconvHandle() {
        if (ok()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

std::string decodeToUtf8(std::string_view bytes, std::string_view charset) {
    // iconv reads "//" suffixes as conversion flags and an empty name as the
    // locale's charset; neither is a charset that a reply can name.
    if (charset.empty() || charset.find('/') != std::string_view::npos ||
        charset.find('\0') != std::string_view::npos)
        return decodeLatin1(bytes);

    IconvHandle cd{std::string(charset)};
    if (!cd.ok()) return decodeLatin1(bytes);

    std::string out;
    out.reserve(bytes.size());
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buf[4096];
    while (inLeft > 0) {
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        const std::size_t before = inLeft;
        const std::size_t r = iconv(cd.get(), &in, &inLeft, &o, &oLeft);
        const bool wrote = o != buf;
        appendWellFormed(out, std::string_view(buf, static_cast<std::size_t>(o - buf)));
        if (r != static_cast<std::size_t>(-1)) continue;
        const int err = errno;
        if (err == E2BIG && (wrote || inLeft != before)) continue;
        out += kReplacement;
        // Some converters (ISO-2022-CN-EXT on a trailing shift byte) swallow
        // the last byte and still report it as invalid, so the byte to skip
        // may not be there; the body ends where its bytes end, whatever iconv
        // says. Anything other than an invalid byte in the middle (a sequence
        // cut short by the end, or a converter that stops making progress)
        // also ends the text.
        if (err != EILSEQ || inLeft == 0) break;
        ++in;
        --inLeft;
    }
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    iconv(cd.get(), nullptr, nullptr, &o, &oLeft);  // end any shift state
    appendWellFormed(out, std::string_view(buf, static_cast<std::size_t>(o - buf)));
    return out;
}

std::string decodeLegacy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes)
        appendUtf8(out, b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : b);
    return out;
}
