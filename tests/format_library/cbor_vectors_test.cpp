// Canonical CBOR encoding: the RFC 8949 Appendix A vectors that the value
// model can express.
#include "cbor_test_support.h"

namespace {

using namespace cbor_test;

// ---- RFC 8949 Appendix A ----

// A JSON value as read from the vector file; numbers keep their text.
struct Json {
  // Tells which of the fields below is filled. Null is the default, so the reader returns an
  // untouched Json for it.
  enum class Type { null, boolean, number, string, array, object } type = Type::null;
  bool boolean = false;
  std::string text;  // number text or string
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  // Returns the first member with this key, or nullptr if there is none, which a caller can tell
  // apart from a member that is null or false. The pointer leads into members and is valid only as
  // long as that vector is unchanged.
  const Json* member(std::string_view key) const {
    for (const auto& [k, v] : members) {
      if (k == key) return &v;
    }
    return nullptr;
  }
};

// A small JSON reader, enough for the trusted vector file.
class JsonReader {
 public:
  // Keeps a view only, so the text must outlive the reader. The Json results own their strings and
  // may outlive both.
  explicit JsonReader(std::string_view s) : s_(s) {}
  // Recursive descent: the first character after blanks decides the form, and pos_ ends just
  // behind the value read. Where a character is required it is fetched with at(), which throws at
  // the end of the input, so a text cut short ends in an exception.
  Json value() {
    skip();
    Json out;
    const char c = s_.at(pos_);
    if (c == '{') {
      out.type = Json::Type::object;
      ++pos_;
      skip();
      // An empty object needs its own exit, because the loop below starts by reading a key.
      if (s_.at(pos_) == '}') {
        ++pos_;
        return out;
      }
      while (true) {
        skip();
        std::string key = string();
        skip();
        expect(':');
        out.members.emplace_back(std::move(key), value());
        skip();
        // Steps over one character in either case: a closing brace ends the object, a separator
        // leads to the next member.
        if (s_.at(pos_++) == '}') return out;
      }
    }
    if (c == '[') {
      out.type = Json::Type::array;
      ++pos_;
      skip();
      if (s_.at(pos_) == ']') {
        ++pos_;
        return out;
      }
      while (true) {
        out.items.push_back(value());
        skip();
        if (s_.at(pos_++) == ']') return out;
      }
    }
    if (c == '"') {
      out.type = Json::Type::string;
      out.text = string();
      return out;
    }
    // substr shortens its result at the end of the text, so these comparisons need no length check
    // of their own.
    if (s_.substr(pos_, 4) == "true" || s_.substr(pos_, 5) == "false") {
      out.type = Json::Type::boolean;
      out.boolean = s_[pos_] == 't';
      pos_ += out.boolean ? 4 : 5;
      return out;
    }
    if (s_.substr(pos_, 4) == "null") {
      pos_ += 4;
      return out;
    }
    out.type = Json::Type::number;
    const std::size_t start = pos_;
    while (pos_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[pos_]) != std::string_view::npos) ++pos_;
    // Kept as text because the spelling matters later: 1 and 1.0 become different kinds of value,
    // and an integer beyond 2^53 could lose digits as a double.
    out.text = std::string(s_.substr(start, pos_ - start));
    return out;
  }

