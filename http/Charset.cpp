/*
 * Finds the charset named in a Content-Type value and provides the UTF-8 encoder and Latin-1
 * decoder that the other decoding functions build on or fall back to.
 */
#include "http/Charset.h"

#include "http/HeaderText.h"
#include "http/Utf8Text.h"

#include <algorithm>

std::string charsetOf(std::string_view ct) {
    constexpr auto npos = std::string_view::npos;
    // pos stands on the ';' before the next parameter at each turn, so the media type itself is
    // skipped.
    std::size_t pos = ct.find(';');
    while (pos != npos) {
        const std::size_t nameStart = pos + 1;
        std::size_t nameEnd = nameStart;
        while (nameEnd < ct.size() && ct[nameEnd] != '=' && ct[nameEnd] != ';') ++nameEnd;
        if (nameEnd == ct.size()) return {};
        if (ct[nameEnd] == ';') {  // a parameter without a value
            pos = nameEnd;
            continue;
        }
        const std::string_view name = trimBlanks(ct.substr(nameStart, nameEnd - nameStart));

        std::size_t v = nameEnd + 1;
        while (v < ct.size() && isHeaderBlank(ct[v])) ++v;
        std::string value;
        if (v < ct.size() && ct[v] == '"') {
            // A ';' inside quotes is part of the value, and a backslash gives way to the character
            // after it. A missing closing quote lets the value run to the end.
            for (++v; v < ct.size() && ct[v] != '"'; ++v) {
                if (ct[v] == '\\' && v + 1 < ct.size()) ++v;
                value += ct[v];
            }
        } else {
            const std::size_t end = std::min(ct.find(';', v), ct.size());
            value = std::string(trimBlanks(ct.substr(v, end - v)));
            v = end;
        }
        // The first charset parameter wins, even with an empty value.
        if (equalsIgnoreCase(name, "charset")) return value;
        pos = ct.find(';', v);
    }
    return {};
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC. Surrogates are not filtered, so callers must keep
        // them out.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string decodeLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type matters: a negative char would turn into a huge code point. Byte E9
    // becomes C3 A9.
    for (unsigned char b : bytes) appendUtf8(out, b);
    return out;
}
