// The canonical text formatter and the parser together: texts read back as
// the values written, and formatting a parsed text is idempotent.
#include "format_test_support.h"

namespace {

using namespace pelvox;
using namespace format_test;

// Texts that exercise most of the layout; format∘parse must be idempotent on each.
const std::vector<std::string> kFixtures = {
    "",
    "%pelvox 1 label\n",
    "a 1, b 2.50, c -0.0f, d 1e5, e 15e0, f nan, g -inf, h true, i null\n",
    "s :\"a b\", t :x, r -> @p1, i @p1, h #sha256:00ff, y ~b64:AAEC, ts 2024-05-06 10:20:30.25+02:00, tod 10:20\n",
    "person @p1 {\n  name \"Ann\"\n  born person @b 1901\n}\n",
    "x !ext { a 1 }\ny !other [ 1, 2 ]\n",
    "names [\n  | given surname\n  | \"A\" \"B\"\n  | \"C\" \"D\"\n]\n",
    "rows [\n  | x id\n  | 1 @a\n  | 2 @b\n]\n",
    "rows [\n  | x y -- header comment\n  | 1 2 -- first row\n  | 3 4\n]\n",
    "deep { a { b { c { d { e { f { g { h { i { j { k { l { m 1 } } } } } } } } } } } } }\n",
    "long \"" + std::string(80, 'w') + "\"\nshort [ \"" + std::string(48, 'v') + "\" ]\n",
    "multi \"one\ntwo\"\nlist [ \"a\nb\", 2 ]\n",
    "-- only a comment\n",
    "a {\n  -- inside\n}\nb [\n  -- dangling\n]\n",
    "arr ^i32:2x3 [1, -2, 3, null, 5, 6]\nf ^f16 [0.1, 65504, 70000, 1e-8]\n",
    "\"quoted key\" 1\n\"2024\" 2\n\u00e9t\u00e9 3\n\"a\\tb\" \"x\\\\y\\\"z\"\n",
    "mixed [\n  { a 1, b 2 }\n  { a 3, b 4 }\n  { a \"" + std::string(50, 'm') + "\", b 5 }\n]\n",
    "empty-table [\n  | a b\n]\nempty []\nempty-block {}\n",
    "w1 w2 @id [ 1 ]\n",
    // The word -inf as an annotation, and a date cell before a time cell.
    "k -inf[1]\nl -inf\"f\"\nm [ -inf:s ]\nb -inf:x\nn a -inf@i {}\no -inf{ a \"" + std::string(60, 'o') + "\" }\n",
    "t [\n  | d t\n  | 2024-05-06  10:20\n  | w 2024-05  23:59:59.5\n]\n",
    // Keys that differ only in malformed UTF-8 (they encode alike) keep their bytes.
    "\"\xbf\" \"\n\"\n\"\xf7\" \"\"\n\"\xf7\x80\x80\" \"\"\n",
};

// Where the plain layout would write text that reads back as something else,
// the nearest text that reads back is written.
TEST(Format, LayoutsThatWouldNotReadBack) {
  // `source` is parsed and formatted, and the result must equal `written` byte for byte, so a
  // change to the canonical layout has to be made here too.
  struct Case {
    std::string source;
    std::string written;
  };
  // Column widths in the two tables show the rule. In the first, 2024-05-06 fills its ten
  // characters and a time follows, so the gap grows to two spaces and `t` starts twelve characters
  // after `d`. In the second, the full-width date is followed by a text and the dates before times
  // are only nine wide, so padding plus one space already gives two, and `t` starts eleven after
  // `d`.
  const Case cases[] = {
      // "-inf" and a space read back as negative infinity.
      {"k -inf[1]", "k -inf[ 1 ]\n"},
      {"k -inf\"f\"", "k -inf\"f\"\n"},
      {"k [ -inf:s ]", "k [ -inf:s ]\n"},
      {"b -inf:x", "b -inf:x\n"},
      {"k a -inf@i -inf#h:00", "k a -inf@i -inf#h:00\n"},
      {"k -inf{ a \"" + std::string(60, 'o') + "\" }", "k -inf{\n  a \"" + std::string(60, 'o') + "\"\n}\n"},
      // A date one space before a time of day reads back as one date-time.
      {"t [\n| d t\n| 2024-05-06  10:20\n| 2024-05-07  11:30\n| 2024-05-08  12:40\n]",
       "t [\n  | d           t\n  | 2024-05-06  10:20\n  | 2024-05-07  11:30\n  | 2024-05-08  12:40\n]\n"},
      // Only a date padded to its column's width and followed by a time needs it.
      {"t [\n| d t\n| w 2024-05  10:20\n| 2024-05-06  \"x\"\n| w 2024-05  11:00\n]",
       "t [\n  | d          t\n  | w 2024-05  10:20\n  | 2024-05-06 \"x\"\n  | w 2024-05  11:00\n]\n"},
  };
  // Three checks per case: the exact text, the value it reads back as, and a second writing that
  // must reproduce the first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const auto source = parse(c.source);
    const std::string written = formatDocument(source);
    EXPECT_EQ(written, c.written);
    const auto back = parse(written);
    // Comparing the encoded bodies catches a text that looks right but reads as another value,
    // such as a date and a time merged into one date-time.
    EXPECT_EQ(encode(back.body), encode(source.body));
    EXPECT_EQ(formatDocument(back), written);
  }
}

