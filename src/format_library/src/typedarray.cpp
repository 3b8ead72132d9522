#include "parser_impl.h"

namespace pelvox::internal {

ValuePtr Parser::typedArray(const Token& arrayToken) {
  errorAt(arrayToken, "typed arrays are not supported yet");
}

}  // namespace pelvox::internal
