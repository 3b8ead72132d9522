// Canonical CBOR encoding: the encodings kept by containers, copied when a
// tree that shares them is written again, and their pieces.
#include "cbor_test_support.h"

namespace {

using namespace cbor_test;

// ---- Encodings kept by containers ----
//
// Containers keep their encoding once written and copy it when written again.
// The reference for every comparison is a fresh copy of the tree that shares
// no container, encoded once, so that it copies nothing.

// The encoding, or the message of the error it fails with.
std::string outcome(const ValuePtr& value) {
  try {
    return "bytes " + base::toHex(pelvox::encode(value));
  } catch (const PelvoxException& e) {
    return "error " + e.message();
  }
}

// The same through the encoding in pieces, joined.
std::string pieceOutcome(const ValuePtr& value) {
  try {
    const auto encoded = pelvox::internal::EncodedPieces::of(value);
    Bytes joined;
    for (const auto piece : encoded->pieces()) {
      EXPECT_FALSE(piece.empty());
      joined += piece;
    }
    EXPECT_EQ(joined.size(), encoded->size());
    return "bytes " + base::toHex(joined);
  } catch (const PelvoxException& e) {
    return "error " + e.message();
  }
}

// The tree rebuilt with new containers throughout (scalars may stay shared:
// they keep nothing).
ValuePtr freshCopy(const ValuePtr& v) {
  if (const auto* s = pelvox::as<USeq>(v)) {
    std::vector<ValuePtr> items;
    for (const auto& item : s->items()) items.push_back(freshCopy(item));
    return mk<USeq>(std::move(items));
  }
  if (const auto* m = pelvox::as<UMap>(v)) {
    std::vector<MapEntry> entries;
    for (const auto& entry : m->entries()) entries.emplace_back(entry.key.text(), freshCopy(entry.value));
    return mk<UMap>(std::move(entries), std::vector<std::string>{}, m->ordered());
  }
  if (const auto* a = pelvox::as<UAnnotated>(v)) return mk<UAnnotated>(a->annotations(), freshCopy(a->value()));
  if (const auto* e = pelvox::as<UExtension>(v)) return mk<UExtension>(e->name(), freshCopy(e->value()));
  if (const auto* t = pelvox::as<UTagged>(v)) return mk<UTagged>(t->tag(), freshCopy(t->value()));
  return v;
}

TEST(CborMemo, RandomTreesWithSharedSubtreesEncodeLikeFreshCopies) {
  std::mt19937 rng(7);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 20; ++round) {
    // Each new value draws its children from the values built before, so
    // subtrees recur at many places and levels. `sizes` bounds how large the
    // unshared copy grows.
    std::vector<ValuePtr> pool;
    std::vector<std::size_t> sizes;
    const auto child = [&]() -> std::pair<ValuePtr, std::size_t> {
      if (pool.empty()) return {text("x"), 1};
      for (;;) {
        const std::size_t i = pool.size() - 1 - pick(std::min<std::size_t>(pool.size(), 12));
        if (sizes[i] < 400 || pick(4) == 0) return {pool[i], sizes[i]};
      }
    };
    for (int i = 0; i < 160; ++i) {
      ValuePtr v;
      std::size_t size = 1;
      switch (pick(10)) {
        case 0:
          v = text(std::string(pick(90), static_cast<char>('a' + pick(26))));
          break;
        case 1:
          // Malformed UTF-8 is repaired in the bytes, memo or not.
          v = text(pick(2) ? "\xED\xA0\x80 and more text to pass the memo threshold of the encoder........"
                           : "\xFF");
          break;
        case 2:
          v = mk<UInt>(static_cast<std::int64_t>(rng()) - 2000000000);
          break;
        case 3:
        case 4: {
          std::vector<ValuePtr> items;
          for (std::size_t k = pick(6); k > 0; --k) {
            auto [c, n] = child();
            items.push_back(c);
            size += n;
          }
          v = seq(std::move(items));
          break;
        }
        case 5:
        case 6: {
          std::vector<MapEntry> entries;
          for (std::size_t k = pick(6); k > 0; --k) {
            auto [c, n] = child();
            // Now and then two keys repeat, and the map cannot be encoded.
            entries.emplace_back("key" + base::formatInt(static_cast<std::int64_t>(pick(40))), c);
            size += n;
          }
          v = map(std::move(entries));
          break;
        }
        case 7: {
          auto [c, n] = child();
          std::vector<Annotation> annotations;
          if (pick(20) != 0) annotations.push_back(SymbolAnnotation("note"));
          v = mk<UAnnotated>(std::move(annotations), c);
          size += n;
          break;
        }
        case 8: {
          auto [c, n] = child();
          v = mk<UExtension>("ext", c);
          size += n;
          break;
        }
        default: {
          auto [c, n] = child();
          v = mk<UTagged>(static_cast<int>(pick(100)), c);
          size += n;
          break;
        }
      }
      pool.push_back(v);
      sizes.push_back(size);
    }
    // Encode in a shuffled order, twice, so that memos are filled at one place
    // and read at others; in odd rounds the memos are filled in pieces.
    std::vector<std::size_t> order(pool.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int pass = 0; pass < 2; ++pass) {
      std::shuffle(order.begin(), order.end(), rng);
      for (std::size_t i : order) {
        const std::string expected = outcome(freshCopy(pool[i]));
        if (round % 2 == 0) {
          ASSERT_EQ(outcome(pool[i]), expected) << "round " << round << " value " << i;
          ASSERT_EQ(pieceOutcome(pool[i]), expected) << "round " << round << " value " << i;
        } else {
          ASSERT_EQ(pieceOutcome(pool[i]), expected) << "round " << round << " value " << i;
          ASSERT_EQ(outcome(pool[i]), expected) << "round " << round << " value " << i;
        }
      }
    }
  }
}

