#pragma once
// Patches: checked edit operations on value trees, the patch between two
// values with their digests, the patch document, and the structural diff.
#include <optional>
#include <string>
#include <vector>

#include "pelvox/model.h"

namespace pelvox {

namespace internal {
class PatchAccess;
}

// One edit. Shapes: "set" (`was`, `now`; the only operation that may address
// the root), "add" (`now`: a new key of a block, or an insertion position of
// a sequence), "drop" (`was`), "move" (`to`: removes the value at `path` and
// inserts it at `to`, read in the value after the removal). `path` and `to`
// are path texts (pelvox/path.h). Every operation that removes or replaces a
// value states the value it expects there (`was`), compared by canonical
// encoding.
class PatchOperation {
 public:
  PatchOperation(std::string op, std::string path, ValuePtr was = nullptr, ValuePtr now = nullptr,
                 std::optional<std::string> to = std::nullopt)
      : op_(std::move(op)), path_(std::move(path)), was_(std::move(was)), now_(std::move(now)), to_(std::move(to)) {}

  const std::string& op() const { return op_; }
  const std::string& path() const { return path_; }
  const ValuePtr& was() const { return was_; }
  const ValuePtr& now() const { return now_; }
  const std::optional<std::string>& to() const { return to_; }

 private:
  friend class internal::PatchAccess;
  // Checks the paths, the operand shape and the "set" content change. Throws
  // PatchException ("invalid path: …", "invalid <op> operands", "set must
  // change content", "only set can address the root", "cannot move to root").
  void validate() const;

  std::string op_;
  std::string path_;
  ValuePtr was_;
  ValuePtr now_;
  std::optional<std::string> to_;
};

// A patch: the value digests (SHA-256, 32 numbers 0 to 255 each) of the value
// it applies to and of the value it produces, the operations in application
// order, and an optional free text saying why it was made.
class DocumentPatch {
 public:
  // Validates the digests ("patch requires two SHA-256 digests") and then
  // every operation in order; throws PatchException.
  DocumentPatch(std::vector<int> base, std::vector<int> result, std::vector<PatchOperation> operations,
                std::optional<std::string> intent = std::nullopt);

  const std::vector<int>& base() const { return base_; }
  const std::vector<int>& result() const { return result_; }
  const std::vector<PatchOperation>& operations() const { return operations_; }
  const std::optional<std::string>& intent() const { return intent_; }

  // The patch as a document (header version 0, label "patch/tamber/v0"): a
  // body with one entry "patch", the patch block annotated with the identifier
  // patch/tamber/v0, holding "base", "result" (sha256 hashes), "ops" and
  // "intent" when there is one. Write it with `formatDocument`.
  PelvoxDocument toDocument() const;

 private:
  friend class internal::PatchAccess;
  // Checks the digests but not the operations (the library validates them
  // where it applies them).
  struct DigestsOnly {};
  DocumentPatch(DigestsOnly, std::vector<int> base, std::vector<int> result, std::vector<PatchOperation> operations,
                std::optional<std::string> intent);

  std::vector<int> base_;
  std::vector<int> result_;
  std::vector<PatchOperation> operations_;
  std::optional<std::string> intent_;
};

// The result of `editValues`.
struct PatchEdit {
  ValuePtr value;
};

// Applies the operations in order to `value` and returns the edited value,
// which shares everything off the changed paths with `value`. Each operation
// is validated, and its `was` must encode exactly as the value found at its
// path ("was mismatch at <path>"). Throws PatchException on the first failing
// operation, and the encoder's PelvoxException when `value` or the result
// cannot be encoded; `value` itself is never changed. `intent` has no effect.
PatchEdit editValues(const ValuePtr& value, const std::vector<PatchOperation>& operations,
                     const std::optional<std::string>& intent = std::nullopt);

// The patch that turns `from` into `to` (intent "veldra edit"): blocks are
// compared key by key, sequences item by item by their unique identifier
// annotations when both have them and by position otherwise, and only the
// changed parts give operations. The patch is checked by applying it to
// `from` ("diff plan does not produce its target"). Throws the encoder's
// PelvoxException when either value cannot be encoded.
DocumentPatch diffValues(const ValuePtr& from, const ValuePtr& to);

}  // namespace pelvox
