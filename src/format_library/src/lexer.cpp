#include "lexer.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/base64.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace pelvox::internal {

namespace {

// ASCII word characters: letters, digits, "_", "-", ".", "/", "+".
constexpr std::array<bool, 128> makeAsciiWordTable() {
  std::array<bool, 128> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (char c : {'_', '-', '.', '/', '+'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 128> kAsciiWord = makeAsciiWordTable();

// What a byte does to a word run: 0 ends it, 1 is an ASCII word character,
// 2 starts a multi-byte character (decoded and judged as a code point). The
// extended table also takes ":" and "=" (array and hash payloads).
constexpr std::array<std::uint8_t, 256> makeRunTable(bool extended) {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 128; ++c) table[c] = kAsciiWord[c] ? 1 : 0;
  for (int c = 128; c < 256; ++c) table[c] = 2;
  if (extended) {
    table[':'] = 1;
    table['='] = 1;
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kRun = makeRunTable(false);

#if defined(__SSE2__)
// A bit for each of the 16 bytes in `v` that is an ASCII word character (with
// `extended`, also ":" and "="): letters, "0"-"9" with "-", "." and "/" just
// below them, "+" and "_". Bytes from 0x80 on compare as negative and so are
// never set.
inline unsigned asciiWordMask(__m128i v, bool extended) {
  const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                       _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
  const char top = extended ? ':' : '9';
  const __m128i range = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('-' - 1)),
                                      _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(top + 1))));
  __m128i word = _mm_or_si128(_mm_or_si128(letter, range),
                              _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_cmpeq_epi8(v, _mm_set1_epi8('_'))));
  if (extended) word = _mm_or_si128(word, _mm_cmpeq_epi8(v, _mm_set1_epi8('=')));
  return static_cast<unsigned>(_mm_movemask_epi8(word));
}
#endif

// The bytes a quoted string passes without looking closer: ASCII other than
// the quote, the backslash and the newline.
constexpr std::array<bool, 256> makePlainInStringTable() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 128; ++c) table[c] = c != '"' && c != '\\' && c != '\n';
  return table;
}
constexpr std::array<bool, 256> kPlainInString = makePlainInStringTable();

#if defined(__SSE2__)
// A bit for each of the 16 bytes at `p` that a quoted string does not pass
// at once: the quote, the backslash, the newline and bytes from 0x80 on.
inline unsigned plainInStringStops(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(special, v)));
}
#endif
constexpr std::array<std::uint8_t, 256> kRunExtended = makeRunTable(true);

// What the first byte of a token asks of `Lexer::next`'s hot path. A byte that
// is a token on its own maps to kSingle plus its token type.
enum : std::uint8_t {
  kSlow = 0,   // anything the hot path does not take
  kBlank,      // space, tab, carriage return
  kNewline,
  kWordStart,  // an ASCII word character other than a digit or "-"
  kColon,
  kQuote,
  kDash,
  kAt,
  kSingle = 32,
};
constexpr std::array<std::uint8_t, 256> makeStartTable() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 128; ++c) {
    if (kAsciiWord[c] && !(c >= '0' && c <= '9') && c != '-') table[c] = kWordStart;
  }
  table[' '] = kBlank;
  table['\t'] = kBlank;
  table['\r'] = kBlank;
  table['\n'] = kNewline;
  table[':'] = kColon;
  table['"'] = kQuote;
  table['-'] = kDash;
  table['@'] = kAt;
  table[','] = kSingle + static_cast<std::uint8_t>(TokenType::separator);
  table['{'] = kSingle + static_cast<std::uint8_t>(TokenType::leftBrace);
  table['}'] = kSingle + static_cast<std::uint8_t>(TokenType::rightBrace);
  table['['] = kSingle + static_cast<std::uint8_t>(TokenType::leftBracket);
  table[']'] = kSingle + static_cast<std::uint8_t>(TokenType::rightBracket);
  table['|'] = kSingle + static_cast<std::uint8_t>(TokenType::pipe);
  return table;
}
constexpr std::array<std::uint8_t, 256> kStart = makeStartTable();

