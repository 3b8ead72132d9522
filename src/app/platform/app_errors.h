#pragma once
// The failures the state objects raise and how they print: a plain exception
// as "Exception: " and its message, a state error as "Bad state: " and its
// message, anything else as its own text.
#include <exception>
#include <string>

class PlainException : public std::exception {
 public:
  explicit PlainException(std::string message) : message_(std::move(message)), text_("Exception: " + message_) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string message_;
  std::string text_;
};

// An operation called in a state where it cannot run.
class StateError : public std::exception {
 public:
  explicit StateError(std::string message) : message_(std::move(message)), text_("Bad state: " + message_) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string message_;
  std::string text_;
};

// A failure already told in the user's words (a file by its name, what
// happened, what to do); it prints as it stands, without a prefix.
class ExplainedError : public std::exception {
 public:
  explicit ExplainedError(std::string sentence) : sentence_(std::move(sentence)) {}
  const char* what() const noexcept override { return sentence_.c_str(); }

 private:
  std::string sentence_;
};

namespace app_errors {

// The printable text of the exception in flight (call inside a catch block).
std::string printableCurrent();
// The message of the exception in flight without the prefix that names its
// kind ("Exception: ", "Bad state: "), for texts shown to users.
std::string messageOfCurrent();

}  // namespace app_errors
