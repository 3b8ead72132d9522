/*
 * Gives the text of the exception being handled; outside a catch block its bare rethrow ends the
 * program.
 */
#include "app/app_errors.h"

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

}  // namespace app_errors
