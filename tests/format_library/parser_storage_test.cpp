// How the parser stores what it reads: values outlive the document they came
// from, a failure leaves nothing behind, containers read inside one another
// each get their own entries, a repeated key is found wherever the first
// one stands in a large block, and a scalar shared within a parse is counted
// once for each place that holds it.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "pelvox/cbor.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"

namespace {

using namespace pelvox;

TEST(ParserStorage, ValuesOutliveTheirDocument) {
  ValuePtr person;
  ValuePtr name;
  ValuePtr built;
  {
    auto doc = parse("persons {\n  p1 { name \"Ada Augusta of a rather long name\", born 1815 }\n}\nlist [1, \"two\"]\n");
    const auto* root = as<UMap>(doc.body);
    ASSERT_NE(root, nullptr);
    person = as<UMap>(root->get("persons"))->get("p1");
    name = as<UMap>(person)->get("name");
    // A tree built by code around a parsed value.
    built = mk<USeq>(std::vector<ValuePtr>{as<USeq>(root->get("list"))->items()[1], mk<UInt>(3)});
  }
  ASSERT_NE(as<UText>(name), nullptr);
  EXPECT_EQ(as<UText>(name)->text(), "Ada Augusta of a rather long name");
  ASSERT_NE(as<UInt>(as<UMap>(person)->get("born")), nullptr);
  EXPECT_EQ(as<UInt>(as<UMap>(person)->get("born"))->value(), 1815);
  EXPECT_EQ(as<UText>(as<USeq>(built)->items()[0])->text(), "two");
  person.reset();
  EXPECT_EQ(as<UText>(name)->text(), "Ada Augusta of a rather long name");
}

TEST(ParserStorage, NestedContainersKeepTheirOwnEntries) {
  const std::string text =
      "a { b 1, c [ { d 2, e [3, { f 4 }] }, -- on g\n { g 5 } ], h 6 }\n"
      "t [ | k v\n | 1 { w [7] }\n | 2 [] ]\n"
      "z 8\n";
  const auto doc = parse(text);
  EXPECT_EQ(formatDocument(doc), formatDocument(parse(formatDocument(doc))));
  const auto* root = as<UMap>(doc.body);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->size(), 3u);
  EXPECT_EQ(root->entries()[0].key.text(), "a");
  EXPECT_EQ(root->entries()[2].key.text(), "z");
  const auto* a = as<UMap>(root->get("a"));
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->size(), 3u);
  EXPECT_EQ(a->entries()[2].key.text(), "h");
  const auto* c = as<USeq>(a->get("c"));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->size(), 2u);
  EXPECT_EQ(as<UMap>(c->items()[0])->size(), 2u);
  EXPECT_EQ(c->commentsAt(1), std::vector<std::string>{"on g"});
  EXPECT_TRUE(c->commentsAt(0).empty());
  const auto* e = as<USeq>(as<UMap>(c->items()[0])->get("e"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->size(), 2u);
  const auto* t = as<USeq>(root->get("t"));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->size(), 2u);
  EXPECT_EQ(as<USeq>(as<UMap>(as<UMap>(t->items()[0])->get("v"))->get("w"))->size(), 1u);
  EXPECT_EQ(as<USeq>(as<UMap>(t->items()[1])->get("v"))->size(), 0u);
}

// A failure at the very first token, before anything is read, still gives the
// arena back (the leak checker of the sanitizer build sees it otherwise).
TEST(ParserStorage, FailureAtTheFirstTokenLeavesNothingBehind) {
  for (const char* text : {"%pes3ox 1 genealogy\nx 1\n", "&x 1\n", "\"open", "a { b [1, {c 2}, { d ]"}) {
    EXPECT_THROW(parse(text), PelvoxException) << text;
  }
}

// Scalars that repeat share a node, of which the parse hands out handles in
// bulk: once it returns, a node's count is exactly the places that hold it,
// also for nodes that took a table slot, lost it to another value, or were
// dropped when the table grew.
TEST(ParserStorage, SharedScalarsAreCountedOncePerHolder) {
  std::string text = "items [\n";
  for (int i = 0; i < 40000; ++i) {
    const std::string n = std::to_string(i % 700);
    text += "  [:kind" + std::to_string(i % 3) + ", \"name " + n + "\", @id" + n + ", -> @rec/" +
            std::to_string(i % 5000) + ", 2024-01-0" + std::to_string(1 + i % 9) + "]\n";
  }
  text += "]\n";
  std::map<const UValue*, long> holders;
  ValuePtr kept;
  {
    const auto doc = parse(text);
    const auto* items = as<USeq>(as<UMap>(doc.body)->get("items"));
    ASSERT_NE(items, nullptr);
    for (const ValuePtr& item : items->items()) {
      for (const ValuePtr& scalar : as<USeq>(item)->items()) ++holders[scalar.get()];
    }
    EXPECT_LT(holders.size(), 40000u * 5);  // some are shared
    for (const auto& [node, count] : holders) {
      ASSERT_EQ(ValuePtr(node).use_count(), count + 1);  // with the handle made here
    }
    kept = as<USeq>(items->items()[0])->items()[0];
  }
  // The document gone, the one handle kept is the node's only one.
  EXPECT_EQ(kept.use_count(), 1);
  EXPECT_EQ(as<USymbol>(kept)->name(), "kind0");
}

struct RepeatedKey {
  const char* name;
  int repeated;  // the key repeated after twenty entries, each holding a block of its own
};

void PrintTo(const RepeatedKey& repeated, std::ostream* out) { *out << repeated.name; }

class ParserRepeatedKey : public ::testing::TestWithParam<RepeatedKey> {};

TEST_P(ParserRepeatedKey, IsFoundWhereverTheFirstStands) {
  std::string text = "outer {\n";
  for (int i = 0; i < 20; ++i) text += "  k" + std::to_string(i) + " { k" + std::to_string(i) + " 1, x 2 }\n";
  text += "  k" + std::to_string(GetParam().repeated) + " 3\n}\n";
  try {
    parse(text);
    FAIL() << "parsed";
  } catch (const PelvoxException& e) {
    EXPECT_EQ(e.message(), "duplicate key \"k" + std::to_string(GetParam().repeated) + "\"");
    EXPECT_EQ(e.line(), 22);
    EXPECT_EQ(e.column(), 3);
  }
  // Without the repetition every key is kept, in order.
  text.erase(text.rfind("  k"), text.size());
  text += "}\n";
  const auto doc = parse(text);
  const auto* outer = as<UMap>(as<UMap>(doc.body)->get("outer"));
  ASSERT_NE(outer, nullptr);
  ASSERT_EQ(outer->size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(outer->entries()[i].key.text(), "k" + std::to_string(i));
}

INSTANTIATE_TEST_SUITE_P(ParserStorage, ParserRepeatedKey,
                         ::testing::Values(RepeatedKey{"First", 0}, RepeatedKey{"WhileSmall", 5},
                                           RepeatedKey{"PastTheSmallSearch", 15}, RepeatedKey{"Last", 19}),
                         [](const ::testing::TestParamInfo<RepeatedKey>& info) { return std::string(info.param.name); });

}  // namespace
