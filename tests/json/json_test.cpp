#include "json/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using json::Kind;
using json::Value;

// The cast matters where char is signed: the byte 0xC3 would be negative there and would pass as
// less than 0x80. An empty string counts as ASCII.
bool isPureAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Joins n copies of piece, so repeat("[", 3) is "[[[" and n = 0 gives an empty string. Reserving
// the full size first spares the million-piece inputs repeated regrowth.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) s.append(piece);
  return s;
}

// The decoded content of one JSON string literal.
std::string contentOf(const std::string& literal) {
  Value v = json::parse(literal);
  // An ASSERT macro returns without a value and cannot be used in a function that returns a
  // string, so a wrong kind is recorded here and the function goes on.
  EXPECT_EQ(v.kind(), Kind::String) << literal;
  // The text is copied into its own string because v ends with this function.
  return std::string(v.text());
}

// ------------------------------------------------------------ accepted texts

struct Accepted {
  const char* name;
  std::string text;
  std::string written;  // what the writer makes of the value read
  // GoogleTest finds this by argument-dependent lookup and prints the case's name; otherwise it
  // would fall back to dumping the bytes of the struct.
  friend void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }
};

class JsonAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(JsonAccepts, ReadsAndWritesCompactly) {
  const Accepted& c = GetParam();
  // Declared outside the macro because the macro runs its statement in a block of its own, and the
  // value is needed after it.
  Value v;
  // ASSERT stops the test when reading throws; the writer would otherwise be compared on a value
  // that is still null.
  ASSERT_NO_THROW(v = json::parse(c.text)) << c.text;
  EXPECT_EQ(json::write(v), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonAccepts,
    testing::Values(
        Accepted{"EmptyArray", "[]", "[]"},
        Accepted{"EmptyObject", "{}", "{}"},
        Accepted{"Null", "null", "null"},
        Accepted{"True", "true", "true"},
        Accepted{"False", "false", "false"},
        Accepted{"Zero", "0", "0"},
        Accepted{"MinusZero", "-0", "-0"},
        Accepted{"BareString", "\"x\"", "\"x\""},
        Accepted{"EmptyString", "[\"\"]", "[\"\"]"},
        Accepted{"AllFourBlanksAround", " \t\r\n[ 1 ,\t2 ]\r\n\t ", "[1,2]"},
        Accepted{"TrailingLineFeed", "[]\n", "[]"},
        Accepted{"ByteOrderMark", "\xEF\xBB\xBF[1]", "[1]"},
        Accepted{"ByteOrderMarkThenBlanks", "\xEF\xBB\xBF \n{\"a\" : true}", "{\"a\":true}"},
        Accepted{"Nested", "{\"a\":{\"b\":[null,true,false,{}]},\"c\":[[],[[]]]}",
                 "{\"a\":{\"b\":[null,true,false,{}]},\"c\":[[],[[]]]}"},
        Accepted{"DuplicateKeysKept", "{\"id\":1,\"id\":2}", "{\"id\":1,\"id\":2}"},
        Accepted{"EmptyKey", "{\"\":0}", "{\"\":0}"},
        Accepted{"ObjectsInArray", "[{\"a\":1},{\"b\":\"2\"}]", "[{\"a\":1},{\"b\":\"2\"}]"},
        Accepted{"EscapedKey", "{\"a\\/b\":1}", "{\"a\\/b\":1}"},
        Accepted{"NumberForms", "[15,3.50,-1e2,7.0,1E+5,2e-3,0.0,-0.0e0]",
                 "[15,3.50,-1e2,7.0,1E+5,2e-3,0.0,-0.0e0]"},
        Accepted{"UnescapedSolidusRead", "[\"a/b\"]", "[\"a\\/b\"]"},
        Accepted{"RawUtf8Read", "[\"caf\xC3\xA9\"]", "[\"caf\\u00E9\"]"},
        Accepted{"LowerCaseHexRead", "[\"\\u00e9\\u00E9\"]", "[\"\\u00E9\\u00E9\"]"}),
    [](const testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ refused texts

struct Refused {
  const char* name;
  // A std::string, not a C string, because a text may hold a NUL. TrailingNul passes the length 3;
  // without it the text would end after "[]" and be a valid array.
  std::string text;
  friend void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }
};

class JsonRefuses : public testing::TestWithParam<Refused> {};

// An exception of an unrelated type fails the test just as no exception does, so a refusal must
// not surface as, say, std::out_of_range.
TEST_P(JsonRefuses, ThrowsInvalidType) {
  EXPECT_THROW(json::parse(GetParam().text), json::InvalidTypeError) << GetParam().text;
}

// The first rows mark the limits of what may surround a value: one byte order mark before anything
// else, and only space, tab, line feed and carriage return as blanks, so form feed, vertical tab
// and no-break space are refused. The later rows cover commas, keys, number grammar, literals and
// escapes. BackslashAtEnd stops inside an escape, where the reader must not look beyond the end of
// the input.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonRefuses,
    testing::Values(
        Refused{"Empty", ""},
        Refused{"OnlyBlanks", " \r\n\t"},
        Refused{"OnlyByteOrderMark", "\xEF\xBB\xBF"},
        Refused{"TwoByteOrderMarks", "\xEF\xBB\xBF\xEF\xBB\xBF[]"},
        Refused{"ByteOrderMarkAfterBlank", " \xEF\xBB\xBF[]"},
        Refused{"TrailingLetter", "[]x"},
        Refused{"TrailingFormFeed", "[]\f"},
        Refused{"TrailingNul", std::string("[]\0", 3)},
        Refused{"SecondValue", "[] []"},
        Refused{"ExtraCloser", "[1]]"},
        Refused{"LeadingVerticalTab", "\v[]"},
        Refused{"NoBreakSpace", "\xC2\xA0[]"},
        Refused{"Unclosed", "[1,2"},
        Refused{"UnclosedObject", "{\"a\":1"},
        Refused{"Mismatched", "[1}"},
        Refused{"TrailingComma", "[1,]"},
        Refused{"LeadingComma", "[,1]"},
        Refused{"MissingComma", "[1 2]"},
        Refused{"ObjectTrailingComma", "{\"a\":1,}"},
        Refused{"ObjectMissingComma", "{\"a\":1 \"b\":2}"},
        Refused{"KeyWithoutValue", "{\"a\"}"},
        Refused{"ColonWithoutValue", "{\"a\":}"},
        Refused{"BareKey", "{a:1}"},
        Refused{"NumberKey", "{1:1}"},
        Refused{"SingleQuotes", "['a']"},
        Refused{"LeadingZero", "[01]"},
        Refused{"MinusAlone", "[-]"},
        Refused{"DotWithoutDigits", "[1.]"},
        Refused{"DotFirst", "[.5]"},
        Refused{"PlusSign", "[+1]"},
        Refused{"ExponentWithoutDigits", "[1e]"},
        Refused{"ExponentSignOnly", "[1e+]"},
        Refused{"Hex", "[0x10]"},
        Refused{"NaN", "[NaN]"},
        Refused{"Infinity", "[-Infinity]"},
        Refused{"CutLiteral", "[tru]"},
        Refused{"CapitalLiteral", "[True]"},
        Refused{"LiteralWithTail", "[nulll]"},
        Refused{"UnterminatedString", "[\"abc]"},
        Refused{"UnknownEscape", "[\"\\x41\"]"},
        Refused{"EscapedApostrophe", "[\"\\'\"]"},
        Refused{"ShortUnicodeEscape", "[\"\\u12\"]"},
        Refused{"BadHexDigit", "[\"\\u12G4\"]"},
        Refused{"BackslashAtEnd", "[\"\\"},
        Refused{"Comment", "[1 /* x */]"}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

TEST(JsonRead, ErrorNamesTheOffset) {
  try {
    json::parse("[1,]");
    FAIL() << "no error";
  } catch (const json::InvalidTypeError& e) {
    // Offsets count from zero: in "[1,]" the bracket is 0, the digit 1, the comma 2, and the
    // closer that stands where a value is due is 3.
    EXPECT_NE(std::string(e.what()).find("offset 3"), std::string::npos) << e.what();
  }
}

// ------------------------------------------------------------ nesting depth

TEST(JsonDepth, FiveHundredTwelveLevelsAreReadAndWrittenBack) {
  const std::string arrays = repeat("[", 512) + repeat("]", 512);
  EXPECT_EQ(json::write(json::parse(arrays)), arrays);

  // 511 objects that each hold a key, plus the empty one at the centre, make 512 levels.
  const std::string objects = repeat("{\"k\":", 511) + "{}" + repeat("}", 511);
  EXPECT_EQ(json::write(json::parse(objects)), objects);

  // Each of the 256 pieces opens an array and an object, so arrays and objects count against one
  // shared limit of 512. The 0 in the middle is a scalar and adds no level.
  const std::string mixed = repeat("[{\"k\":", 256) + "0" + repeat("}]", 256);
  EXPECT_EQ(json::write(json::parse(mixed)), mixed);
}

// One level past the limit is refused: 513 arrays, or 512 objects around an empty one. The last
// text opens 1 + 3 * 511 = 1534 arrays but has at most 1 + 1 + 510 = 512 open at a time, so it
// must be read; a count that was not lowered at each closer would refuse it.
TEST(JsonDepth, FiveHundredThirteenLevelsAreRefused) {
  EXPECT_THROW(json::parse(repeat("[", 513) + repeat("]", 513)), json::InvalidTypeError);
  EXPECT_THROW(json::parse(repeat("{\"k\":", 512) + "{}" + repeat("}", 512)), json::InvalidTypeError);
  // Depth counts open containers, not how many have been seen.
  EXPECT_NO_THROW(json::parse("[" + repeat("[" + repeat("[", 510) + repeat("]", 510) + "],", 3) + "0]"));
}

TEST(JsonDepth, AMillionOpeningBracketsAreRefusedWithoutCrash) {
  EXPECT_THROW(json::parse(repeat("[", 1'000'000)), json::InvalidTypeError);
  // These brackets balance, so nothing but the depth limit can refuse the text. The unclosed texts
  // around it would be errors even without a limit, and there the point is to fail before the
  // stack runs out.
  EXPECT_THROW(json::parse(repeat("[", 1'000'000) + repeat("]", 1'000'000)), json::InvalidTypeError);
  EXPECT_THROW(json::parse(repeat("{\"\":", 1'000'000)), json::InvalidTypeError);
}

// The reader stops at 512 levels, but append and add have no such limit here, so a program can
// build trees far deeper than it can read. Copying, writing and releasing must therefore cope with
// a depth that one stack frame per level could exhaust.
TEST(JsonDepth, ValueBuiltDeeperThanAnyStackIsCopiedWrittenAndReleased) {
  // Must stay even: the size check below counts levels in pairs, and the last step, i = 199,999,
  // is odd and makes the outermost container an object, as the expected opening of the text
  // requires.
  constexpr std::size_t depth = 200'000;
  // Built from the bottom up, arrays and objects taking turns so that both
  // kinds of container sit on the long path, with a tree that was read at
  // the very bottom.
  const std::string bottom = R"(["bottom",{"a key beyond fourteen bytes":["a text beyond fourteen bytes"]}])";
  Value root = json::parse(bottom);
  for (std::size_t i = 0; i < depth; ++i) {
    Value parent = i % 2 == 0 ? Value::array() : Value::object();
    if (parent.isArray()) {
      // Moving hands the tree built so far to its new parent. Copying it would make each step walk
      // all the levels below, and the loop's work would grow with the square of the depth.
      parent.append(std::move(root));
    } else {
      parent.add("k", std::move(root));
    }
    root = std::move(parent);
  }

  Value copy = root;
  const std::string text = json::write(copy);
  EXPECT_EQ(text, json::write(root));
  // Each array and object pair adds the eight characters of {"k":[]}, so 100,000 pairs give
  // 800,000 characters plus the bottom text. That text counts at its own length because it is
  // already in the writer's form, with blanks only inside its strings.
  EXPECT_EQ(text.size(), depth / 2 * std::string_view(R"({"k":[]})").size() + bottom.size());
  EXPECT_EQ(text.substr(0, 12), "{\"k\":[{\"k\":[");
  EXPECT_NE(text.find(bottom), std::string::npos);
  root = Value();  // releases the original while the copy lives on
  EXPECT_EQ(json::write(copy), text);
}

// ------------------------------------------------------------ values read

TEST(JsonRead, NumbersKeepTheirLiteral) {
  // The list holds literals that a conversion to double would change or lose: trailing zeros, the
  // sign of zero, the spelling of the exponent, thirty digits, and a value beyond the range of
  // double.
  for (const char* literal : {"15", "3.50", "-1e2", "7.0", "-0", "1E+05", "0.000e-00",
                              "123456789012345678901234567890", "1.7976931348623157e309"}) {
    const Value v = json::parse(std::string("[") + literal + "]");
    // ASSERT, because v[0] below throws when there is no element.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].kind(), Kind::Number) << literal;
    EXPECT_EQ(v[0].text(), literal);
  }
}

TEST(JsonRead, EscapesAreDecoded) {
  struct Case {
    std::string literal;
    std::string content;
  };
  // Surrogate halves that pair become one character: D83D and DE00 give 0x10000 + (0x3D << 10) +
  // 0x200 = U+1F600, or F0 9F 98 80 in UTF-8. In D800 D800 DC00 the first half stays alone and the
  // second one pairs. Where a literal is split before "A", the split is needed: a C++ hex escape
  // takes in every hex digit that follows, so "\x80A" would be a single escape.
  const std::vector<Case> cases = {
      {R"("\"")", "\""},
      {R"("\\")", "\\"},
      {R"("\/")", "/"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("a\u0041b")", "aAb"},
      {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
      {R"("\u20AC")", "\xE2\x82\xAC"},
      {R"("\uFFFF")", "\xEF\xBF\xBF"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      // Halves that do not pair stay as they are, each in three bytes.
      {R"("\uD800")", "\xED\xA0\x80"},
      {R"("\uDC00")", "\xED\xB0\x80"},
      {R"("\uD800A")", "\xED\xA0\x80" "A"},
      {R"("\uD800\u0041")", "\xED\xA0\x80" "A"},
      {R"("\uD800\uD800\uDC00")", "\xED\xA0\x80\xF0\x90\x80\x80"},
      {R"("\uDE00\uD83D")", "\xED\xB8\x80\xED\xA0\xBD"},
      {R"("\uD83D\n")", "\xED\xA0\xBD\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(contentOf(c.literal), c.content) << c.literal;
}

TEST(JsonRead, UnescapedControlCharactersAreKept) {
  // Built in pieces because the b after \x01 would be read as another hex digit, and because a NUL
  // inside a literal would end the string when it is converted.
  const std::string raw = std::string("\"a\x01") + "b\tc\nd" + std::string(1, '\0') + "\x1F\"";
  const std::string content = contentOf(raw);
  EXPECT_EQ(content, std::string("a\x01") + "b\tc\nd" + std::string(1, '\0') + "\x1F");
  EXPECT_EQ(json::write(Value::string(content)), "\"a\\u0001b\\tc\\nd\\u0000\\u001F\"");
}

TEST(JsonRead, FirstOfDuplicateKeysWins) {
  const Value v = json::parse(R"({"id":"1","other":0,"id":"2","id":null})");
  // Repeated keys are not merged: the three id pairs and the other one all count, and only lookup
  // settles on the first.
  EXPECT_EQ(v.memberCount(), 4u);
  ASSERT_NE(v.find("id"), nullptr);
  EXPECT_EQ(v.find("id")->text(), "1");
  EXPECT_EQ(json::textOf(v, "id"), "1");
  // A null first occurrence still wins over a later text.
  EXPECT_EQ(json::textOf(json::parse(R"({"id":null,"id":"2"})"), "id"), "");
}

TEST(JsonRead, KeysAreCaseSensitiveAndExact) {
  const Value v = json::parse(R"({"ID":"upper","id ":"blank","\u00e9":"e-acute"})");
  EXPECT_EQ(v.find("id"), nullptr);
  EXPECT_EQ(v.find("Id"), nullptr);
  EXPECT_EQ(json::textOf(v, "id"), "");
  EXPECT_EQ(json::textOf(v, "ID"), "upper");
  EXPECT_EQ(json::textOf(v, "id "), "blank");
  EXPECT_EQ(json::textOf(v, "\xC3\xA9"), "e-acute");
}

TEST(JsonRead, PairsAndElementsKeepTheirOrder) {
  const Value v = json::parse(R"({"z":1,"a":[3,1,2],"m":2})");
  std::vector<std::string> keys;
  for (const json::Member& m : v.members()) keys.emplace_back(m.key());
  // Neither sorted nor hashed: sorted order would be a, m, z.
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m"}));
  const Value& a = json::requireArray(*v.find("a"));
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(std::string(a[0].text()) + std::string(a[1].text()) + std::string(a[2].text()), "312");
}

// ------------------------------------------------------------ kind checks and text

TEST(JsonKinds, RequireArrayAndObject) {
  const Value arr = json::parse("[]");
  const Value obj = json::parse("{}");
  // Comparing addresses shows that the checks return the very value they were given and not a
  // copy, so the result lives only as long as the argument does.
  EXPECT_EQ(&json::requireArray(arr), &arr);
  EXPECT_EQ(&json::requireObject(obj), &obj);
  EXPECT_EQ(arr.size(), 0u);
  EXPECT_THROW(json::requireArray(obj), json::InvalidTypeError);
  EXPECT_THROW(json::requireObject(arr), json::InvalidTypeError);
  // The last text is a string whose content looks like an array; the kind decides, not the
  // content.
  for (const char* text : {"null", "true", "1", "\"[]\""}) {
    const Value v = json::parse(text);
    EXPECT_THROW(json::requireArray(v), json::InvalidTypeError) << text;
    EXPECT_THROW(json::requireObject(v), json::InvalidTypeError) << text;
  }
}

TEST(JsonText, TextOfEachKindOfValue) {
  const Value v = json::parse(
      R"({"null":null,"str":"a\/b\u00e9","empty":"","n15":15,"n350":3.50,"nexp":-1e2,"n70":7.0,)"
      R"("t":true,"f":false,"obj":{},"arr":[],"arr1":["x"]})");
  struct Case {
    const char* key;
    std::string text;
  };
  // An absent key, a null and an empty string all give "", so a caller that must tell them apart
  // has to use find. Numbers give their literal, so 3.50 is not shortened to 3.5.
  for (const Case& c : std::vector<Case>{{"absent", ""},
                                         {"null", ""},
                                         {"str", "a/b\xC3\xA9"},
                                         {"empty", ""},
                                         {"n15", "15"},
                                         {"n350", "3.50"},
                                         {"nexp", "-1e2"},
                                         {"n70", "7.0"},
                                         {"t", "true"},
                                         {"f", "false"}}) {
    EXPECT_EQ(json::textOf(v, c.key), c.text) << c.key;
  }
  // Containers have no text, and an empty one or one that holds a single string is no exception.
  for (const char* key : {"obj", "arr", "arr1"}) {
    EXPECT_THROW(json::textOf(v, key), json::ConversionError) << key;
  }
}

// A value that is not an object is an error here and not an empty text, which keeps a wrong
// document apart from a missing field.
TEST(JsonText, TextOfNeedsAnObject) {
  EXPECT_THROW(json::textOf(json::parse("[]"), "id"), json::InvalidTypeError);
  EXPECT_THROW(json::textOf(Value(), "id"), json::InvalidTypeError);
}

// ------------------------------------------------------------ writing

// Each byte read as Latin-1, in UTF-8.
std::string latin1ToUtf8(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      // From 0x80 up, a Latin-1 byte takes two bytes in UTF-8: its top two bits go in the first
      // and its low six in the second. For 0xFF that is C0 | 03 = C3 and 80 | 3F = BF.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

TEST(JsonWrite, StringEscapes) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string literal;
    bool notUtf8 = false;  // reads back as the Latin-1 reading of the bytes
  };
  const std::vector<Case> cases = {
      {"plain", "AZaz09 ~!", R"("AZaz09 ~!")"},
      {"delete", "\x7F", "\"\x7F\""},
      {"quote", "\"", R"("\"")"},
      {"backslash", "\\", R"("\\")"},
      {"solidus", "a/b", R"("a\/b")"},
      {"named controls", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls", std::string("\0\x01\x0B\x1B\x1F", 5), R"("\u0000\u0001\u000B\u001B\u001F")"},
      {"e acute", "\xC3\xA9", R"("\u00E9")"},
      {"two byte top", "\xDF\xBF", R"("\u07FF")"},
      {"euro", "\xE2\x82\xAC", R"("\u20AC")"},
      {"last 16 bit", "\xEF\xBF\xBF", R"("\uFFFF")"},
      {"beyond 16 bit", "\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
      {"highest", "\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")"},
      {"lone high half", "\xED\xA0\x80", R"("\uD800")"},
      {"lone low half", "\xED\xBF\xBF", R"("\uDFFF")"},
      {"mixed", "x\xC3\xA9/\xF0\x9F\x98\x80y", R"("x\u00E9\/\uD83D\uDE00y")"},
      {"stray byte", "\xFF", R"("\u00FF")", true},
      {"lone continuation", "a\x80z", R"("a\u0080z")", true},
      {"cut sequence", "\xC3", R"("\u00C3")", true},
      {"cut before ascii", "\xE2\x82" "A", R"("\u00E2\u0082A")", true},
      {"overlong two", "\xC0\x80", R"("\u00C0\u0080")", true},
      {"overlong three", "\xE0\x80\x80", R"("\u00E0\u0080\u0080")", true},
      {"overlong four", "\xF0\x80\x80\x80", R"("\u00F0\u0080\u0080\u0080")", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R"("\u00F4\u0090\u0080\u0080")", true},
      {"five byte lead", "\xF8\x88\x80\x80\x80", R"("\u00F8\u0088\u0080\u0080\u0080")", true},
  };
  for (const Case& c : cases) {
    // Starting from a filled string shows that writeString appends and leaves what is there alone.
    std::string out = "prefix";
    json::writeString(out, c.utf8);
    EXPECT_EQ(out, "prefix" + c.literal) << c.name;
    EXPECT_TRUE(isPureAscii(out)) << c.name;
    // The same table is used in the other direction: reading the literal must give the bytes back.
    EXPECT_EQ(contentOf(c.literal), c.notUtf8 ? latin1ToUtf8(c.utf8) : c.utf8) << c.name;
  }
}

TEST(JsonWrite, UploadBodyIsCompactOrderedAndAscii) {
  Value element = Value::object();
  json::addText(element, "id", "41");
  json::addText(element, "id_autobus", "7");
  // An empty value still makes a pair, so the body carries "id_linea":"" and does not leave the
  // field out.
  json::addText(element, "id_linea", "");
  json::addText(element, "codice_card", "AB/9\xC3\xA9");
  json::addText(element, "data_ora", "2024-05-01 08:30:00");
  Value scans = Value::array();
  scans.append(element);
  Value body = Value::object();
  body.add("data", scans);

  const std::string text = json::write(body);
  EXPECT_EQ(text,
            R"({"data":[{"id":"41","id_autobus":"7","id_linea":"","codice_card":"AB\/9\u00E9",)"
            R"("data_ora":"2024-05-01 08:30:00"}]})");
  EXPECT_TRUE(isPureAscii(text));
}

TEST(JsonWrite, ScalarsAndBuiltContainers) {
  Value obj = Value::object();
  obj.add("z", Value());
  obj.add("a", Value::boolean(true));
  obj.add("m", Value::boolean(false));
  obj.add("n", Value::number("-3.50e+2"));
  Value list = Value::array();
  list.append(Value::object());
  // append returns the element just added, not the array it was called on, so the second call puts
  // the empty string into the new inner array. The result is [{},[""]], not [{},[],""].
  list.append(Value::array()).append(Value::string(""));
  obj.add("l", std::move(list));
  EXPECT_TRUE(list.isNull());  // moved from
  EXPECT_EQ(json::write(obj), R"({"z":null,"a":true,"m":false,"n":-3.50e+2,"l":[{},[""]]})");

  std::string out = "x";
  // Like writeString, writeTo appends to the text it is given.
  json::writeTo(out, Value::number("0"));
  EXPECT_EQ(out, "x0");
}

TEST(JsonWrite, WhatIsWrittenReadsBackToTheSameText) {
  // Each round settles on one text: write, read, write again gives it unchanged.
  const std::vector<std::string> texts = {
      R"({"a":[1,-2.50e+3,"x\/y\"z\\"],"b":{"c":null,"d":[true,false]},"a":{}})",
      R"(["\u00e9\u20ac\ud83d\ude00","\uD800","\uDFFF\uD800","\u0000\u001f\b"])",
      "[\"raw \xC3\xA9 \xF0\x9F\x98\x80 \x01 /\"]",
      "[\"not utf-8: \xFF\xC3 \xED\xA0\xBD\xED\xB8\x80\"]",
      "{\"\xC3\xA9\":{\"\":[[[{}]]]}}",
  };
  for (const std::string& t : texts) {
    // The first write may differ from the input, since raw characters become escapes and blanks
    // go; for that reason the second write is compared with the first and not with t.
    const std::string once = json::write(json::parse(t));
    EXPECT_TRUE(isPureAscii(once)) << once;
    EXPECT_EQ(json::write(json::parse(once)), once) << t;
  }
  // A lone half survives read and write with the same escape.
  EXPECT_EQ(json::write(json::parse(R"(["\udbff!"])")), R"(["\uDBFF!"])");
}

// ------------------------------------------------------------ building and ownership

TEST(JsonBuild, AddTextSkipsEmptyKeyAndKeepsEmptyValue) {
  Value obj = Value::object();
  // addText drops a pair with an empty key without an error, although the reader accepts such
  // keys. A repeated key is added again, not replaced, so the object ends with two k pairs and
  // lookup gives the first.
  json::addText(obj, "", "dropped");
  json::addText(obj, "empty", "");
  json::addText(obj, "k", "v");
  json::addText(obj, "k", "second");
  EXPECT_EQ(json::write(obj), R"({"empty":"","k":"v","k":"second"})");
  ASSERT_NE(obj.find("empty"), nullptr);
  EXPECT_EQ(obj.find("empty")->kind(), Kind::String);
  EXPECT_EQ(json::textOf(obj, "k"), "v");
}

TEST(JsonBuild, CopyIsDeepAndIndependent) {
  Value original = json::parse(R"({"data":[{"id":"1"},[2]],"s":"text longer than fourteen bytes"})");
  const std::string before = json::write(original);

  Value copy = original;
  EXPECT_EQ(json::write(copy), before);
  const Value& copiedData = *copy.find("data");
  // Storage is not shared, down to the characters of a long text.
  EXPECT_NE(&copiedData[0], &(*original.find("data"))[0]);
  // The text is long enough to be stored outside the value, so a copy that only took over the
  // pointer would show up here.
  EXPECT_NE(copy.find("s")->text().data(), original.find("s")->text().data());

  Value assigned;
  // Assignment to an existing value is tested apart from the copy construction above. Both copies
  // are then extended, to show that neither change reaches the other.
  assigned = original;
  assigned.add("extra", Value::array());
  copy.add("more", Value::string("x"));
  original = Value::object();  // releasing the original leaves the copies whole
  EXPECT_EQ(json::write(copy), R"({"data":[{"id":"1"},[2]],"s":"text longer than fourteen bytes","more":"x"})");
  EXPECT_EQ(json::write(assigned), R"({"data":[{"id":"1"},[2]],"s":"text longer than fourteen bytes","extra":[]})");
}

TEST(JsonBuild, AssigningFromOwnChildOrSelf) {
  Value outer = Value::array();
  outer.reserve(2);  // keeps inner valid across the second append
  Value& inner = outer.append(Value::array());
  inner.append(Value::string("kept"));
  outer.append(Value::number("2"));

  Value copyTarget = outer;
  const Value& childOfCopy = copyTarget[0];
  // The right side lives inside the left, so its content must be taken before the old tree is
  // released. After this line childOfCopy refers to an element that is gone and must not be used;
  // the same holds for inner after the move below.
  copyTarget = childOfCopy;  // copy from a value that the assignment releases
  EXPECT_EQ(json::write(copyTarget), R"(["kept"])");

  outer = std::move(inner);  // move from a value that the assignment releases
  EXPECT_EQ(json::write(outer), R"(["kept"])");

  Value& self = outer;
  // An assignment that released its target before reading the source would lose the text here.
  outer = self;
  EXPECT_EQ(json::write(outer), R"(["kept"])");
}

TEST(JsonBuild, ReadTreesCanBeExtendedNestedAndOutliveTheirSource) {
  // Texts beyond fourteen bytes, so that they are stored outside the values.
  Value list = json::parse(R"(["first text beyond fourteen",{"a key beyond fourteen bytes":"its text beyond fourteen"}])");
  list.append(Value::string("appended text beyond fourteen"));
  list.append(json::parse(R"(["inner text beyond fourteen"])"));
  Value record = json::parse(R"({"k":"record text beyond fourteen"})");
  record.add("list", std::move(list));
  json::addText(record, "added key beyond fourteen", "added text beyond fourteen");
  Value outer = Value::array();
  // With room asked for one element only, the second append may have to move the record already
  // stored, whose texts must stay valid.
  outer.reserve(1);
  outer.append(std::move(record));
  outer.append(json::parse(R"("a read text beyond fourteen")"));
  const std::string expected =
      R"([{"k":"record text beyond fourteen","list":["first text beyond fourteen",)"
      R"({"a key beyond fourteen bytes":"its text beyond fourteen"},"appended text beyond fourteen",)"
      R"(["inner text beyond fourteen"]],"added key beyond fourteen":"added text beyond fourteen"},)"
      R"("a read text beyond fourteen"])";
  EXPECT_EQ(json::write(outer), expected);

  Value copy = outer;
  Value copyOfPart = *outer[0].find("list");
  // From here on only the copies hold the texts; any that still pointed into the storage of outer
  // or of the parsed source would fail the checks below.
  outer = Value();
  EXPECT_EQ(json::write(copy), expected);
  // textOf needs no json:: here because argument-dependent lookup finds it through the type of its
  // argument.
  EXPECT_EQ(textOf(copyOfPart[1], "a key beyond fourteen bytes"), "its text beyond fourteen");
}

TEST(JsonBuild, MoveLeavesSourceNull) {
  // Longer than fourteen bytes, so the move concerns text kept outside the value.
  Value s = Value::string("abcdefghijklmnopqrstuvwxyz");
  Value t = std::move(s);
  EXPECT_TRUE(s.isNull());
  EXPECT_EQ(t.text(), "abcdefghijklmnopqrstuvwxyz");
  Value a = json::parse("[1,{}]");
  Value b;
  b = std::move(a);
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(json::write(b), "[1,{}]");
}

// Changing a value of the wrong kind throws, while asking is mild: find gives a null pointer on a
// string, and text gives "" on an array. Indexing is the exception, with std::out_of_range both
// past the end and on an object.
TEST(JsonBuild, WrongKindAndBadNumberAreRefused) {
  Value str = Value::string("x");
  Value obj = Value::object();
  Value arr = Value::array();
  EXPECT_THROW(str.append(Value()), json::InvalidTypeError);
  EXPECT_THROW(obj.append(Value()), json::InvalidTypeError);
  EXPECT_THROW(arr.add("k", Value()), json::InvalidTypeError);
  EXPECT_THROW(json::addText(arr, "k", "v"), json::InvalidTypeError);
  EXPECT_THROW(arr[0], std::out_of_range);
  EXPECT_THROW(obj[0], std::out_of_range);
  EXPECT_EQ(obj.find("k"), nullptr);
  EXPECT_EQ(str.find("k"), nullptr);
  EXPECT_EQ(arr.text(), "");
  // A number is written out exactly as it was given, so a literal that JSON does not allow would
  // spoil the whole text. The check covers the entire string, blanks at either end included.
  for (const char* bad : {"", " 1", "1 ", "1.", "01", "+1", "abc", "0x1", "NaN"}) {
    EXPECT_THROW(Value::number(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
