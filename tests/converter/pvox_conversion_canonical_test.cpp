// The canonical text written section by section equals the format library's
// canonical text of the whole built text; row identities written without
// building values equal those of the values.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/platform_sha256.h"
#include "converter/pvox_conversion.h"
#include "pelvox/cbor.h"
#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "pvox_conversion_test_support.h"

namespace {

namespace svc = pvox_genealogy_service;

svc::Conv emptyConv() {
  return svc::Conv("smith.ged", svc::defaultLabel("smith.ged"), "", "2024-03-07", {}, {}, true);
}

// The lines assembled by a fresh conversion, its values written directly or
// all built.
svc::Assembled assembledWith(const svc::Parsed& parsed, bool direct) {
  svc::Conv conv = emptyConv();
  conv.directEvidence = direct;
  return conv.assemble(parsed.roots);
}

// The canonical text of `parsed` with its values written directly after
// `mislay` changed the assembled document, and whether each assembly it
// asked for wrote values directly.
std::pair<std::string, std::vector<bool>> mislaidText(const svc::Parsed& parsed,
                                                      const std::function<void(svc::Assembled&)>& mislay) {
  std::vector<bool> asked;
  std::string text = svc::canonicalText(
      [&](bool direct) {
        asked.push_back(direct);
        svc::Assembled document = assembledWith(parsed, direct);
        if (direct) mislay(document);
        return document;
      },
      true);
  return {std::move(text), std::move(asked)};
}

// The canonical text both ways: section by section, and the format library's
// of the whole built text.
std::pair<std::string, std::string> bothWays(const std::string& gedcom) {
  const svc::Parsed parsed = svc::parseGedcom(gedcom);
  svc::Conv conv = emptyConv();
  svc::Assembled assembled = conv.assemble(parsed.roots);
  std::string whole = pelvox::formatDocument(pelvox::parse(assembled.joined()));
  return {svc::canonicalText(std::move(assembled)), std::move(whole)};
}

// `count` people with a birth each, a family per pair; `xref(i)` names the
// i-th person, `note(i)` is the i-th person's note ("" for none).
template <typename Xref, typename Note>
std::string people(int count, Xref xref, Note note) {
  std::string text = "0 HEAD\n1 SOUR Test\n";
  for (int i = 1; i <= count; ++i) {
    text += "0 " + xref(i) + " INDI\n1 NAME Ann" + std::to_string(i) + " /Smith/\n1 BIRT\n2 DATE " +
            std::to_string(1800 + i % 200) + "\n2 PLAC Town" + std::to_string(i % 300) + "\n";
    if (const std::string n = note(i); !n.empty()) text += "1 NOTE " + n + "\n";
    if (i % 2 == 0) {
      text += "0 @F" + std::to_string(i) + "@ FAM\n1 HUSB " + xref(i - 1) + "\n1 WIFE " + xref(i) + "\n";
    }
  }
  return text + "0 TRLR\n";
}

std::string plain(int i) { return "@I" + std::to_string(i) + "@"; }
std::string noNote(int) { return ""; }

// `count` people whose births cite one of a few sources, each on a page of
// its own: sections of many pieces, nearly all of their values direct.
std::string citedPeople(int count) {
  std::string text = "0 HEAD\n1 SOUR Test\n0 @S1@ SOUR\n1 TITL Register\n0 @S2@ SOUR\n1 TITL Census\n";
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    text += "0 @I" + n + "@ INDI\n1 NAME Ann" + n + " /Smith/\n2 SOUR @S" + std::to_string(1 + i % 2) +
            "@\n1 BIRT\n2 DATE " + std::to_string(1800 + i % 200) + "\n2 SOUR @S1@\n3 PAGE p. " + n +
            "\n3 QUAY " + std::to_string(i % 4) + "\n";
  }
  return text + "0 TRLR\n";
}

