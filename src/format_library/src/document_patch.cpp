// The patch document: a patch's two digests and its operations, and its
// "patch/tamber/v0" document form.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "patch_impl.h"
#include "pelvox/patch.h"

namespace pelvox {

namespace {

bool isDigest(const std::vector<int>& digest) {
  return digest.size() == 32 && std::all_of(digest.begin(), digest.end(), [](int b) { return b >= 0 && b <= 255; });
}

// Needs values from 0 to 255, which isDigest has ensured for both members; the cast would turn 256
// into 0.
Bytes digestBytes(const std::vector<int>& digest) {
  Bytes out;
  out.reserve(digest.size());
  for (int byte : digest) out.push_back(static_cast<char>(static_cast<unsigned char>(byte)));
  return out;
}

// An ordered block without comments from its key-value pairs, in order.
ValuePtr block(std::vector<std::pair<std::string, ValuePtr>> pairs) {
  std::vector<MapEntry> entries;
  entries.reserve(pairs.size());
  for (auto& [key, value] : pairs) entries.emplace_back(std::move(key), std::move(value));
  return mk<UMap>(std::move(entries), std::vector<std::string>{}, true);
}

constexpr const char* kPatchLabel = "patch/tamber/v0";

}  // namespace

// Delegating first means a bad digest throws before an operation is validated; the loop then reads
// the member, since the parameter has been moved from.
DocumentPatch::DocumentPatch(std::vector<int> base, std::vector<int> result, std::vector<PatchOperation> operations,
                             std::optional<std::string> intent)
    : DocumentPatch(DigestsOnly{}, std::move(base), std::move(result), std::move(operations), std::move(intent)) {
  for (const auto& operation : operations_) internal::PatchAccess::validate(operation);
}

// The tag picks the overload that leaves the operations unvalidated, so its caller answers for
// them.
DocumentPatch::DocumentPatch(DigestsOnly, std::vector<int> base, std::vector<int> result,
                             std::vector<PatchOperation> operations, std::optional<std::string> intent)
    : base_(std::move(base)), result_(std::move(result)), operations_(std::move(operations)), intent_(std::move(intent)) {
  if (!isDigest(base_) || !isDigest(result_)) throw PatchException("patch requires two SHA-256 digests");
}

PelvoxDocument DocumentPatch::toDocument() const {
  std::vector<ValuePtr> ops;
  ops.reserve(operations_.size());
  for (const auto& operation : operations_) {
    std::vector<std::pair<std::string, ValuePtr>> pairs;
    // Blocks are ordered, so the formatter writes these keys in the order they are added.
    pairs.emplace_back("op", mk<USymbol>(operation.op()));
    pairs.emplace_back("path", mk<UText>(operation.path()));
    // An absent value drops its key, because the formatter throws on an empty handle.
    if (operation.was()) pairs.emplace_back("was", operation.was());
    if (operation.now()) pairs.emplace_back("now", operation.now());
    if (operation.to()) pairs.emplace_back("to", mk<UText>(*operation.to()));
    ops.push_back(block(std::move(pairs)));
  }
  std::vector<std::pair<std::string, ValuePtr>> pairs;
  pairs.emplace_back("base", mk<UHash>("sha256", digestBytes(base_)));
  pairs.emplace_back("result", mk<UHash>("sha256", digestBytes(result_)));
  pairs.emplace_back("ops", mk<USeq>(std::move(ops)));
  if (intent_) pairs.emplace_back("intent", mk<UText>(*intent_));
  ValuePtr patch = mk<UAnnotated>(std::vector<Annotation>{IdentifierAnnotation(kPatchLabel)}, block(std::move(pairs)));

  PelvoxDocument document;
  // The header shares its label with the annotation; formatDocument writes it as "%pelvox 0
  // patch/tamber/v0".
  document.header = PelvoxHeader{0, std::string(kPatchLabel)};
  std::vector<std::pair<std::string, ValuePtr>> body;
  body.emplace_back("patch", std::move(patch));
  document.body = block(std::move(body));
  return document;
}

}  // namespace pelvox
