#pragma once
// Typed arrays: packed runs of numbers of one machine type. They are no value
// kind of their own: a typed array is a `UTagged` over big-endian `UBytes`
// under the RFC 8746 tags, wrapped in tag 40 for a shape and in tag 70107 for
// a validity mask when elements are missing. Only big-endian, row-major arrays
// exist; the other RFC 8746 tags are refused when read back.
//
// Every function here reports malformed input with `FormatError` (a message
// without position); the parser turns it into a `PelvoxException` at the token.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelvox/model.h"

namespace pelvox {

// One element type. The table of the eleven kinds is fixed.
struct TypedArrayKind {
  std::string_view name;   // "u8" … "f64"
  std::uint64_t tag = 0;   // RFC 8746 tag of the big-endian form
  std::size_t size = 0;    // bytes per element
  bool isFloat = false;
  bool isSigned = false;
};

// The eleven kinds in table order: u8 u16 u32 u64 i8 i16 i32 i64 f16 f32 f64.
const std::vector<TypedArrayKind>& typedArrayKinds();

// The kind with exactly this name ("u8" is one, "U8" is not), or nothing.
std::optional<TypedArrayKind> typedArrayKindByName(std::string_view name);

// The kind whose tag this is, or nothing (also for a tag beyond 64 bits).
std::optional<TypedArrayKind> typedArrayKindByTag(const Integer& tag);

// The `kind.size` big-endian bytes of one element written as `text`: integers
// must fit the kind; float texts ("nan", "inf", "-inf" or a decimal number)
// are rounded to nearest, ties to even, and never refused. Throws FormatError.
Bytes packTypedArrayElement(const TypedArrayKind& kind, std::string_view text);

// Builds the tagged value of a typed array: the kind's tag over `bytes`, under
// tag 40 with the shape when there is one, under tag 70107 with a validity mask
// when `missing` (indices of missing elements, increasing) is not empty.
// Throws FormatError when the shape's element count differs from `count`, or a
// missing index is not below `count`.
Ref<const UTagged> buildTypedArray(const TypedArrayKind& kind,
                                               const std::optional<std::vector<std::uint64_t>>& shape, Bytes bytes,
                                               std::size_t count, const std::vector<std::size_t>& missing);

// A typed array read back from its tagged value.
struct TypedArray {
  TypedArrayKind kind;
  std::optional<std::vector<std::uint64_t>> shape;
  std::optional<Bytes> mask;  // bit i of byte i/8 (least significant first) set = present
  Bytes bytes;                // `count` elements of `kind.size` bytes each
  std::size_t count = 0;

  // "^" and the kind's name, then ":" and the extents joined by "x" when there
  // is a shape: "^u16:2x3".
  std::string header() const;
  // True when element i is present (always without a mask).
  bool present(std::size_t i) const;
};

// Reads a typed array back from its tagged value, checking that it is the one
// canonical form (see the messages in typedarray.cpp). Throws FormatError.
TypedArray readTypedArray(const UTagged& tagged);

}  // namespace pelvox