// A subtree spanning `levels` levels whose encoding is large enough to be kept.
ValuePtr deepSubtree(int levels) {
  ValuePtr v = text(std::string(200, 'm'));
  for (int i = 1; i < levels; ++i) v = i % 2 ? seq({v, text(std::string(70, 's'))}) : map({{"k", v}});
  return v;
}

TEST(CborMemo, DepthLimitHoldsWhereverAKeptSubtreeIsPlaced) {
  for (const int height : {1, 2, 3, 40, 700, 1024}) {
    const ValuePtr kept = deepSubtree(height);
    ASSERT_EQ(outcome(kept), outcome(deepSubtree(height)));
    // The outer levels around the subtree: its deepest value reaches level
    // `outer + height`, and only past 1024 does it fail.
    for (const int outer : {1024 - height - 1, 1024 - height, 1024 - height + 1, 1024 - height + 2}) {
      if (outer < 0) continue;
      Chain memoised(kept);
      Chain fresh(deepSubtree(height));
      const std::string expected = outcome(fresh.wrapInSeq(outer).root());
      EXPECT_EQ(outcome(memoised.wrapInSeq(outer).root()), expected)
          << "height " << height << " below " << outer << " levels";
      EXPECT_EQ(expected.rfind(outer + height <= 1024 ? "bytes" : "error value nested deeper than 1024", 0), 0U)
          << "height " << height << " below " << outer << " levels";
    }
  }
}

TEST(CborMemo, KeptSubtreesUnderAndAroundTags) {
  const ValuePtr kept = deepSubtree(30);
  pelvox::encode(kept);
  // Under a tag the content counts its levels from the tag: 1024 below it
  // encode, 1025 fail, the same whether the subtree kept its bytes or not.
  for (const int outer : {993, 994, 995}) {
    Chain memoised(kept);
    Chain fresh(deepSubtree(30));
    memoised.wrapInSeq(outer).wrapInTag(1).wrapInSeq(5);
    fresh.wrapInSeq(outer).wrapInTag(1).wrapInSeq(5);
    EXPECT_EQ(outcome(memoised.root()), outcome(fresh.root())) << outer;
  }
  EXPECT_EQ(outcome(Chain(kept).wrapInSeq(994).wrapInTag(1).root()).rfind("bytes", 0), 0U);
  EXPECT_EQ(outcome(Chain(kept).wrapInSeq(995).wrapInTag(1).root()), "error value nested deeper than 1024");

  // A subtree holding a tag, written at several levels: the levels below the
  // tag are counted from it, never from where the subtree stands.
  const ValuePtr holdingTag =
      seq({text(std::string(100, 't')), Chain(mk<UInt>(1)).wrapInSeq(1000).wrapInTag(9).root()});
  for (const int outer : {0, 1, 500, 1022, 1023}) {
    EXPECT_EQ(outcome(Chain(holdingTag).wrapInSeq(outer).root()),
              outcome(Chain(freshCopy(holdingTag)).wrapInSeq(outer).root()))
        << outer;
  }
}

