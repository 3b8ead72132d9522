// Canonical encoding throughput (bytes of output per second) and the cost of
// a value digest cold (nothing shared with the cached encoding) and warm
// (after editing one late person), on generated genealogy-like documents that
// are parsed once, outside the timed loops.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "support/generated_documents.h"
#include "pelvox/cbor.h"
#include "pelvox/parser.h"
#include "base/platform_sha256.h"
#include "pelvox/sha256.h"

namespace {

using pelvox::ValuePtr;

const ValuePtr& document(int persons) {
  static std::map<int, ValuePtr> cache;
  auto it = cache.find(persons);
  if (it == cache.end()) it = cache.emplace(persons, pelvox::parse(bench_support::genealogyText(persons)).body).first;
  return it->second;
}

// The map with the value of `key` replaced (the rest shared).
ValuePtr withEntry(const ValuePtr& map, const std::string& key, ValuePtr value) {
  const auto* m = pelvox::as<pelvox::UMap>(map);
  std::vector<pelvox::MapEntry> entries = m->entries();
  entries[*m->indexOf(key)].value = std::move(value);
  return pelvox::mk<pelvox::UMap>(std::move(entries), m->trailingComments(), m->ordered());
}

// The document with the note of its last person changed. The last person's
// key is the longest and bytewise greatest, so it is also the last person in
// the encoding; only the relations come after it.
const ValuePtr& editedDocument(int persons) {
  static std::map<int, ValuePtr> cache;
  auto it = cache.find(persons);
  if (it == cache.end()) {
    const ValuePtr& body = document(persons);
    const auto* root = pelvox::as<pelvox::UMap>(body);
    const ValuePtr genealogy = root->get("genealogy");
    const ValuePtr people = pelvox::as<pelvox::UMap>(genealogy)->get("persons");
    const std::string key = std::string("p").append(std::to_string(persons));
    const auto* annotated = pelvox::as<pelvox::UAnnotated>(pelvox::as<pelvox::UMap>(people)->get(key));
    const ValuePtr person = withEntry(annotated->value(), "note", pelvox::mk<pelvox::UText>("Edited note."));
    const ValuePtr edited = pelvox::mk<pelvox::UAnnotated>(annotated->annotations(), person);
    const ValuePtr newBody =
        withEntry(body, "genealogy", withEntry(genealogy, "persons", withEntry(people, key, edited)));
    it = cache.emplace(persons, newBody).first;
  }
  return it->second;
}

// A large value whose encoding shares no prefix with any document's.
const ValuePtr& unrelatedBlob() {
  static const ValuePtr blob = [] {
    std::mt19937 rng(1);
    std::string bytes(4 * 1048576, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng() & 0xFF);
    return pelvox::mk<pelvox::UBytes>(std::move(bytes));
  }();
  return blob;
}

// Encoding a tree again: the containers' kept encodings are copied.
void BM_Encode(benchmark::State& state) {
  const ValuePtr& value = document(static_cast<int>(state.range(0)));
  // The first encoding fills what the containers keep (BM_EncodeFirst).
  benchmark::DoNotOptimize(pelvox::encode(value));
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = pelvox::encode(value);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
  state.counters["persons"] = static_cast<double>(state.range(0));
  state.counters["encodedMB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_Encode)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The tree rebuilt with new containers throughout, so that none holds a kept
// encoding.
ValuePtr freshCopy(const ValuePtr& v) {
  if (const auto* s = pelvox::as<pelvox::USeq>(v)) {
    std::vector<ValuePtr> items;
    items.reserve(s->size());
    for (const auto& item : s->items()) items.push_back(freshCopy(item));
    return pelvox::mk<pelvox::USeq>(std::move(items));
  }
  if (const auto* m = pelvox::as<pelvox::UMap>(v)) {
    std::vector<pelvox::MapEntry> entries;
    entries.reserve(m->size());
    for (const auto& entry : m->entries()) entries.emplace_back(entry.key, freshCopy(entry.value));
    return pelvox::mk<pelvox::UMap>(std::move(entries), m->trailingComments(), m->ordered());
  }
  if (const auto* a = pelvox::as<pelvox::UAnnotated>(v)) {
    return pelvox::mk<pelvox::UAnnotated>(a->annotations(), freshCopy(a->value()));
  }
  if (const auto* e = pelvox::as<pelvox::UExtension>(v)) {
    return pelvox::mk<pelvox::UExtension>(e->name(), freshCopy(e->value()));
  }
  if (const auto* t = pelvox::as<pelvox::UTagged>(v)) {
    return pelvox::mk<pelvox::UTagged>(t->tag(), freshCopy(t->value()));
  }
  return v;
}

std::size_t heapInUse() {
#if defined(__GLIBC__)
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return 0;
#endif
}

// The first encoding of a tree, which walks every container and keeps the
// encodings of the middling ones; `memoMB` is the heap those kept encodings
// take (0 where the heap cannot be read).
void BM_EncodeFirst(benchmark::State& state) {
  const ValuePtr& value = document(static_cast<int>(state.range(0)));
  std::size_t size = 0;
  double memo = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ValuePtr copy = freshCopy(value);
    const std::size_t before = heapInUse();
    state.ResumeTiming();
    auto bytes = pelvox::encode(copy);
    state.PauseTiming();
    size = bytes.size();
    memo = (static_cast<double>(heapInUse()) - static_cast<double>(before) - static_cast<double>(size)) / 1e6;
    benchmark::DoNotOptimize(bytes);
    bytes = {};
    copy.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
  state.counters["persons"] = static_cast<double>(state.range(0));
  state.counters["encodedMB"] = static_cast<double>(size) / 1e6;
  state.counters["memoMB"] = memo;
}
BENCHMARK(BM_EncodeFirst)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Encoding plus hashing every byte: before each timed digest the cache is
// given an unrelated encoding.
void BM_DigestCold(benchmark::State& state) {
  const ValuePtr& value = document(static_cast<int>(state.range(0)));
  const std::size_t size = pelvox::encode(value).size();
  for (auto _ : state) {
    state.PauseTiming();
    benchmark::DoNotOptimize(pelvox::valueDigest(unrelatedBlob()));
    state.ResumeTiming();
    benchmark::DoNotOptimize(pelvox::valueDigest(value));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
  state.counters["persons"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_DigestCold)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Alternating the document and its edit: each digest follows one of the
// other, so it hashes again only from the edited person on.
void BM_DigestWarm(benchmark::State& state) {
  const int persons = static_cast<int>(state.range(0));
  const ValuePtr& original = document(persons);
  const ValuePtr& edited = editedDocument(persons);
  const std::size_t size = pelvox::encode(original).size();
  benchmark::DoNotOptimize(pelvox::valueDigest(original));
  bool flip = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pelvox::valueDigest(flip ? original : edited));
    flip = !flip;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
  state.counters["persons"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_DigestWarm)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The first digest of a freshly edited document: each iteration edits the
// last person anew (new containers along the path, the persons block built
// directly, so it keeps nothing yet) after a digest of the original, as after
// an edit in the program.
void BM_DigestFirstAfterEdit(benchmark::State& state) {
  const int persons = static_cast<int>(state.range(0));
  const ValuePtr& original = document(persons);
  const std::size_t size = pelvox::encode(original).size();
  const auto* root = pelvox::as<pelvox::UMap>(original);
  const ValuePtr genealogy = root->get("genealogy");
  const ValuePtr people = pelvox::as<pelvox::UMap>(genealogy)->get("persons");
  const std::string key = std::string("p").append(std::to_string(persons));
  const auto* annotated = pelvox::as<pelvox::UAnnotated>(pelvox::as<pelvox::UMap>(people)->get(key));
  int round = 0;
  ValuePtr edited;
  for (auto _ : state) {
    state.PauseTiming();
    // The last edited tree is released here, outside the timed part.
    edited.reset();
    benchmark::DoNotOptimize(pelvox::valueDigest(original));
    const ValuePtr person =
        withEntry(annotated->value(), "note", pelvox::mk<pelvox::UText>("Edited " + std::to_string(++round)));
    edited = withEntry(original, "genealogy",
                       withEntry(genealogy, "persons",
                                 withEntry(people, key, pelvox::mk<pelvox::UAnnotated>(annotated->annotations(), person))));
    state.ResumeTiming();
    benchmark::DoNotOptimize(pelvox::valueDigest(edited));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
  state.counters["persons"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_DigestFirstAfterEdit)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same digest repeated: one comparison of the encodings, no hashing.
void BM_DigestRepeat(benchmark::State& state) {
  const ValuePtr& value = document(static_cast<int>(state.range(0)));
  const std::size_t size = pelvox::encode(value).size();
  benchmark::DoNotOptimize(pelvox::valueDigest(value));
  for (auto _ : state) benchmark::DoNotOptimize(pelvox::valueDigest(value));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
  state.counters["persons"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_DigestRepeat)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The library's SHA-256 against the platform's on the same 4 MiB.
void BM_Sha256Library(benchmark::State& state) {
  const auto& bytes = pelvox::as<pelvox::UBytes>(unrelatedBlob())->bytes();
  for (auto _ : state) benchmark::DoNotOptimize(pelvox::sha256::sha256(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_Sha256Library)->Unit(benchmark::kMillisecond);

void BM_Sha256Platform(benchmark::State& state) {
  const auto& bytes = pelvox::as<pelvox::UBytes>(unrelatedBlob())->bytes();
  for (auto _ : state) benchmark::DoNotOptimize(base::sha256(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_Sha256Platform)->Unit(benchmark::kMillisecond);

}  // namespace