// Sections of many pieces whose keys widen from piece to piece, a key wider
// than any column in one piece only, text that looks like the end of an
// entry or like a wider key, and small sections that take their one-line
// form.
TEST(CanonicalText, EqualsTheCanonicalTextOfTheWholeBuiltText) {
  struct Case {
    const char* name;
    std::string gedcom;
  };
  const Case cases[] = {
      {"one small record", "0 @I1@ INDI\n1 NAME A\n"},
      {"nothing at all", ""},
      {"keys that widen from piece to piece", people(3000, plain, noNote)},
      {"one key wider than any column",
       people(3000, [](int i) { return i == 2500 ? std::string("@A-KEY-WIDER-THAN-SIXTEEN@") : plain(i); }, noNote)},
      {"every key wider than the first piece's",
       people(2000, [](int i) { return "@P" + std::to_string(100000 + i) + "@"; }, noNote)},
      {"notes that read like the end of an entry",
       people(2000, plain,
              [](int i) {
                return i % 7 ? std::string() : "x\n2 CONT     }\n2 CONT   }\n2 CONT }\n2 CONT \"q\" \\ {\n2 CONT   ]";
              })},
      {"keys that must be quoted", people(1500, [](int i) { return "@" + std::to_string(i) + " X@"; }, noNote)},
      {"notes with lines that read like wider keys",
       people(2000, plain,
              [](int i) { return i % 5 ? std::string() : "x\n2 CONT    longerthanakey 0\n2 CONT    sixteen-wide-key {"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [sectioned, whole] = bothWays(c.gedcom);
    EXPECT_EQ(sectioned, whole);
  }
}

// Evidence items, records and event entries written directly in their
// canonical form give the text the format library gives for the same items
// built as text; a text the library would write otherwise (a tab, a carriage
// return, bytes that are not UTF-8) keeps its item on the built path.
TEST(CanonicalText, DirectlyWrittenValuesEqualTheFormattedBuiltText) {
  const auto cited = [](const std::string& citation) {
    return "0 HEAD\n1 SOUR Test\n0 @S1@ SOUR\n1 TITL Register\n0 @I1@ INDI\n1 NAME Ann /Smith/\n1 BIRT\n2 DATE 1900\n"
           "2 SOUR @S1@\n" +
           citation + "0 TRLR\n";
  };
  struct Case {
    const char* name;
    std::string gedcom;
  };
  const Case cases[] = {
      {"a short page", cited("3 PAGE p. 4\n")},
      {"a page whose row stands alone", cited("3 PAGE " + std::string(26, 'p') + "\n")},
      {"a page whose row is laid out as a block", cited("3 PAGE " + std::string(29, 'p') + "\n")},
      {"a page and a web address", cited("3 PAGE p. 4\n3 DATA\n4 WWW https://example.org/a\n")},
      {"a transcription over two lines", cited("3 DATA\n4 TEXT first\n5 CONT \"second\" \\ line\n")},
      {"provenance and a note", cited("3 _APID 1,7::9\n3 NOTE a note\n3 _X marker\n")},
      {"a dated citation", cited("3 PAGE p. 4\n3 DATA\n4 DATE 5 JAN 1900\n")},
      {"a page with a tab", cited("3 PAGE p.\t4\n")},
      {"a page with another control character", cited("3 PAGE p.\x0B4\n")},
      {"a page ending in a backslash", cited("3 PAGE p. 4 \\\n")},
      {"quotes and backslashes at every offset of a long page",
       cited("3 PAGE " + [] {
         std::string page;
         for (int run = 0; run < 17; ++run) {
           page += std::string(static_cast<std::size_t>(run), 'x') + (run % 2 ? "\"" : "\\");
         }
         return page + "\"\"\\\\end";
       }() + "\n")},
      {"a page that is not UTF-8", cited("3 PAGE p. \xFF\n")},
      {"a page over 400 units", cited("3 PAGE " + std::string(500, 'x') + "\n")},
      {"an accented page", cited("3 PAGE Zo\xC3\xAB \xE2\x80\x94 \xF0\x9F\x98\x80\n")},
      {"a change date and its note",
       "0 @I1@ INDI\n1 NAME A\n1 CHAN\n2 DATE 3 MAR 1999\n3 TIME 10:00\n2 NOTE changed\n"},
      {"an attribute with markers", "0 @I1@ INDI\n1 OCCU Smith\n2 _X kept\n2 SOUR @S9@\n"},
      {"keys that must be quoted", "0 @1 X@ INDI\n1 NAME A\n1 BIRT\n2 SOUR @2 Y@\n3 PAGE p\n"},
      // Event entries: the date block on one line and over several, a phrase
      // holding commas, quotes and brackets, a note over two lines, a
      // participant too wide for one line, spouses and children, and
      // associations on one line or built (a note over lines).
      {"events with dates of every width",
       "0 @I1@ INDI\n1 NAME A\n1 BIRT\n2 DATE 5 JAN 1900\n1 BAPM\n2 DATE ABT 1900\n1 DEAT\n"
       "2 DATE BET 1900 AND 1950\n1 BURI\n2 DATE INT 1950 (said \"soon, {after}\" [x])\n1 CREM\n"
       "2 DATE (in the winter, \"late\")\n3 TIME 10:00\n1 WILL\n2 DATE @#DJULIAN@ 5 JAN 1700\n"},
      {"an event note over two lines", "0 @I1@ INDI\n1 NAME A\n1 BIRT Y\n2 NOTE first\n3 CONT \"second\" \\\n"},
      {"a participant wider than one line",
       "0 @" + std::string(40, 'p') + "@ INDI\n1 NAME A\n1 BIRT\n2 DATE 1900\n"},
      {"family events with spouses and children",
       "0 @I1@ INDI\n0 @I2@ INDI\n0 @I3@ INDI\n0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 MARR\n"
       "2 DATE 1900\n1 DIV\n1 CENS\n2 DATE 1910\n2 PLAC Town, Shire\n1 EVEN\n2 TYPE Gathering\n"},
      {"associations on one line and over several",
       "0 @I1@ INDI\n1 NAME A\n0 @I2@ INDI\n1 BIRT\n2 ASSO @I1@\n3 RELA Witness\n2 ASSO @I1@\n3 ROLE GODP\n"
       "3 NOTE a\n4 CONT b\n2 ASSO @I1@\n3 RELA " + std::string(60, 'w') + "\n3 SOUR @S1@\n"},
      // Personas and persons: name part tables, a table of one row on one
      // line and too wide for it, as-stated rows, attributes with since and
      // until dates, causes, notes over lines, media lists on one line and
      // over several, framing rows with crops on one line and over several,
      // a title and the primary mark; and the parts the direct layout leaves
      // built (identifiers, restrictions, transliterations).
      {"names, nicknames and as-stated rows",
       "0 @I1@ INDI\n1 NAME Ann Mary /Smith/ Jr\n2 NICK Nan\n2 NICK " + std::string(40, 'n') +
           "\n2 _MARNM Jones\n1 OCCU Weaver\n1 RELI Quaker\n1 SEX F\n0 @I2@ INDI\n1 NAME Bob\n1 ALIA Rob /Roe/\n"
           "0 @I3@ INDI\n1 NAME " + std::string(50, 'c') + " /C/\n0 @I4@ INDI\n"},
      {"attributes, causes and notes",
       "0 @I1@ INDI\n1 NAME A /B/\n1 OCCU Farmer\n2 DATE FROM 1900 TO 1910\n2 PLAC Town, Shire\n1 TITL Sir\n"
       "2 DATE ABT 1900\n1 FACT Tall\n2 TYPE Height\n1 DEAT\n2 DATE 1950\n2 CAUS Fever\n1 NOTE first\n2 CONT "
       "\"second\" \\\n1 NAME C /D/\n2 NOTE a name note\n"},
      {"media lists and framing rows",
       "0 @O1@ OBJE\n1 FILE a.jpg\n2 FORM jpg\n3 _WDTH 800\n3 _HGHT 600\n0 @O2@ OBJE\n1 FILE b.jpg\n2 FORM jpg\n"
       "3 _WDTH 700\n3 _HGHT 300\n0 @" + std::string(30, 'o') + "@ OBJE\n1 FILE c.jpg\n"
       "0 @I1@ INDI\n1 NAME A\n1 OBJE @O1@\n2 CROP\n3 LEFT 200\n0 @I2@ INDI\n1 NAME B\n1 OBJE @O1@\n2 CROP\n"
       "3 LEFT 1\n3 TOP 7\n3 WIDTH 3\n3 HEIGHT 11\n2 _PRIM Y\n1 OBJE @O2@\n2 TITL Another title\n1 OBJE @" +
           std::string(30, 'o') + "@\n0 @I3@ INDI\n1 NAME C\n1 OBJE @O2@\n2 CROP\n3 LEFT 1\n3 TOP 1\n3 WIDTH 3\n"
           "3 HEIGHT 7\n2 TITL " + std::string(40, 't') + "\n"},
      {"persons the direct layout leaves built",
       "0 @I1@ INDI\n1 NAME A\n1 REFN 12\n0 @I2@ INDI\n1 NAME B\n1 RESN privacy\n0 @I3@ INDI\n1 NAME C\n"
       "2 ROMN Ce\n0 @I4@ INDI\n1 NAME D\tE\n1 SEX M\n2 SOUR @S1@\n"},
      // Spouse-of relations: the began date on one line and over several, a
      // note over lines, a formality with its reason; one with media lines
      // or a restriction is built.
      {"spouse-of relations",
       "0 @I1@ INDI\n0 @I2@ INDI\n0 @I3@ INDI\n0 @I4@ INDI\n0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 MARR\n"
       "2 DATE BET 1900 AND 1950\n2 PLAC St Mary's Church, Town\n1 NCHI 3\n0 @F2@ FAM\n1 HUSB @I3@\n1 WIFE @I4@\n"
       "1 MARR\n2 DATE INT 1950 (said \"soon\")\n1 HUSB @I1@\n2 _X kept\n0 @F3@ FAM\n1 HUSB @I1@\n1 WIFE @I4@\n"
       "1 RESN privacy\n0 @F4@ FAM\n1 HUSB @I3@\n1 WIFE @I2@\n1 OBJE\n2 FILE f.png\n"},
      {"events the direct layout leaves built",
       "0 @I1@ INDI\n1 NAME A\n1 BIRT\n2 RESN privacy\n1 DEAT\n2 OBJE\n3 FILE a.png\n1 BURI\n2 NOTE a\ttab\n"
       "1 CHR\n2 SOUR @S1@\n3 PAGE p.\t4\n"},
      {"sections of many pieces", citedPeople(3000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const svc::Parsed parsed = svc::parseGedcom(c.gedcom);
    svc::Conv built = emptyConv();
    const std::string whole = pelvox::formatDocument(pelvox::parse(built.build(parsed.roots)));
    svc::Conv direct = emptyConv();
    direct.directEvidence = true;
    svc::Assembled assembled = direct.assemble(parsed.roots);
    EXPECT_GT(assembled.direct.size(), 0u);
    EXPECT_EQ(svc::canonicalText(std::move(assembled)), whole);
  }
}

// A text holding the stand-ins' mark (U+001F, a control character a GEDCOM
// file may carry) converts with every value built, the mark kept as text.
TEST(CanonicalText, InputHoldingTheStandInMarkConvertsAsBuilt) {
  const std::string mark(1, svc::DirectValues::kMark);
  const std::string person =
      "0 @S1@ SOUR\n1 TITL Register\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 BIRT\n2 DATE 1900\n2 SOUR @S1@\n3 PAGE p. 4\n";
  struct Case {
    const char* name;
    std::string gedcom;
    std::string fileName = "smith.ged";
    std::string scope{};
  };
  const Case cases[] = {
      {"in the header's version",
       "0 HEAD\n1 GEDC\n2 VERS 5.5x" + mark + "~\n2 FORM LINEAGE-LINKED\n0 CHAR UTF-8\n" + person + "0 TRLR\n"},
      {"in a name", "0 @I1@ INDI\n1 NAME A" + mark + " /Lee/\n"},
      {"in a citation's page", person + "0 @I2@ INDI\n1 BIRT\n2 SOUR @S1@\n3 PAGE p." + mark + "4\n"},
      {"laid out as a stand-in", person + "1 NOTE " + mark + "0" + mark + "\n2 CONT\n"},
      {"in the file name", person, "smi" + mark + "th.ged"},
      {"in the scope", person, "smith.ged", "sc" + mark + "ope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PvoxConversionResult result = PvoxGenealogyService::convertGedcom(
        c.gedcom, true, c.fileName, {.scope = c.scope, .today = pvox_conversion_test::fixedToday});
    const svc::Parsed parsed = svc::parseGedcom(c.gedcom);
    svc::Conv built(c.fileName, svc::defaultLabel(c.fileName), c.scope, "2024-03-07", parsed.warnings, {}, true);
    EXPECT_EQ(result.text, pelvox::formatDocument(pelvox::parse(built.build(parsed.roots))));
    EXPECT_NE(result.text.find(mark), std::string::npos);
  }
}

// Where a stand-in is not laid out as the canonical writer expects, the
// document is assembled again with every value built: a conversion never
// fails for a layout choice of its own.
TEST(CanonicalText, MislaidStandInsFallBackToBuiltValues) {
  const svc::Parsed parsed = svc::parseGedcom(
      "0 @S1@ SOUR\n1 TITL Register\n0 @I1@ INDI\n1 NAME Ann /Smith/\n1 BIRT\n2 DATE 1900\n2 SOUR @S1@\n"
      "3 PAGE p. 4\n0 TRLR\n");
  const std::string built = svc::canonicalText(assembledWith(parsed, false));
  const std::string mark(1, svc::DirectValues::kMark);
  // Each case puts this text in place of the first stand-in the built text
  // holds (not one inside another direct value), "<mark><index><mark>\n"
  // quoted; "$" stands for the stand-in itself, "#" for its index.
  struct Case {
    const char* name;
    std::string replacement;
    bool mislaid;
  };
  const Case cases[] = {
      {"nothing mislaid", "$", false},
      {"a stand-in written twice", "[ $, $ ]", true},
      {"a value without its stand-in", "\"gone\"", true},
      {"a stand-in on one line", "\"" + mark + "#" + mark + "\"", true},
      {"a stand-in of no value", "\"" + mark + "999" + mark + "\\n\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [text, asked] = mislaidText(parsed, [&](svc::Assembled& document) {
      bool found = false;
      for (svc::Assembled::Section& section : document.sections) {
        for (std::string& piece : section.pieces) {
          const std::size_t at = piece.find("\"" + mark);
          if (found || at == std::string::npos) continue;
          const std::size_t end = piece.find(mark, at + 2);
          if (end == std::string::npos) {
            ADD_FAILURE() << "a stand-in without its closing mark";
            continue;
          }
          const std::string index = piece.substr(at + 2, end - at - 2);
          const std::string standIn = "\"" + mark + index + mark + "\\n\"";
          EXPECT_EQ(piece.compare(at, standIn.size(), standIn), 0);
          std::string replacement = c.replacement;
          if (const std::size_t hash = replacement.find('#'); hash != std::string::npos) {
            replacement.replace(hash, 1, index);
          }
          for (std::size_t dollar = replacement.find('$'); dollar != std::string::npos;
               dollar = replacement.find('$', dollar + standIn.size())) {
            replacement.replace(dollar, 1, standIn);
          }
          piece.replace(at, standIn.size(), replacement);
          found = true;
        }
      }
      EXPECT_TRUE(found);
    });
    EXPECT_EQ(text, built);
    EXPECT_EQ(asked, (c.mislaid ? std::vector<bool>{true, false} : std::vector<bool>{true}));
  }
}

// A stand-in repeated in a later piece of its section, which another thread
// may write first, is found all the same.
TEST(CanonicalText, AStandInRepeatedInAnotherPieceFallsBackToBuiltValues) {
  const svc::Parsed parsed = svc::parseGedcom(citedPeople(3000));
  const std::string built = svc::canonicalText(assembledWith(parsed, false));
  const std::string mark(1, svc::DirectValues::kMark);
  // The stand-in that starts at `at`: "<mark><index><mark>\n" quoted.
  const auto standInAt = [&](const std::string& piece, std::size_t at) {
    return piece.substr(at, piece.find(mark, at + 2) + 4 - at);
  };
  const auto [text, asked] = mislaidText(parsed, [&](svc::Assembled& document) {
    svc::Assembled::Section* most = &document.sections.front();
    for (svc::Assembled::Section& section : document.sections) {
      if (section.pieces.size() > most->pieces.size()) most = &section;
    }
    EXPECT_GT(most->pieces.size(), 2u);
    std::string& first = most->pieces.front();
    std::string& last = most->pieces.back();
    const std::size_t from = first.find("\"" + mark);
    const std::size_t to = last.rfind("\"" + mark);
    if (from == std::string::npos || to == std::string::npos) {
      ADD_FAILURE() << "no stand-in in the first or last piece";
      return;
    }
    const std::string repeated = standInAt(first, from);
    last.replace(to, standInAt(last, to).size(), repeated);
  });
  EXPECT_EQ(text, built);
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

// An assembled document by hand: the frame and two pieces of one section.
svc::Assembled byHand(std::string first, std::string second) {
  svc::Assembled assembled;
  assembled.frame = "%pelvox 0 t\n\nroot {\n  a 1\n  s {\n  }\n  b 2\n}\n";
  svc::Assembled::Section section;
  section.at = assembled.frame.find("  }\n");
  section.pieces = {std::move(first), std::move(second)};
  assembled.sections.push_back(std::move(section));
  return assembled;
}

// Failures name the line of the joined text, as the whole text's parse does.
TEST(CanonicalText, FailsWhereTheWholeTextFails) {
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    bool sameLine;  // else at most the whole text's line: a repeated key is placed at its piece
  };
  const std::string filler(200, 'f');
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "    k" + std::to_string(i) + " \"" + filler + "\"\n";
  const Case cases[] = {
      {"a key repeated in another piece", many + "    same 1\n", "    other 2\n    same 3\n", false},
      {"a broken value in the second piece", many, "    good 1\n    bad [ 1,\n", true},
      {"a broken string in the second piece", many, "    good 1\n    bad \"\\q\"\n", true},
      // The pieces are read at once: the first failure in the text is the
      // one reported.
      {"a broken string in each piece", many + "    bad \"\\q\"\n", "    worse \"\\w\"\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc::Assembled assembled = byHand(c.first, c.second);
    std::int64_t wholeLine = 0;
    std::string wholeMessage;
    try {
      pelvox::parse(assembled.joined());
    } catch (const pelvox::PelvoxException& e) {
      wholeLine = e.line();
      wholeMessage = e.message();
    }
    ASSERT_GT(wholeLine, 0);
    try {
      svc::canonicalText(std::move(assembled));
      ADD_FAILURE() << "no failure";
    } catch (const pelvox::PelvoxException& e) {
      EXPECT_EQ(e.message(), wholeMessage);
      if (c.sameLine) {
        EXPECT_EQ(e.line(), wholeLine);
      } else {
        EXPECT_LE(e.line(), wholeLine);
        EXPECT_GT(e.line(), 3000);
      }
    }
  }
}

// Values made in a store of their own (on another thread) and taken over
// after the first store's: their stand-ins, renumbered, name them there,
// however many digits the new indices take.
TEST(DirectValues, ValuesMadeApartAreTakenOverWithTheirStandInsRenumbered) {
  const std::string mark(1, svc::DirectValues::kMark);
  const auto standIn = [&](std::size_t index) { return "\"" + mark + std::to_string(index) + mark + "\\n\""; };
  svc::DirectValues first;
  for (int i = 0; i < 9; ++i) {
    first.begin("{ own" + std::to_string(i), svc::DirectValues::kEvidence);
    first.end();
  }
  svc::DirectValues apart;
  std::string text = "    a ";
  apart.beginInto(text, "{ apart0", svc::DirectValues::kRecords);
  apart.end();
  text += "\n    b [ ";
  apart.beginInto(text, "{ apart1", svc::DirectValues::kRecords);
  apart.end();
  text += " ]\n";
  ASSERT_EQ(text, "    a " + standIn(0) + "\n    b [ " + standIn(1) + " ]\n");

  const std::size_t offset = first.absorb(std::move(apart));
  EXPECT_EQ(offset, 9u);
  EXPECT_EQ(first.size(), 11u);
  EXPECT_EQ(apart.size(), 0u);
  svc::renumberStandIns(text, offset);
  EXPECT_EQ(text, "    a " + standIn(9) + "\n    b [ " + standIn(10) + " ]\n");
  for (const auto& [index, head] : {std::pair{std::size_t{0}, "{ own0"}, {9, "{ apart0"}, {10, "{ apart1"}}) {
    std::string value;
    first.write(value, index, 0);
    EXPECT_EQ(value.substr(0, value.find('\n')), head) << index;
  }

  std::string plain = "    c 1\n";
  svc::renumberStandIns(plain, offset);
  EXPECT_EQ(plain, "    c 1\n");
  std::string unchanged = standIn(3);
  svc::renumberStandIns(unchanged, 0);
  EXPECT_EQ(unchanged, standIn(3));
}

// The digest of the values' own encoding, with the occurrence appended.
std::string valuesDigest(const std::vector<std::string>& texts, std::int64_t occurrence) {
  std::vector<pelvox::ValuePtr> items;
  for (const std::string& text : texts) items.push_back(pelvox::mk<pelvox::UText>(text));
  items.push_back(pelvox::mk<pelvox::UInt>(occurrence));
  return base::sha256Hex(pelvox::encode(pelvox::mk<pelvox::USeq>(std::move(items))));
}

TEST(IdentityDigest, EqualsTheDigestOfTheValues) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"short texts", {"pelvox/gedcom/evidence-id/v1", "genealogy/smith/v0", "i1", "BIRT 1900"}},
      {"empty texts", {"", "", ""}},
      {"lengths at each head size", {std::string(23, 'a'), std::string(24, 'b'), std::string(255, 'c'),
                                     std::string(256, 'd'), std::string(65535, 'e'), std::string(65536, 'f')}},
      {"accented text", {"Zo\xC3\xAB", "\xE2\x80\x94", "\xF0\x9F\x98\x80"}},
      {"text that is not UTF-8", {"a\xFF", "\xC3", "ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    svc::TextMap<std::int64_t> occurrences;
    for (std::int64_t occurrence = 1; occurrence <= 3; ++occurrence) {
      std::string digest;
      switch (c.texts.size()) {
        case 3: digest = svc::identityDigest({c.texts[0], c.texts[1], c.texts[2]}, occurrences); break;
        case 4: digest = svc::identityDigest({c.texts[0], c.texts[1], c.texts[2], c.texts[3]}, occurrences); break;
        default:
          digest = svc::identityDigest({c.texts[0], c.texts[1], c.texts[2], c.texts[3], c.texts[4], c.texts[5]},
                                       occurrences);
      }
      EXPECT_EQ(digest, valuesDigest(c.texts, occurrence)) << "occurrence " << occurrence;
    }
    EXPECT_EQ(occurrences.size(), 1u);
  }
}

}  // namespace