// The second writing is compared with the first, not with the fixture, because fixtures need not
// be in canonical layout themselves.
TEST(Format, FormatOfParseIsIdempotent) {
  for (const auto& fixture : kFixtures) {
    SCOPED_TRACE(fixture);
    const std::string once = canonical(fixture);
    EXPECT_EQ(canonical(once), once);
    // And the value survives.
    const auto a = parse(fixture), b = parse(once);
    // Stable text alone would not prove this: a formatter that dropped an entry could still repeat
    // its own output.
    EXPECT_TRUE(sameValue(a.body, b.body));
  }
}

TEST(Format, ParseOfFormatGivesBackTheValue) {
  // The leaf gathers values that are easily lost in text: a negative zero, whose sign must
  // survive, and a string with a quote and a newline, which need care inside quotes.
  const ValuePtr leaf = block({{"z", mk<UDecimal>(-3, 1234)}, {"y", mk<UFloat>(-0.0)}, {"x", text("a\"b\n")}}, false);
  // A 2 by 2 array of four elements, four bytes apiece. Index 1 is listed as missing, and four
  // zero bytes keep its place so that the elements after it stay at their offsets.
  const ValuePtr typed = buildTypedArray(*typedArrayKindByName("f32"), std::vector<std::uint64_t>{2, 2},
                                         packTypedArrayElement(*typedArrayKindByName("f32"), "1.5") + Bytes(4, '\0') +
                                             packTypedArrayElement(*typedArrayKindByName("f32"), "nan") +
                                             packTypedArrayElement(*typedArrayKindByName("f32"), "-inf"),
                                         4, {1});
  std::vector<ValuePtr> rows;
  // Five rows, p0 to p4, with the same keys in the same order.
  for (int i = 0; i < 5; ++i) {
    rows.push_back(block({{"id", mk<UReference>(std::string("p").append(std::to_string(i)))}, {"n", integer(i)}, {"leaf", leaf}}, false));
  }
  // Awkward neighbours on purpose: a symbol spelled like a boolean, an integer of 39 digits that
  // no 64-bit type holds, empty containers inside a sequence, and a sequence that has columns but
  // no rows.
  const ValuePtr value = block(
      {
          {"rows", seq(rows)},
          {"typed", typed},
          {"ann", mk<UAnnotated>(std::vector<Annotation>{IdentifierAnnotation("me")}, block({{"k", leaf}}))},
          {"ext", mk<UExtension>("x/y", seq({leaf, leaf, symbol("true"), mk<UIdentifier>("id")}))},
          {"big", mk<UInt>(Integer("123456789012345678901234567890123456789"))},
          {"nested", seq({seq({seq({}), block({})}), mk<USeq>(std::vector<ValuePtr>{}, std::vector<std::string>{"a", "b"})})},
      },
      false);
  EXPECT_TRUE(sameValue(roundTrip(value), value));
  EXPECT_EQ(encode(roundTrip(value)), encode(value));
  const std::string once = body({{"x", value}});
  EXPECT_EQ(canonical(once), once);
}

// Random value trees that keep the text-form invariants: names are runs of
// word characters, annotation names plain words, timestamps of the lexer's
// shapes, digests non-empty, comments without surrounding white space.
class RandomValues {
 public:
  // The generator is fully determined by the seed, so a failing round comes back when the same
  // build runs again.
  explicit RandomValues(std::uint32_t seed) : rng_(seed) {}