 private:
  void skip() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
  }
  void expect(char c) {
    if (s_.at(pos_++) != c) throw std::runtime_error("malformed JSON");
  }
  // Reads exactly four digits and leaves pos_ behind them. For 00fc the running value is 0, 0, 15
  // and then 15 * 16 + 12 = 252.
  unsigned hex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_.at(pos_++);
      v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
  }
  std::string string() {
    expect('"');
    std::string out;
    while (true) {
      const char c = s_.at(pos_++);
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      const char e = s_.at(pos_++);
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'u': {
          char32_t cp = hex4();
          // A high surrogate followed by another escape is joined with it into one character. For
          // d800 and dd51 this gives 0x10000 + 0 + 0x151 = 0x10151, written as the four bytes f0
          // 90 85 91. Converting the halves one by one would give two malformed characters
          // instead.
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
          }
          base::appendUtf8(out, cp);
          break;
        }
        // Takes care of the quote, the backslash and the slash, which stand for themselves after a
        // backslash.
        default: out.push_back(e);
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

ValuePtr fromJson(const Json& j) {
  switch (j.type) {
    case Json::Type::null: return mk<UNull>();
    case Json::Type::boolean: return mk<UBool>(j.boolean);
    case Json::Type::string: return text(j.text);
    case Json::Type::number:
      // The spelling decides the kind: with a point or an exponent the number is a float, so 1.0
      // encodes as f9 3c 00, while a plain 1 becomes the integer 01.
      if (j.text.find_first_of(".eE") != std::string::npos) return mk<UFloat>(*base::parseDouble(j.text));
      return integer(j.text);
    case Json::Type::array: {
      std::vector<ValuePtr> items;
      for (const auto& item : j.items) items.push_back(fromJson(item));
      return seq(std::move(items));
    }
    case Json::Type::object: {
      std::vector<MapEntry> entries;
      for (const auto& [k, v] : j.members) entries.emplace_back(k, fromJson(v));
      return map(std::move(entries));
    }
  }
  // The switch returns for each of the six types, so only a type outside the enum would get here.
  return nullptr;
}

// The value of a diagnostic-notation text, for the forms the value model can
// hold: Infinity, -Infinity, NaN, h'…', and a tag over a text, a number or
// bytes. Anything else (simple values, undefined, integer map keys) gives null.
ValuePtr fromDiagnostic(std::string_view d) {
  if (d == "Infinity") return mk<UFloat>(std::numeric_limits<double>::infinity());
  if (d == "-Infinity") return mk<UFloat>(-std::numeric_limits<double>::infinity());
  if (d == "NaN") return mk<UFloat>(std::numeric_limits<double>::quiet_NaN());
  // Cuts off the two opening characters and the closing quote: h'01020304' has 11 characters, of
  // which the 8 from position 2 are digits. The shortest form, h'', has three and gives no bytes.
  if (d.size() >= 3 && d.substr(0, 2) == "h'" && d.back() == '\'') return mk<UBytes>(bytesOf(d.substr(2, d.size() - 3)));
  if (d.size() >= 2 && d.front() == '"' && d.back() == '"') return text(std::string(d.substr(1, d.size() - 2)));
  const auto open = d.find('(');
  // Requires digits alone before the bracket. That accepts a form like 1(2) as a tag but leaves
  // out simple(16), which ends up as null.
  if (open != std::string_view::npos && open > 0 && d.back() == ')' &&
      d.substr(0, open).find_first_not_of("0123456789") == std::string_view::npos) {
    const std::string_view inner = d.substr(open + 1, d.size() - open - 2);
    ValuePtr content;
    // The order of the tests matters: the characters of an integer are also among those of a
    // float, so the narrower set has to be tried first. What fits neither is read as a diagnostic
    // text in its own right, such as a quoted text or bytes.
    if (inner.find_first_not_of("-0123456789") == std::string_view::npos) {
      content = integer(inner);
    } else if (inner.find_first_not_of("-0123456789.e+") == std::string_view::npos) {
      content = mk<UFloat>(*base::parseDouble(inner));
    } else {
      content = fromDiagnostic(inner);
    }
    // A content that cannot be expressed makes the whole tag inexpressible, so the caller skips
    // the row instead of encoding a tag over nothing.
    if (!content) return nullptr;
    return mk<UTagged>(Integer(std::string(d.substr(0, open))), content);
  }
  return nullptr;
}

TEST(CborEncode, Rfc8949AppendixAVectors) {
  VELDRA_REQUIRE_TESTDATA(testdata);
  const std::string source = test_support::readFile(testdata / "cbor" / "appendix_a.json");
  const Json rows = JsonReader(source).value();
  ASSERT_EQ(rows.type, Json::Type::array);

  int checked = 0;
  std::vector<std::string> skipped;
  for (const auto& row : rows.items) {
    const Json* hex = row.member("hex");
    const Json* roundtrip = row.member("roundtrip");
    ASSERT_NE(hex, nullptr);
    // Rows that do not round-trip are other encodings of a value whose
    // canonical form is another row (indefinite lengths, wider floats).
    if (roundtrip == nullptr || !roundtrip->boolean) continue;
    ValuePtr value;
    // The JSON form is preferred and the diagnostic text is used only where a row has no
    // "decoded". A "decoded" that is JSON null still counts as present, since member then returns
    // a pointer to it.
    if (const Json* decoded = row.member("decoded")) {
      value = fromJson(*decoded);
    } else if (const Json* diagnostic = row.member("diagnostic")) {
      value = fromDiagnostic(diagnostic->text);
      if (!value) {
        skipped.push_back(diagnostic->text);
        continue;
      }
    }
    // Also catches a row with neither form, which would leave the value null.
    ASSERT_NE(value, nullptr) << hex->text;
    EXPECT_EQ(hexOf(value), hex->text);
    ++checked;
  }
  // Everything but the simple values, undefined and the map with integer
  // keys is expressible.
  EXPECT_EQ(skipped, (std::vector<std::string>{"undefined", "simple(16)", "simple(24)", "simple(255)", "{1: 2, 3: 4}"}));
  // A lower bound on the rows compared, so that the test cannot pass just because most of the file
  // was skipped or missing.
  EXPECT_GE(checked, 60);
}


}  // namespace
