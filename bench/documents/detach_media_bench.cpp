// Taking the carried pictures out of a document before it is stored on a
// server: converted trees of 10,000 and 50,000 persons, each carrying 1,000
// distinct JPEG pictures of 4 KiB. The cost should grow linearly with the
// text (compare MB/s between the two sizes).
#include <benchmark/benchmark.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/platform_sha256.h"
#include "documents/pvox_remote_document.h"
#include "gate/pvox_gate.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "pelvox/patch.h"
#include "support/generated_documents.h"

namespace {

constexpr int kPictures = 1000;
constexpr std::size_t kPictureBytes = 4096;

// The converted tree with a media block of `kPictures` carried JPEGs.
std::string withCarriedPictures(int persons) {
  // Parsed into a value tree so that the media block can be added as a structured edit and the
  // whole formatted back to text, the form detachMedia takes.
  const pelvox::PelvoxDocument document = pelvox::parse(bench_support::convertedText(persons));
  const std::optional<pelvox::MapEntry> subject = pvox_gate::pvoxSubjectEntry(document.body);
  std::vector<pelvox::MapEntry> media;
  for (int i = 0; i < kPictures; ++i) {
    // The fill byte repeats every 251 pictures, so pictures 0 and 251 are both filled with zero;
    // bytes 3 and 4 tell them apart.
    std::string bytes(kPictureBytes, static_cast<char>(i % 251));
    // The JPEG signature occupies the first three bytes; the rest is filler, not a decodable
    // image.
    bytes[0] = '\xff';
    bytes[1] = '\xd8';
    bytes[2] = '\xff';
    // The index, low byte first, keeps every picture and so every digest distinct: i = 300 gives
    // 44 and 1. Two bytes are ample for kPictures.
    bytes[3] = static_cast<char>(i & 0xff);
    bytes[4] = static_cast<char>(i >> 8);
    // Hashed once the index bytes are in place and before the bytes are moved into their value
    // below.
    std::string digest = base::sha256(bytes);
    media.emplace_back("carried" + std::to_string(i),
                       pelvox::mk<pelvox::UMap>(std::vector<pelvox::MapEntry>{
                           {"media-type", pelvox::mk<pelvox::UText>("image/jpeg")},
                           {"bytes", pelvox::mk<pelvox::UBytes>(std::move(bytes))},
                           {"digest", pelvox::mk<pelvox::UHash>("sha256", std::move(digest))},
                       }));
  }
  if (!subject) throw std::runtime_error("the generated document has no subject entry");
  // The subject's block may be annotated; look through every annotation.
  const pelvox::UValue* block = subject->value.get();
  while (const auto* annotated = pelvox::as<pelvox::UAnnotated>(block)) block = annotated->value().get();
  const auto* subjectMap = pelvox::as<pelvox::UMap>(block);
  if (subjectMap == nullptr) throw std::runtime_error("the generated document's subject is not a block");
  const std::string path = "\"" + subject->key.text() + "\".\"media\"";
  const pelvox::ValuePtr existing = subjectMap->get("media");
  std::vector<pelvox::PatchOperation> operations;
  // The drop precedes the add at the same path, so the generated block replaces an existing media
  // block instead of meeting it.
  if (existing) operations.emplace_back("drop", path, existing);
  operations.emplace_back("add", path, nullptr, pelvox::mk<pelvox::UMap>(std::move(media)));
  const pelvox::ValuePtr body = pelvox::editValues(document.body, operations).value;
  return pelvox::formatDocument(pelvox::PelvoxDocument{document.header, body});
}

// Built once per size and reused when the benchmark function is entered again. The reference stays
// valid as other sizes are added, since a std::map does not move its elements.
const std::string& cachedText(int persons) {
  static std::map<int, std::string> texts;
  auto it = texts.find(persons);
  if (it == texts.end()) it = texts.emplace(persons, withCarriedPictures(persons)).first;
  return it->second;
}

// The predicate handed to detachMedia; the generated pictures, all image/jpeg, satisfy it.
bool storable(std::string_view type) {
  return type == "image/jpeg" || type == "image/png" || type == "image/gif" || type == "image/webp";
}

void BM_DetachMedia(benchmark::State& state) {
  const std::string& text = cachedText(static_cast<int>(state.range(0)));
  std::size_t detachedBytes = 0;
  // The text is built before this loop, so only detaching and destroying its result are timed.
  for (auto _ : state) {
    DetachedDocument detached = pvox_remote_document::detachMedia(text, storable);
    detachedBytes = detached.text.size();
    benchmark::DoNotOptimize(detached);
  }
  // Throughput counts the input text with its pictures, not the smaller or larger result, which
  // detached_bytes reports.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["persons"] = static_cast<double>(state.range(0));
  state.counters["document_bytes"] = static_cast<double>(text.size());
  state.counters["detached_bytes"] = static_cast<double>(detachedBytes);
}
BENCHMARK(BM_DetachMedia)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