TEST(CborMemo, ASubtreeThatFailsKeepsNothing) {
  const ValuePtr good = deepSubtree(4);
  const ValuePtr duplicate = map({{"a", text(std::string(100, 'a'))}, {"a", text(std::string(100, 'b'))}});
  const ValuePtr bare = mk<UAnnotated>(std::vector<Annotation>{}, text(std::string(100, 'c')));
  for (const auto& [bad, message] : std::vector<std::pair<ValuePtr, std::string>>{
           {duplicate, "map contains duplicate keys"}, {bare, "annotated value has no annotations"}}) {
    const ValuePtr parent = seq({good, seq({text(std::string(100, 'p')), bad})});
    for (int attempt = 0; attempt < 2; ++attempt) expectFailure(parent, message);
    expectFailure(bad, message);
    EXPECT_EQ(outcome(good), outcome(freshCopy(good)));
  }
}

TEST(CborMemo, PiecesAreThoseOfTheEncoding) {
  const ValuePtr kept = deepSubtree(6);
  pelvox::encode(kept);
  // Kept subtrees are referred to in place; a repeat refers to the same bytes.
  const ValuePtr tree = seq({text("head"), kept, map({{"k", kept}, {"j", text(std::string(40, 'j'))}}), kept});
  EXPECT_EQ(pieceOutcome(tree), outcome(freshCopy(tree)));
  const auto first = pelvox::internal::EncodedPieces::of(tree);
  const auto again = pelvox::internal::EncodedPieces::of(tree);
  EXPECT_EQ(pelvox::internal::commonPrefix(*first, *again), first->size());
  EXPECT_TRUE(pelvox::internal::sameEncoding(*first, *pelvox::internal::EncodedPieces::of(freshCopy(tree))));
  // Where two encodings part, and one that is a prefix of the other.
  const ValuePtr changed = seq({text("head"), kept, map({{"k", kept}, {"j", text(std::string(40, 'J'))}}), kept});
  const Bytes a = pelvox::encode(tree);
  const Bytes b = pelvox::encode(changed);
  std::size_t part = 0;
  while (a[part] == b[part]) ++part;
  EXPECT_EQ(pelvox::internal::commonPrefix(*first, *pelvox::internal::EncodedPieces::of(changed)), part);
  const auto flat = pelvox::internal::EncodedPieces::of(std::make_shared<const Bytes>(a.substr(0, 10)));
  EXPECT_EQ(pelvox::internal::commonPrefix(*first, *flat), 10U);
  EXPECT_FALSE(pelvox::internal::sameEncoding(*first, *flat));
  // Failures are those of the encoder, and checking alone fails alike.
  const ValuePtr bad = seq({kept, map({{"a", kept}, {"a", text("x")}})});
  EXPECT_EQ(pieceOutcome(bad), "error map contains duplicate keys");
  EXPECT_THROW(pelvox::internal::checkEncodable(bad), PelvoxException);
  EXPECT_EQ(pieceOutcome(Chain(kept).wrapInSeq(1024 - 6 + 1).root()), "error value nested deeper than 1024");
  EXPECT_NO_THROW(pelvox::internal::checkEncodable(Chain(kept).wrapInSeq(1024 - 6).root()));
}

// A block large enough to keep its key order rather than its bytes: each
// value keeps its own bytes, so the block's bytes are mostly theirs. Keys of
// several lengths and bytes, so that the length-first order differs from the
// entry order.
ValuePtr largeBlock(int entries, const std::string& note) {
  std::vector<MapEntry> out;
  for (int i = entries; i-- > 0;) {
    out.emplace_back(std::string(static_cast<std::size_t>(i % 7), 'k') + base::formatInt(i * 7919 % 1000),
                     map({{"note", text(note + base::formatInt(i))}, {"pad", text(std::string(60, 'p'))}}));
  }
  return map(std::move(out));
}

