/*
 * Rethrows the exception in flight so that its type picks the text.
 */
#include "app/platform/app_errors.h"

namespace app_errors {

std::string printableCurrent() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Exception: unknown failure";
  }
}

std::string messageOfCurrent() {
  try {
    throw;
  } catch (const PlainException& e) {
    // The two prefixed kinds come before their base std::exception, whose what() would keep the
    // prefix.
    return e.message();
  } catch (const StateError& e) {
    return e.message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace app_errors