  // Depth bounds the recursion. At zero or below, the draw is 0 to 11, which are the cases without
  // children; above that it is 0 to 18, and nested calls pass a smaller depth. Adding a case means
  // adjusting both limits, and a case with children must stay at 12 or higher.
  ValuePtr value(int depth) {
    const int choice = pick(depth <= 0 ? 12 : 19);
    switch (choice) {
      case 0: return text(randomText());
      // One draw in four is too large for 64 bits; the others lie between -1000 and 999.
      case 1: return mk<UInt>(pick(4) == 0 ? Integer("-98765432109876543210987654321") : Integer(pick(2000) - 1000));
      case 2: return mk<UFloat>(randomDouble());
      case 3: return mk<UDecimal>(Integer(pick(30) - 15), Integer(pick(100000) - 50000));
      case 4: return mk<UBool>(pick(2) == 0);
      case 5: return mk<UNull>();
      case 6: return mk<UBytes>(randomBytes(pick(4)));
      case 7: return symbol(pick(3) == 0 ? randomText() : name());
      case 8: return mk<UIdentifier>(name());
      case 9: return mk<UReference>(name());
      case 10: return mk<UHash>(name(), randomBytes(1 + pick(8)));
      // One to eight bytes, which keeps the digest non-empty.
      case 11: {
        // The last stamp has the shape of a date but names no real month or day; it must still
        // come back unchanged.
        static const char* const kStamps[] = {"2024-05", "2024-05-06", "2024-05-06T10:20", "2024-05-06 10:20:30.25+02:00",
                                              "10:20", "23:59:59.5", "1901-13-45"};
        return mk<UTimestamp>(kStamps[pick(7)]);
      }
      case 12:
      case 13: return randomMap(depth);
      case 14:
      case 15: return randomSeq(depth);
      case 16: {
        ValuePtr inner = value(depth - 1);
        if (inner->kind() == ValueKind::annotated) return inner;  // annotations on annotations merge when read
        std::vector<Annotation> annotations;
        for (int i = 0, n = 1 + pick(2); i < n; ++i) {
          // Symbol annotations draw from the plain words, while identifiers may use the wider set
          // of names, such as "x/y" or "9".
          if (pick(2) == 0) {
            annotations.push_back(SymbolAnnotation(word()));
          } else {
            annotations.push_back(IdentifierAnnotation(name()));
          }
        }
        return mk<UAnnotated>(std::move(annotations), inner);
      }
      case 17: return mk<UExtension>(name(), value(depth - 1));
      default: return typedArray();
    }
  }