TEST(CborMemo, LargeBlocksKeepTheirKeyOrderAndEditsCarryItOver) {
  const ValuePtr block = largeBlock(300, "n");
  const std::string expected = outcome(freshCopy(block));
  EXPECT_EQ(outcome(block), expected);
  ASSERT_TRUE(pelvox::internal::keepsKeyOrder(*pelvox::as<UMap>(block)));
  EXPECT_EQ(outcome(block), expected);
  EXPECT_EQ(pieceOutcome(block), expected);

  // A value replaced: the edited block has the same keys and takes the order.
  const std::string key = pelvox::as<UMap>(block)->entries()[5].key.asText();
  const std::string path = "\"" + key + "\".note";
  const ValuePtr edited =
      pelvox::internal::applyOperations(block, {pelvox::PatchOperation("set", path, pelvox::valueAt(block, path), text("changed"))});
  EXPECT_TRUE(pelvox::internal::keepsKeyOrder(*pelvox::as<UMap>(edited)));
  EXPECT_EQ(outcome(edited), outcome(freshCopy(edited)));
  EXPECT_EQ(pieceOutcome(edited), outcome(freshCopy(edited)));

  // Keys added or dropped: the order is not carried over, and the encoding
  // still follows the new keys.
  const ValuePtr added =
      pelvox::internal::applyOperations(block, {pelvox::PatchOperation("add", "\"a\"", nullptr, text("first by length"))});
  EXPECT_FALSE(pelvox::internal::keepsKeyOrder(*pelvox::as<UMap>(added)));
  EXPECT_EQ(outcome(added), outcome(freshCopy(added)));
  const ValuePtr dropped =
      pelvox::internal::applyOperations(block, {pelvox::PatchOperation("drop", "\"" + key + "\"", pelvox::valueAt(block, "\"" + key + "\""))});
  EXPECT_FALSE(pelvox::internal::keepsKeyOrder(*pelvox::as<UMap>(dropped)));
  EXPECT_EQ(pieceOutcome(dropped), outcome(freshCopy(dropped)));

  // The same keys at other positions never take the order.
  std::vector<MapEntry> reversed(pelvox::as<UMap>(block)->entries().rbegin(), pelvox::as<UMap>(block)->entries().rend());
  const ValuePtr stranger = map(std::move(reversed));
  pelvox::internal::inheritKeyOrder(*pelvox::as<UMap>(block), *pelvox::as<UMap>(stranger));
  EXPECT_FALSE(pelvox::internal::keepsKeyOrder(*pelvox::as<UMap>(stranger)));
  EXPECT_EQ(outcome(stranger), outcome(freshCopy(stranger)));

  // The merge of two edits of other values keeps ours' keys and the order.
  const auto setNote = [&](const ValuePtr& from, std::size_t entry, const std::string& note) {
    const std::string p = "\"" + pelvox::as<UMap>(block)->entries()[entry].key.asText() + "\".note";
    return pelvox::editValues(from, {pelvox::PatchOperation("set", p, pelvox::valueAt(from, p), text(note))}).value;
  };
  const auto merged = pelvox::mergeValues(block, setNote(block, 1, "ours"), setNote(block, 200, "theirs"));
  ASSERT_TRUE(merged.conflicts().empty());
  EXPECT_TRUE(pelvox::internal::keepsKeyOrder(*pelvox::as<UMap>(merged.value())));
  EXPECT_EQ(pieceOutcome(merged.value()), outcome(freshCopy(merged.value())));
}

