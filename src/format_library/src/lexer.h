#pragma once
// The Pelvox lexer: turns a whole document text into tokens. Library-internal;
// used by the parser, the formatter (to test whether a key can stand bare) and
// the typed-array reader.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelvox/model.h"

namespace pelvox::internal {

enum class TokenType : std::uint8_t {
  separator,
  comment,
  header,
  leftBrace,
  rightBrace,
  leftBracket,
  rightBracket,
  pipe,
  word,
  string,
  number,
  timestamp,
  symbol,
  identifier,
  reference,
  hash,
  bytes,
  extension,
  array,
  trueLiteral,
  falseLiteral,
  nullLiteral,
  nan,
  inf,
  negativeInf,
  eof,
};

// "_TokenType.word" and so on (diagnostics only).
std::string tokenTypeName(TokenType type);

// One token. `text()` is the payload text: the word, the number or timestamp as
// written, the resolved string, the symbol/identifier/reference/extension name,
// the array payload, the comment, or a hash's algorithm. `bytes()` is the
// decoded payload of a bytes token and the digest of a hash. Views into the
// source text stay valid as long as the text does.
struct Token {
  TokenType type = TokenType::eof;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  bool ownsText = false;
  std::string_view view;  // payload inside the source text
  std::string owned;      // resolved string, decoded bytes or digest

  std::string_view text() const { return ownsText ? std::string_view(owned) : view; }
  std::string_view bytes() const { return owned; }
};

// Reads tokens one at a time (`next`), so that a large document is never held
// as a token list; `lex` gives the whole list for short texts.
class Lexer {
 public:
  // The text must outlive the lexer and its tokens.
  explicit Lexer(std::string_view text);
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  // The next token; after the end, `eof` again. Throws PelvoxException.
  Token next();
  // The same, read into `token` in place: the parser keeps one token and
  // overwrites it, so that a resolved text's storage is reused and no token is
  // built and moved per call.
  void next(Token& token);

  // Lexes the whole text; the list ends with one `eof` token. Throws PelvoxException.
  std::vector<Token> lex();

  // The header, when the first token was one.
  const std::optional<PelvoxHeader>& parsedHeader() const { return header_; }

  // True once a failure has ended lexing; the position is then inside the
  // failed token and no further token may be read.
  bool failed() const { return failed_; }

 private:
  // Failures are kept out of line, messages built there, so that the reading
  // functions' hot paths stay small.
  [[noreturn, gnu::cold, gnu::noinline]] void fail(std::string message, std::uint32_t line,
                                                   std::uint32_t column) const;
  [[noreturn, gnu::cold, gnu::noinline]] void failNoName(char sigil, std::uint32_t line, std::uint32_t column) const;
  [[noreturn, gnu::cold, gnu::noinline]] void failSymbolLiteral(std::string_view name, std::uint32_t line,
                                                                std::uint32_t column) const;
  [[noreturn, gnu::cold, gnu::noinline]] void failReservedSigil(char sigil, std::uint32_t line,
                                                                std::uint32_t column) const;
  [[noreturn, gnu::cold, gnu::noinline]] void failUnexpected(char32_t cp, std::uint32_t line,
                                                             std::uint32_t column) const;
  // Fills the token being read (`out_`).
  void make(TokenType type, std::uint32_t line, std::uint32_t column, std::string_view view = {});
  // Every token shape the hot path in `next` does not take: reads from
  // `pos_`/`column_` as the hot path left them.
  [[gnu::noinline]] void nextSlow(Token& token);
  // True while no token has been read: only blanks stand before `pos_`.
  bool atStart() const;

  char32_t peek() const;
  char32_t peekAt(std::size_t pos) const;
  void bump();
  void bumpAscii(std::size_t n);

  [[gnu::always_inline]] inline std::string_view readWordRun(bool extended);
  [[gnu::always_inline]] inline std::string_view sigilPayload(char sigil, bool extended, std::uint32_t line,
                                                              std::uint32_t column);
  void string(TokenType type, std::uint32_t line, std::uint32_t column);
  void header();
  void comment();
  void reference();
  void hash();
  void bytes();
  [[gnu::always_inline]] inline void word();
  void number();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;  // past a leading byte-order mark
  // The line and the column are kept apart (the flags between them): as
  // neighbours the compiler reads both with one wide load, which cannot be
  // served from the narrow store that just moved the column and waits for it
  // to reach the cache, on nearly every token.
  std::uint32_t line_ = 1;
  mutable bool failed_ = false;
  std::uint32_t column_ = 1;
  std::optional<PelvoxHeader> header_;
  Token* out_ = nullptr;  // the token `next` is filling
};

// Character classes of the text syntax.
bool isWordRune(char32_t cp);
bool isBoundary(char32_t cp);
bool isReservedLiteral(std::string_view word);

// Hexadecimal pairs to bytes; nothing when the text is not such pairs.

// The length of a timestamp or time of day at the start of `text`, when one
// stands there (followed by the end, a boundary or a closer); else 0.
std::size_t timestampLength(std::string_view text);

// True when the whole text is a valid number literal.
bool validNumber(std::string_view text);

}  // namespace pelvox::internal