constexpr std::size_t kNoEnd = static_cast<std::size_t>(-1);

// The end of the word run at `pos` when the sixteen bytes there end it at an
// ASCII byte; else kNoEnd (a longer run, a multi-byte character in it, or
// fewer than sixteen bytes left), and the whole reading decides.
[[gnu::always_inline]] inline std::size_t quickWordEnd(const char* data, std::size_t size, std::size_t pos,
                                                       bool extended) {
#if defined(__SSE2__)
  if (pos + 16 > size) return kNoEnd;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
  const unsigned stops = ~asciiWordMask(v, extended) & 0xFFFFu;
  const unsigned first = stops & (0u - stops);
  if ((first & ~static_cast<unsigned>(_mm_movemask_epi8(v))) == 0) return kNoEnd;
  return pos + static_cast<std::size_t>(__builtin_ctz(first));
#else
  (void)data;
  (void)size;
  (void)pos;
  (void)extended;
  return kNoEnd;
#endif
}

// Four bytes as one number, to compare a word with a literal in one step.
[[gnu::always_inline]] inline std::uint32_t load4(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The literal a word spells, or `word` ("-inf" is not read as a word).
[[gnu::always_inline]] inline TokenType wordType(std::string_view run) {
  // The literals are three to five bytes and start with "t", "f", "n" or
  // "i": most words are passed on their length and first byte. The bytes are
  // compared whole, without a call.
  const char* const p = run.data();
  switch (run.size()) {
    case 3:
      if (p[0] == 'n' && p[1] == 'a' && p[2] == 'n') return TokenType::nan;
      if (p[0] == 'i' && p[1] == 'n' && p[2] == 'f') return TokenType::inf;
      break;
    case 4:
      if (p[0] == 't' && load4(p) == load4("true")) return TokenType::trueLiteral;
      if (p[0] == 'n' && load4(p) == load4("null")) return TokenType::nullLiteral;
      break;
    case 5:
      if (p[0] == 'f' && load4(p) == load4("fals") && p[4] == 'e') return TokenType::falseLiteral;
      break;
    default: break;
  }
  return TokenType::word;
}

// True when a word is a literal's spelling: "true", "false", "null", "nan", "inf" or "-inf".
[[gnu::always_inline]] inline bool literalName(std::string_view name) {
  return wordType(name) != TokenType::word || (name.size() == 4 && load4(name.data()) == load4("-inf"));
}

[[gnu::always_inline]] inline void fill(Token& token, TokenType type, std::uint32_t line, std::uint32_t column,
                                        std::string_view view) {
  token.type = type;
  token.line = line;
  token.column = column;
  token.view = view;
  token.ownsText = false;
  if (!token.owned.empty()) token.owned.clear();
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isCloser(char32_t c) { return c == '{' || c == '}' || c == '[' || c == ']' || c == '|'; }
inline bool endsTimestamp(char32_t c) { return c == '}' || c == ']' || c == '|' || isBoundary(c); }

constexpr std::string_view kNames[] = {
    "separator", "comment",  "header",     "leftBrace",   "rightBrace",   "leftBracket", "rightBracket",
    "pipe",      "word",     "string",     "number",      "timestamp",    "symbol",      "identifier",
    "reference", "hash",     "bytes",      "extension",   "array",        "trueLiteral", "falseLiteral",
    "nullLiteral", "nan",    "inf",        "negativeInf", "eof"};

// Matches `count` ASCII digits at text[pos...]; advances pos on success.
bool digits(std::string_view text, std::size_t& pos, std::size_t count) {
  if (pos + count > text.size()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!isDigit(text[pos + i])) return false;
  }
  pos += count;
  return true;
}

bool literal(std::string_view text, std::size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// ":" two digits, with optionally "." and one or more digits.
std::size_t seconds(std::string_view text, std::size_t pos) {
  std::size_t p = pos;
  if (!literal(text, p, ':') || !digits(text, p, 2)) return pos;
  std::size_t q = p;
  if (literal(text, q, '.') && digits(text, q, 1)) {
    while (q < text.size() && isDigit(text[q])) ++q;
    p = q;
  }
  return p;
}

// Greedy match of the timestamp pattern; 0 when it does not match.
std::size_t timestampPrefix(std::string_view text) {
  std::size_t p = 0;
  if (!digits(text, p, 4) || !literal(text, p, '-') || !digits(text, p, 2)) return 0;
  {
    std::size_t q = p;
    if (literal(text, q, '-') && digits(text, q, 2)) p = q;
  }
  {
    std::size_t q = p;
    if (q < text.size() && (text[q] == 'T' || text[q] == ' ')) {
      ++q;
      if (digits(text, q, 2) && literal(text, q, ':') && digits(text, q, 2)) {
        q = seconds(text, q);
        std::size_t z = q;
        if (literal(text, z, 'Z')) {
          q = z;
        } else if (z < text.size() && (text[z] == '+' || text[z] == '-')) {
          ++z;
          if (digits(text, z, 2) && literal(text, z, ':') && digits(text, z, 2)) q = z;
        }
        p = q;
      }
    }
  }
  return p;
}

// Greedy match of the time-of-day pattern; 0 when it does not match.
std::size_t timeOfDayPrefix(std::string_view text) {
  std::size_t p = 0;
  if (!digits(text, p, 2) || !literal(text, p, ':') || !digits(text, p, 2)) return 0;
  return seconds(text, p);
}

char32_t codePointAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  return base::decodeUtf8(text, pos);
}

bool base64Shape(std::string_view data) {
  if (data.size() % 4 != 0) return false;
  std::size_t end = data.size();
  std::size_t pads = 0;
  while (end > 0 && data[end - 1] == '=' && pads < 2) {
    --end;
    ++pads;
  }
  for (std::size_t i = 0; i < end; ++i) {
    const char c = data[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '+' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// The header version: decimal digits with an optional sign, or hexadecimal
// digits after "0x", within the signed 64-bit range and not negative.
std::optional<std::int64_t> headerVersion(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int radix = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    int d;
    if (isDigit(c)) d = c - '0';
    else if (radix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    if (value > (static_cast<std::uint64_t>(INT64_MAX) - d) / radix) return std::nullopt;
    value = value * radix + d;
  }
  if (negative && value != 0) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::string tokenTypeName(TokenType type) {
  return "_TokenType." + std::string(kNames[static_cast<std::size_t>(type)]);
}

bool isWordRune(char32_t cp) {
  if (cp < 128) return kAsciiWord[cp];
  return base::isLetterNumberOrMark(cp);
}

bool isBoundary(char32_t cp) {
  if (cp < 128) return (cp >= 9 && cp <= 13) || cp == ' ' || cp == ',';
  return base::isEcmaWhiteSpace(cp);
}

bool isReservedLiteral(std::string_view word) { return literalName(word); }

std::size_t timestampLength(std::string_view text) {
  std::size_t n = timestampPrefix(text);
  if (n > 0 && (n == text.size() || endsTimestamp(codePointAt(text, n)))) return n;
  n = timeOfDayPrefix(text);
  if (n > 0) {
    if (n == text.size()) return n;
    const char32_t next = codePointAt(text, n);
    if (next != ':' && endsTimestamp(next)) return n;
  }
  return 0;
}

bool validNumber(std::string_view text) {
  if (!text.empty() && text.back() == 'f') text.remove_suffix(1);
  std::size_t p = 0;
  const std::size_t n = text.size();
  if (p < n && text[p] == '-') ++p;
  if (p >= n) return false;
  if (text[p] == '0') {
    ++p;
  } else if (text[p] >= '1' && text[p] <= '9') {
    while (p < n && isDigit(text[p])) ++p;
  } else {
    return false;
  }
  if (p < n && text[p] == '.') {
    ++p;
    if (p >= n || !isDigit(text[p])) return false;
    while (p < n && isDigit(text[p])) ++p;
  }
  if (p < n && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    if (p < n && (text[p] == '+' || text[p] == '-')) ++p;
    if (p >= n || !isDigit(text[p])) return false;
    while (p < n && isDigit(text[p])) ++p;
  }
  return p == n;
}

Lexer::Lexer(std::string_view text) : text_(text) {
  // One leading byte-order mark is passed over; it takes no column.
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  start_ = pos_;
}

bool Lexer::atStart() const {
  // Every byte other than a blank begins a token (or ends lexing), so no token
  // has been read while only blanks stand between the start and here.
  for (std::size_t i = start_; i < pos_; ++i) {
    const char c = text_[i];
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

void Lexer::fail(std::string message, std::uint32_t line, std::uint32_t column) const {
  failed_ = true;
  throw PelvoxException(std::move(message), line, column);
}

void Lexer::failNoName(char sigil, std::uint32_t line, std::uint32_t column) const {
  fail(std::string(1, sigil) + " must be followed by a name", line, column);
}

void Lexer::failSymbolLiteral(std::string_view name, std::uint32_t line, std::uint32_t column) const {
  const std::string n(name);
  fail("\":" + n + "\" is a symbol named \"" + n + "\", not the literal \u2014 write " + n, line, column);
}

void Lexer::failReservedSigil(char sigil, std::uint32_t line, std::uint32_t column) const {
  fail("reserved sigil \"" + std::string(1, sigil) + "\"", line, column);
}

void Lexer::failUnexpected(char32_t cp, std::uint32_t line, std::uint32_t column) const {
  fail("unexpected character " + base::jsonQuote(base::encodeUtf8(cp)), line, column);
}

void Lexer::make(TokenType type, std::uint32_t line, std::uint32_t column, std::string_view view) {
  fill(*out_, type, line, column, view);
}

char32_t Lexer::peek() const { return peekAt(pos_); }

char32_t Lexer::peekAt(std::size_t pos) const {
  if (pos >= text_.size()) return 0;
  const auto b = static_cast<unsigned char>(text_[pos]);
  if (b < 0x80) return b;
  return base::decodeUtf8(text_, pos);
}

void Lexer::bump() {
  if (pos_ >= text_.size()) return;
  const auto b = static_cast<unsigned char>(text_[pos_]);
  if (b < 0x80) {
    ++pos_;
  } else {
    base::decodeUtf8(text_, pos_);
  }
  if (b == '\n') {
    ++line_;
    column_ = 1;
  } else {
    ++column_;
  }
}

void Lexer::bumpAscii(std::size_t n) {
  pos_ += n;
  column_ += static_cast<std::uint32_t>(n);
}

std::string_view Lexer::readWordRun(bool extended) {
  // The position and column are kept in locals: the loop's byte loads would
  // otherwise make the compiler store and reload the members on every byte.
  const std::array<std::uint8_t, 256>& table = extended ? kRunExtended : kRun;
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  const std::size_t start = pos_;
  std::size_t pos = start;
  std::uint32_t wide = 0;  // bytes past the first of each multi-byte character
  while (true) {
#if defined(__SSE2__)
    // Sixteen bytes at a time while they are all ASCII word characters. The
    // byte that stops them ends the run when it is ASCII, which the loaded
    // bytes already tell: the run's end is known without reading it again.
    bool ended = false;
    while (pos + 16 <= size) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
      const unsigned stops = ~asciiWordMask(v, extended) & 0xFFFFu;
      if (stops != 0) {
        const unsigned at = static_cast<unsigned>(__builtin_ctz(stops));
        pos += at;
        ended = ((static_cast<unsigned>(_mm_movemask_epi8(v)) >> at) & 1u) == 0;
        break;
      }
      pos += 16;
    }
    if (ended) break;
#endif
    while (pos < size && table[static_cast<unsigned char>(data[pos])] == 1) ++pos;
    if (pos >= size || table[static_cast<unsigned char>(data[pos])] == 0) break;
    std::size_t next = pos;
    const char32_t cp = base::decodeUtf8(text_, next);
    if (!base::isLetterNumberOrMark(cp)) break;
    wide += static_cast<std::uint32_t>(next - pos - 1);
    pos = next;
  }
  pos_ = pos;
  column_ += static_cast<std::uint32_t>(pos - start) - wide;
  return std::string_view(data + start, pos - start);
}

std::string_view Lexer::sigilPayload(char sigil, bool extended, std::uint32_t line, std::uint32_t column) {
  bumpAscii(1);
  std::string_view name = readWordRun(extended);
  if (name.empty()) failNoName(sigil, line, column);
  return name;
}

void Lexer::word() {
  const std::uint32_t line = line_, column = column_;
  const auto run = readWordRun(false);
  const TokenType type = wordType(run);
  return make(type, line, column, type == TokenType::word ? run : std::string_view());
}

std::vector<Token> Lexer::lex() {
  std::vector<Token> tokens;
  do {
    tokens.push_back(next());
  } while (tokens.back().type != TokenType::eof);
  return tokens;
}

Token Lexer::next() {
  Token token;
  next(token);
  return token;
}

void Lexer::next(Token& token) {
  // The shapes most tokens have are read here with the position and the column
  // in locals; anything else (and anything unusual inside these shapes) goes
  // to `nextSlow` from the token's first byte, which reads it as it always
  // has, so the hot path only ever takes a token the same way.
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  std::size_t pos = pos_;
  std::uint32_t column = column_;
  if (pos < size) [[likely]] {
    std::uint8_t kind = kStart[static_cast<unsigned char>(data[pos])];
    while (kind == kBlank) {
      ++pos;
      ++column;
      kind = pos < size ? kStart[static_cast<unsigned char>(data[pos])] : static_cast<std::uint8_t>(kSlow);
    }
    const std::uint32_t line = line_;
    // Every shape below ends on the token's line: the token is filled and the
    // position moved to its end.
    const auto take = [&](TokenType type, std::string_view text, std::size_t end) {
      fill(token, type, line, column, text);
      pos_ = end;
      column_ = column + static_cast<std::uint32_t>(end - pos);
    };
    if (kind >= kSingle) {
      take(static_cast<TokenType>(kind - kSingle), {}, pos + 1);
      return;
    }
    switch (kind) {
      case kWordStart: {
        const std::size_t end = quickWordEnd(data, size, pos, false);
        if (end == kNoEnd) break;
        const std::string_view run(data + pos, end - pos);
        const TokenType type = wordType(run);
        take(type, type == TokenType::word ? run : std::string_view(), end);
        return;
      }
      case kColon: {
        const std::size_t end = quickWordEnd(data, size, pos + 1, false);
        if (end == kNoEnd || end == pos + 1) break;
        const std::string_view name(data + pos + 1, end - pos - 1);
        if (literalName(name)) break;
        take(TokenType::symbol, name, end);
        return;
      }
      case kDash: {
        // "-> @name", the usual way a reference is written.
        if (pos + 4 > size || data[pos + 1] != '>' || data[pos + 2] != ' ' || data[pos + 3] != '@') break;
        const std::size_t end = quickWordEnd(data, size, pos + 4, false);
        if (end == kNoEnd || end == pos + 4) break;
        take(TokenType::reference, std::string_view(data + pos + 4, end - pos - 4), end);
        return;
      }
      case kAt: {
        const std::size_t end = quickWordEnd(data, size, pos + 1, false);
        if (end == kNoEnd || end == pos + 1) break;
        take(TokenType::identifier, std::string_view(data + pos + 1, end - pos - 1), end);
        return;
      }
      case kQuote: {
#if defined(__SSE2__)
        // A string of plain ASCII with no escape, ended on its line.
        std::size_t q = pos + 1;
        unsigned stops = 0;
        while (q + 16 <= size) {
          stops = plainInStringStops(data + q);
          if (stops != 0) break;
          q += 16;
        }
        if (stops == 0) break;
        q += static_cast<std::size_t>(__builtin_ctz(stops));
        if (data[q] != '"') break;
        take(TokenType::string, std::string_view(data + pos + 1, q - pos - 1), q + 1);
        return;
#else
        break;
#endif
      }
      case kNewline:
        fill(token, TokenType::separator, line, column, {});
        pos_ = pos + 1;
        line_ = line + 1;
        column_ = 1;
        return;
      default: break;
    }
  }
  pos_ = pos;
  column_ = column;
  nextSlow(token);
}

void Lexer::nextSlow(Token& token) {
  out_ = &token;
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    // Tokens mostly stand one space apart: a lone space is passed here, and
    // the dispatch below is taken once per token rather than twice.
    if (c == ' ' && pos_ + 1 < text_.size()) {
      const char after = text_[pos_ + 1];
      if (after != ' ' && after != '\t' && after != '\r') {
        bumpAscii(1);
        c = after;
      }
    }
    const std::uint32_t line = line_, column = column_;
    switch (c) {
      case ' ':
      case '\t':
      case '\r': {
        // Indentation comes in runs: passed in one go.
        std::size_t end = pos_ + 1;
        while (end < text_.size() && (text_[end] == ' ' || text_[end] == '\t' || text_[end] == '\r')) ++end;
        bumpAscii(end - pos_);
        continue;
      }
      case '\n': {
        make(TokenType::separator, line, column);
        ++pos_;
        ++line_;
        column_ = 1;
        return;
      }
      case ',': bumpAscii(1); return make(TokenType::separator, line, column);
      case '{': bumpAscii(1); return make(TokenType::leftBrace, line, column);
      case '}': bumpAscii(1); return make(TokenType::rightBrace, line, column);
      case '[': bumpAscii(1); return make(TokenType::leftBracket, line, column);
      case ']': bumpAscii(1); return make(TokenType::rightBracket, line, column);
      case '|': bumpAscii(1); return make(TokenType::pipe, line, column);
      case '"': return string(TokenType::string, line, column);
      case '%': return header();
      case '@': return make(TokenType::identifier, line, column, sigilPayload('@', false, line, column));
      case ':': {
        if (peekAt(pos_ + 1) == '"') {
          bumpAscii(1);
          return string(TokenType::symbol, line, column);
        }
        const auto name = sigilPayload(':', false, line, column);
        if (isReservedLiteral(name)) failSymbolLiteral(name, line, column);
        return make(TokenType::symbol, line, column, name);
      }
      case '!': return make(TokenType::extension, line, column, sigilPayload('!', false, line, column));
      case '#': return hash();
      case '~': return bytes();
      case '^': return make(TokenType::array, line, column, sigilPayload('^', true, line, column));
      case '&':
      case '$':
      case '*':
      case '?':
      case '\\':
        failReservedSigil(c, line, column);
      case '-': {
        const char32_t next = peekAt(pos_ + 1);
        if (next == '-') return comment();
        if (next == '>') return reference();
        if (text_.substr(pos_, 4) == "-inf" && (pos_ + 4 == text_.size() || isBoundary(peekAt(pos_ + 4)))) {
          bumpAscii(4);
          return make(TokenType::negativeInf, line, column);
        }
        if (next >= '0' && next <= '9') return number();
        return word();
      }
      default:
        break;
    }
    if (isDigit(c)) {
      const std::size_t n = timestampLength(text_.substr(pos_));
      if (n == 0) return number();
      bumpAscii(n);
      return make(TokenType::timestamp, line, column, text_.substr(pos_ - n, n));
    }
    const char32_t cp = peek();
    if (isWordRune(cp)) return word();
    failUnexpected(cp, line, column);
  }
  return make(TokenType::eof, line_, column_);
}

void Lexer::string(TokenType type, std::uint32_t line, std::uint32_t column) {
  // At the opening quote; `line`/`column` are where the token starts.
  const std::uint32_t quoteLine = line_, quoteColumn = column_;
  bumpAscii(1);
  const std::size_t start = pos_;
  std::string resolved;
  bool escaped = false;
  std::size_t runStart = start;
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  while (true) {
    // Plain ASCII characters are passed in runs, counted in a local.
    std::size_t pos = pos_;
#if defined(__SSE2__)
    // Sixteen bytes at a time while none of them needs a closer look.
    while (pos + 16 <= size) {
      const unsigned stops = plainInStringStops(data + pos);
      if (stops != 0) {
        pos += static_cast<std::size_t>(__builtin_ctz(stops));
        break;
      }
      pos += 16;
    }
#endif
    while (pos < size && kPlainInString[static_cast<unsigned char>(data[pos])]) ++pos;
    column_ += static_cast<std::uint32_t>(pos - pos_);
    pos_ = pos;
    if (pos_ >= size) fail("unterminated string", quoteLine, quoteColumn);
    const auto b = static_cast<unsigned char>(text_[pos_]);
    if (b == '"') break;
    if (b == '\\') {
      const std::uint32_t escLine = line_, escColumn = column_;
      if (!escaped) {
        escaped = true;
        resolved.assign(text_.substr(start, pos_ - start));
      } else {
        resolved.append(text_.substr(runStart, pos_ - runStart));
      }
      if (pos_ + 1 >= text_.size()) fail("unterminated string escape", quoteLine, quoteColumn);
      const char e = text_[pos_ + 1];
      switch (e) {
        case 'n': resolved.push_back('\n'); break;
        case 't': resolved.push_back('\t'); break;
        case 'r': resolved.push_back('\r'); break;
        case '"': resolved.push_back('"'); break;
        case '\\': resolved.push_back('\\'); break;
        default:
          fail("unknown string escape \\" + base::encodeUtf8(peekAt(pos_ + 1)), escLine, escColumn);
      }
      bumpAscii(2);
      runStart = pos_;
      continue;
    }
    if (b == '\n') {
      ++pos_;
      ++line_;
      column_ = 1;
    } else if (b < 0x80) {
      ++pos_;
      ++column_;
    } else {
      bump();
    }
  }
  make(type, line, column, text_.substr(start, pos_ - start));
  Token& token = *out_;
  if (escaped) {
    resolved.append(text_.substr(runStart, pos_ - runStart));
    token.owned = std::move(resolved);
    token.ownsText = true;
  }
  bumpAscii(1);  // closing quote
}

void Lexer::header() {
  const std::uint32_t line = line_, column = column_;
  if (!atStart()) fail("the %pelvox header is only valid at the start of a document", line, column);
  std::size_t end = text_.find('\n', pos_);
  if (end == std::string_view::npos) end = text_.size();
  const std::string_view raw = text_.substr(pos_, end - pos_);
  const std::string_view lineText = base::trimView(raw);
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < lineText.size()) {
    while (i < lineText.size() && (lineText[i] == ' ' || lineText[i] == '\t' || lineText[i] == '\r')) ++i;
    if (i >= lineText.size()) break;
    const std::size_t s = i;
    while (i < lineText.size() && lineText[i] != ' ' && lineText[i] != '\t' && lineText[i] != '\r') ++i;
    parts.push_back(lineText.substr(s, i - s));
  }
  if (parts.empty() || parts[0] != "%pelvox") fail("expected %pelvox header", line, column);
  std::optional<std::int64_t> version;
  if (parts.size() >= 2) version = headerVersion(parts[1]);
  if (!version) fail("header needs a non-negative integer version", line, column);
  if (parts.size() > 3) fail("header accepts at most one label", line, column);
  PelvoxHeader h;
  h.version = *version;
  if (parts.size() == 3) h.label = std::string(parts[2]);
  header_ = std::move(h);
  // Advance over the line's text, counting code points.
  column_ += static_cast<std::uint32_t>(base::codePointCount(raw));
  pos_ = end;
  return make(TokenType::header, line, column);
}

void Lexer::comment() {
  const std::uint32_t line = line_, column = column_;
  bumpAscii(2);
  std::size_t end = text_.find('\n', pos_);
  if (end == std::string_view::npos) end = text_.size();
  const std::string_view raw = text_.substr(pos_, end - pos_);
  column_ += static_cast<std::uint32_t>(base::codePointCount(raw));
  pos_ = end;
  return make(TokenType::comment, line, column, base::trimView(raw));
}

void Lexer::reference() {
  const std::uint32_t line = line_, column = column_;
  bumpAscii(2);
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) bumpAscii(1);
  if (pos_ >= text_.size() || text_[pos_] != '@') fail("reference must be written -> @name", line, column);
  const auto name = sigilPayload('@', false, line, column);
  return make(TokenType::reference, line, column, name);
}

void Lexer::hash() {
  const std::uint32_t line = line_, column = column_;
  const auto payload = sigilPayload('#', true, line, column);
  const auto colon = payload.find(':');
  if (colon == std::string_view::npos || colon == 0) fail("hash must be written #algorithm:hex", line, column);
  if (colon + 1 == payload.size()) fail("hash must carry a digest after the colon", line, column);
  auto digest = base::fromHex(payload.substr(colon + 1));
  if (!digest) fail("hash digest must contain an even number of hexadecimal digits", line, column);
  make(TokenType::hash, line, column, payload.substr(0, colon));
  out_->owned = std::move(*digest);
}

void Lexer::bytes() {
  const std::uint32_t line = line_, column = column_;
  const auto payload = sigilPayload('~', true, line, column);
  const auto colon = payload.find(':');
  if (colon == std::string_view::npos) fail("bytes must be written ~hex:data or ~b64:data", line, column);
  const std::string_view encoding = payload.substr(0, colon);
  const std::string_view data = payload.substr(colon + 1);
  Bytes out;
  if (encoding == "hex") {
    auto decoded = base::fromHex(data);
    if (!decoded) fail("hex bytes need an even number of hexadecimal digits", line, column);
    out = std::move(*decoded);
  } else if (encoding == "b64") {
    if (!base64Shape(data)) {
      fail("invalid base64 byte string: standard alphabet, padded with = to a multiple of four", line, column);
    }
    auto decoded = base::decodeBase64(data, base::Base64Rules::strict);
    if (!decoded) fail("invalid base64 byte string", line, column);
    out = std::move(*decoded);
  } else {
    fail("unknown byte encoding \"" + std::string(encoding) + "\"; use hex or b64", line, column);
  }
  make(TokenType::bytes, line, column);
  out_->owned = std::move(out);
}

void Lexer::number() {
  const std::uint32_t line = line_, column = column_;
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  const std::size_t start = pos_;
  std::size_t pos = start;
  std::uint32_t columns = 0;
  while (pos < size) {
    const auto b = static_cast<unsigned char>(data[pos]);
    if (b < 0x80) {
      if (isBoundary(b) || isCloser(b)) break;
      ++pos;
      ++columns;
      continue;
    }
    std::size_t next = pos;
    if (isBoundary(base::decodeUtf8(text_, next))) break;
    pos = next;
    ++columns;
  }
  pos_ = pos;
  column_ += columns;
  const std::string_view text(data + start, pos - start);
  if (!validNumber(text)) fail("\"" + std::string(text) + "\" is not a valid number or word", line, column);
  return make(TokenType::number, line, column, text);
}

}  // namespace pelvox::internal