// Large containers written in pieces keep those pieces, and later writings,
// in pieces or whole, use them instead of visiting the children.
TEST(CborMemo, LargeContainersKeepTheirPieces) {
  std::vector<ValuePtr> items;
  for (int i = 0; i < 150; ++i) {
    // Small maps keep nothing of their own; larger ones keep their bytes.
    items.push_back(i % 3 == 0 ? map({{"n", mk<UInt>(i)}}) : map({{"text", text(std::string(70 + i % 9, 't'))}}));
  }
  const ValuePtr large = seq(std::move(items));
  std::vector<MapEntry> entries;
  for (int i = 0; i < 80; ++i) entries.emplace_back(std::string("e").append(base::formatInt(i * 37 % 101)), i % 2 ? large : text("x"));
  const ValuePtr nested = map(std::move(entries));
  for (const ValuePtr& value : {large, nested}) {
    const std::string expected = outcome(freshCopy(value));
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(pieceOutcome(value), expected);
      EXPECT_EQ(outcome(value), expected);
    }
    const auto first = pelvox::internal::EncodedPieces::of(value);
    const auto second = pelvox::internal::EncodedPieces::of(value);
    ASSERT_EQ(first->pieces().size(), second->pieces().size());
    for (std::size_t i = 0; i < first->pieces().size(); ++i) {
      EXPECT_EQ(first->pieces()[i].data(), second->pieces()[i].data()) << i;
    }
  }
  // The large sequence spans 3 levels: the depth limit holds where it is
  // placed, in pieces or whole, and under tags it is walked as usual.
  for (const int outer : {1020, 1021, 1022}) {
    const std::string expected = outcome(Chain(freshCopy(large)).wrapInSeq(outer).root());
    EXPECT_EQ(expected.rfind(outer + 3 <= 1024 ? "bytes" : "error value nested deeper than 1024", 0), 0U) << outer;
    EXPECT_EQ(pieceOutcome(Chain(large).wrapInSeq(outer).root()), expected) << outer;
    EXPECT_EQ(outcome(Chain(large).wrapInSeq(outer).root()), expected) << outer;
  }
  for (const int outer : {1020, 1021, 1022}) {
    EXPECT_EQ(pieceOutcome(Chain(nested).wrapInSeq(outer - 1).wrapInTag(1).wrapInSeq(2).root()),
              outcome(Chain(freshCopy(nested)).wrapInSeq(outer - 1).wrapInTag(1).wrapInSeq(2).root()))
        << outer;
  }
}

// A tree of more than 1 MiB, whose whole encoding is joined from pieces,
// against its parts encoded one by one: a block is its head, then each key
// and value in length-first key order; a sequence its head and its items.
TEST(CborMemo, LargeTreesEncodeAsTheirPartsDo) {
  std::vector<MapEntry> entries;
  std::vector<std::pair<std::string, ValuePtr>> parts;
  for (int i = 0; i < 3000; ++i) {
    const std::string key = "k" + base::formatInt(i * 7 % 3001);
    ValuePtr value = mk<UAnnotated>(std::vector<Annotation>{IdentifierAnnotation(key)},
                                    map({{"note", text(std::string(300 + i % 50, static_cast<char>('a' + i % 26)))},
                                         {"n", mk<UInt>(i)},
                                         {"list", seq({text("x"), mk<UInt>(i), mk<UNull>()})}}));
    entries.emplace_back(key, value);
    parts.emplace_back(key, value);
  }
  std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
    return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
  });
  Bytes block = bytesOf("b9 0b b8");  // a block of 3000 entries
  for (const auto& [key, value] : parts) block += pelvox::encode(seq({text(key)})).substr(1) + pelvox::encode(value);
  const ValuePtr tree = map(std::move(entries));
  const ValuePtr pair = seq({tree, tree});
  ASSERT_GT(block.size(), 1048576U);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(pelvox::encode(tree), block);
    EXPECT_EQ(pieceOutcome(tree), "bytes " + base::toHex(block));
    EXPECT_EQ(pelvox::encode(pair), bytesOf("82") + block + block);
  }
}

TEST(CborMemo, ConcurrentEncodingsOfOneTreeAgree) {
  std::vector<MapEntry> people;
  for (int i = 0; i < 2000; ++i) {
    people.emplace_back(std::string("p").append(base::formatInt(i)),
                        map({{"name", text("Person number " + base::formatInt(i))},
                             {"born", mk<UInt>(1700 + i % 300)},
                             {"notes", seq({text(std::string(static_cast<std::size_t>(i % 90), 'n')), mk<UNull>()})}}));
  }
  const ValuePtr tree = map({{"people", map(std::move(people))}});
  const Bytes expected = pelvox::encode(freshCopy(tree));
  std::vector<Bytes> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    // Whole encodings and encodings in pieces, which keep the large block's
    // pieces, race each other.
    threads.emplace_back([&tree, &result] {
      for (int i = 0; i < 4; ++i) {
        if (i % 2 == 0) {
          result = pelvox::encode(tree);
        } else {
          const auto encoded = pelvox::internal::EncodedPieces::of(tree);
          result.clear();
          for (const auto piece : encoded->pieces()) result += piece;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}


}  // namespace