 private:
  // Gives 0 to n - 1, and n must be positive. The unsigned remainder cannot be negative, so the
  // result can index a table directly.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  std::string name() {
    // The number given to `pick` must match the length of the table, here and in the tables below:
    // too large reads past the end, too small leaves the last entries untested.
    static const char* const kNames[] = {"a", "p1", "given-name", "x/y", "v.2", "\u00e9t\u00e9", "_", "9", "a+b"};
    return kNames[pick(9)];
  }
  std::string word() {
    static const char* const kWords[] = {"person", "years", "w", "kind-of", "\u00e9"};
    return kWords[pick(5)];
  }
  std::string randomText() {
    // Pieces that mean something in the syntax or need escaping. Up to five are joined, so
    // combinations such as a backslash before a quote also occur.
    static const char* const kPieces[] = {"a", " ", "\n", "\t", "\r", "\"", "\\", "\u00e9", "\U0001F600", "--", "-> @x",
                                          "2024", "true", ":", "{", "]", "|", ","};
    std::string out;
    // The count is drawn once, in the initializer; drawing it in the condition would change the
    // limit on every pass.
    for (int i = 0, n = pick(6); i < n; ++i) out += kPieces[pick(18)];
    return out;
  }
  std::string comment() {
    static const char* const kComments[] = {"", "note", "a -- b", "\u00e9 \u00e8", "{ [ |"};
    return kComments[pick(5)];
  }
  Bytes randomBytes(int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(pick(256)));
    return out;
  }
  double randomDouble() {
    static const double kValues[] = {0.0, -0.0, 1.0, 0.1, 1e21, 1.5e-7, 100.0, 123.456, -2.5e-300,
                                     5e-324, std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN(), 1e20, 0.000001};
    // One draw in three scales a 32-bit integer by a power of two from -100 to 99. That fits a
    // double exactly and stays finite; the special values come from the table.
    return pick(3) == 0 ? std::ldexp(static_cast<double>(rng_()), pick(200) - 100) : kValues[pick(14)];
  }

  ValuePtr randomMap(int depth) {
    static const char* const kKeys[] = {"a", "b", "given-name", "a b", "2024", "true", "\u00e9", "", "key-of-seventeen1",
                                        "-5", "x\ty", "zz"};
    std::vector<MapEntry> entries;
    std::vector<std::string> used;
    for (int i = 0, n = pick(5); i < n; ++i) {
      std::string key = kKeys[pick(12)];
      // A key drawn again is skipped, so keys stay distinct and the map may be smaller than n:
      // draws of a, b, a, zz give three entries.
      if (std::find(used.begin(), used.end(), key) != used.end()) continue;
      used.push_back(key);
      std::vector<std::string> comments;
      if (pick(5) == 0) comments.push_back(comment());
      entries.emplace_back(key, value(depth - 1), std::move(comments));
    }
    std::vector<std::string> trailing;
    if (pick(6) == 0) trailing.push_back(comment());
    return mk<UMap>(std::move(entries), std::move(trailing), pick(2) == 0);
  }

  ValuePtr randomSeq(int depth) {
    std::vector<ValuePtr> items;
    // Runs parallel to `items`: every pass adds one list, empty or not, so that index i belongs to
    // item i.
    std::vector<std::vector<std::string>> comments;
    const int n = pick(5);
    const bool rows = pick(3) == 0;
    for (int i = 0; i < n; ++i) {
      if (rows) {
        // Blocks with the same keys, so that tables arise.
        items.push_back(mk<UMap>(std::vector<MapEntry>{{"id", value(0)}, {"n", value(depth - 1)}}, std::vector<std::string>{},
                                 pick(2) == 0));
      } else {
        items.push_back(value(depth - 1));
      }
      comments.push_back(pick(6) == 0 ? std::vector<std::string>{comment()} : std::vector<std::string>{});
    }
    std::optional<std::vector<std::string>> columns;
    // The reverse of the order in which the rows hold their keys, so an explicit column order
    // differs from the natural one. With n at 0 this gives a table with columns and no rows.
    if (rows && pick(2) == 0) columns = std::vector<std::string>{"n", "id"};
    return mk<USeq>(std::move(items), std::move(columns), std::move(comments));
  }

  ValuePtr typedArray() {
    const auto& kinds = typedArrayKinds();
    const TypedArrayKind kind = kinds[static_cast<std::size_t>(pick(static_cast<int>(kinds.size())))];
    const std::size_t count = static_cast<std::size_t>(pick(14));
    Bytes bytes;
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < count; ++i) {
      // A missing element records its index and still takes `kind.size` zero bytes, so the buffer
      // keeps `count` times `kind.size` bytes.
      if (pick(5) == 0) {
        missing.push_back(i);
        bytes.append(kind.size, '\0');
      } else if (kind.isFloat) {
        // The float's text without its "f" marker ("nan" and "inf" have none).
        std::string element = formatValue(mk<UFloat>(randomDouble()));
        if (element != "inf" && element != "-inf" && element != "nan") element.pop_back();
        bytes += packTypedArrayElement(kind, element);
      } else {
        bytes += randomBytes(static_cast<int>(kind.size));
      }
    }
    std::optional<std::vector<std::uint64_t>> shape;
    // The shape's product must equal the element count, and 3 by 4 fits only 12; other counts go
    // without a shape.
    if (count == 12 && pick(2) == 0) shape = std::vector<std::uint64_t>{3, 4};
    return buildTypedArray(kind, shape, std::move(bytes), count, missing);
  }

  std::mt19937 rng_;
};

TEST(Format, RandomValuesReadBackEqualAndCanonicalTextIsStable) {
  // A fixed seed, so runs do not differ by chance; the trace below names the round that failed.
  RandomValues random(7);
  for (int i = 0; i < 2000; ++i) {
    SCOPED_TRACE(i);
    const ValuePtr v = random.value(6);
    const std::string once = body({{"x", v}});
    const auto doc = parse(once);
    // The value was written as the entry "x" of a document, so it is taken out again before
    // comparing.
    const ValuePtr back = as<UMap>(doc.body)->get("x");
    EXPECT_TRUE(sameValue(back, v)) << once;
    EXPECT_EQ(encode(back), encode(v)) << once;
    // Text read back is in canonical form: writing it again changes nothing
    // more. (The first writing may differ from the second where code chose
    // table columns that the text cannot carry.)
    const std::string twice = formatDocument(doc);
    EXPECT_EQ(canonical(twice), twice);
  }
}


}  // namespace
