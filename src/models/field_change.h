#pragma once
// A copy argument for a field that can be cleared: keep the current value,
// clear it, or set a new one. An optional alone cannot tell "leave it" from
// "remove it".
#include <optional>
#include <type_traits>
#include <utility>

template <typename T>
class FieldChange {
 public:
  enum class Kind { keep, clear, set };

  // Keeps the current value.
  FieldChange() = default;
  // Sets a new value.
  FieldChange(T value) : kind_(Kind::set), value_(std::move(value)) {}  // NOLINT: implicit on purpose
  // Sets a value made from anything a T is made from ("F" for a text).
  template <typename U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, FieldChange> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
  FieldChange(U&& value) : kind_(Kind::set), value_(T(std::forward<U>(value))) {}  // NOLINT: implicit on purpose
  // An optional argument as copy options take it: empty keeps, a value sets.
  // (`setOrClear` is the form where empty clears.)
  FieldChange(std::nullopt_t) {}  // NOLINT: implicit on purpose
  FieldChange(std::optional<T> value) {  // NOLINT: implicit on purpose
    if (value) {
      kind_ = Kind::set;
      value_ = std::move(value);
    }
  }

  static FieldChange keep() { return FieldChange(); }
  static FieldChange clear() {
    FieldChange change;
    change.kind_ = Kind::clear;
    return change;
  }
  static FieldChange set(T value) { return FieldChange(std::move(value)); }
  // Sets the value when there is one, clears the field otherwise.
  static FieldChange setOrClear(std::optional<T> value) {
    return value ? set(std::move(*value)) : clear();
  }

  Kind kind() const { return kind_; }
  bool isKeep() const { return kind_ == Kind::keep; }

  // The field's value after the change.
  std::optional<T> applyTo(const std::optional<T>& current) const {
    switch (kind_) {
      case Kind::keep: return current;
      case Kind::clear: return std::nullopt;
      case Kind::set: return value_;
    }
    return current;
  }

 private:
  Kind kind_ = Kind::keep;
  std::optional<T> value_;
};
