// The reader that checks a text without building its values.
#include "pelvox/parser.h"
#include "parser_reading.h"

namespace pelvox {

void checkParses(std::string_view text) {
  internal::Lexer lexer(text);
  internal::BasicParser<internal::CheckOnly> parser(lexer);
  parser.document();
}

namespace internal {

template class BasicParser<CheckOnly>;

}  // namespace internal
}  // namespace pelvox
