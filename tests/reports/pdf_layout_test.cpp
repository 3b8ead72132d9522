/*
 * Checks where the PDF layout puts text, rules, boxes and page breaks, and which font and colour
 * it picks. Small helpers build a document from blocks and pass it to layoutReport; the tests then
 * read the resulting page model, whose positions are plain numbers in points with y growing
 * downward. Only a few tests go on to write PDF bytes, to look for link entries or to provoke
 * errors. Expected positions are built up step by step from the text area's top, so an early
 * spacing that changes moves every later expectation in the same test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <functional>
#include <set>
#include <stdexcept>

#include "pdf_test_support.h"
#include "reports/pdf_page_model.h"
#include "reports/pdf_renderer.h"
#include "reports/report_builders.h"
#include "tree_fixtures.h"

namespace {

using namespace rich_document;
using namespace reports_test;
using namespace report_renderers;

// Positions are sums of many doubles, so they are compared within this margin and not for
// equality.
constexpr double kTol = 1e-6;
// Default page: text area from x 56 to 539, from y 50 to 792.
constexpr double kLeft = 56;
// The text area is 842 - 50 - 50 = 742 pt high. That holds 64 lines of 11.5 pt (736 pt) but not 65
// (747.5 pt), a count the page break tests below depend on.
constexpr double kTop = 50;
// 483 pt, which puts the right edge at 56 + 483 = 539.
constexpr double kWidth = 595 - 56 - 56;
// 10 pt text without a line height: lines 11.5 pt high, baseline 9 pt down.
constexpr double kLine = 11.5;
// Both figures scale with the font size: 1.15 times the size for the line, 0.9 times for the
// baseline. A text's y in the model is its baseline, so a line whose top is at 50 has y 59.
constexpr double kAscent = 9;

// Wraps the blocks in a report and stops at the page model, so no PDF is written. With pages left
// null the default page applies, which the constants above describe; with numbering left null list
// entries are numbered "1.", "2.".
PdfPageModel layout(std::vector<ValuePtr> content, ValuePtr pages = nullptr, ValuePtr numbering = nullptr) {
  return layoutReport(reportOf(bodyWith(std::move(content), std::move(pages), std::move(numbering))));
}

// A list entry holds whole blocks, not bare runs, so callers wrap its text in a paragraph.
ValuePtr item(std::vector<ValuePtr> children) {
  return rdMap({{"block", rdSym("list-item")}, {"children", rdSeq(std::move(children))}});
}

// The format entry is present even when it is null, so the layout has to treat a null format as no
// format.
ValuePtr cell(std::vector<ValuePtr> children, ValuePtr format = nullptr) {
  return rdMap({{"block", rdSym("table-cell")}, {"format", std::move(format)}, {"children", rdSeq(std::move(children))}});
}

// One block of each kind on a single page, so that the space each one adds shows up in the
// position of the next. The tops run 50 for Alpha, 89.5 for the heading, 109.6 for the list and
// 161.6 for the table.
TEST(PdfLayoutTest, FixedSpacingsRulesAndWidths) {
  // The padding counts on both sides: 3 pt left and right add 6 pt to a cell's natural width, and
  // 3 pt above and below add 6 pt to a row's height.
  const ValuePtr padded = rdMap({{"padding", rdPt(3)}});
  const PdfPageModel model = layout({
      para("Alpha"),
      rdMap({{"block", rdSym("separator")}}),
      rdSection({rdList({item({para("One")}), item({para("Two")})}), para("After")}, "s", {rdRun("Heading")}),
      rdTable({rdCaption({rdRun("Caption")}),
               rdRow({cell({para("Name", padded)}), cell({para("Born in the year", padded)})}),
               rdRow({cell({para("Ann", padded)}), cell({para("1900", padded)})})},
              {rdRun("T")}),
      para("Last"),
  });
  // Everything must fit on one page, because the checks below read page 0 and measure each block
  // from the one before it.
  ASSERT_EQ(model.pages.size(), 1u);
  const PdfPage& page = model.pages[0];
  EXPECT_EQ(page.width, 595);
  EXPECT_EQ(page.height, 842);

  const PdfText* alpha = findText(page, "Alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_NEAR(alpha->x, kLeft, kTol);
  EXPECT_NEAR(alpha->y, kTop + kAscent, kTol);
  EXPECT_EQ(alpha->font, PdfFont::timesRoman);
  EXPECT_EQ(alpha->size, 10);

  // Rules come in drawing order. The separator stands before the table in the content, so it is
  // the first rule and the table's own rules follow.
  const std::vector<PdfRule> rules = itemsOf<PdfRule>(page);
  ASSERT_FALSE(rules.empty());
  // The separator: a 16 pt band with its rule in the middle, across the width.
  const PdfRule& separator = rules.front();
  // 50 + 11.5 + 8 = 69.5: Alpha's line, then half of the 16 pt band.
  EXPECT_NEAR(separator.y1, kTop + kLine + 8, kTol);
  EXPECT_NEAR(separator.x1, kLeft, kTol);
  EXPECT_NEAR(separator.x2, kLeft + kWidth, kTol);
  EXPECT_EQ(separator.width, 0.5);
  EXPECT_EQ(separator.colour, detail::colour("#BDBDBD", kWhite));

  // The heading: 12 pt above, 14 pt bold, 4 pt below.
  const double headingTop = kTop + kLine + 16 + 12;
  const PdfText* heading = findText(page, "Heading");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->font, PdfFont::timesBold);
  EXPECT_NEAR(heading->y, headingTop + 0.9 * 14, kTol);
  // 89.5 + 16.1 + 4 = 109.6: the heading's line is 1.15 * 14 = 16.1 pt high, and its 4 pt of space
  // below come before the first entry.
  const double listTop = headingTop + 1.15 * 14 + 4;

  // List entries: marker right-aligned in a 40 pt column after a 12 pt
  // indent, the entry 8 pt further, 1 pt between entries, 4 pt after.
  const PdfText* one = findText(page, "One");
  const PdfText* first = findText(page, "1.");
  const PdfText* second = findText(page, "2.");
  // The pointers are dereferenced below, so a text that is not found has to end the test here.
  ASSERT_TRUE(one && first && second);
  // The right edge is checked, not x, because a right-aligned marker's x depends on its width. The
  // edge is 56 + 12 + 40 = 108, and the entry's text starts 8 pt further at 116.
  EXPECT_NEAR(first->x + first->width, kLeft + 12 + 40, kTol);
  EXPECT_EQ(first->colour, detail::colour("#616161", kBlack));
  EXPECT_NEAR(one->x, kLeft + 60, kTol);
  EXPECT_NEAR(one->y, listTop + kAscent, kTol);
  EXPECT_NEAR(second->y, listTop + kLine + 1 + kAscent, kTol);
  const PdfText* after = findText(page, "After");
  ASSERT_NE(after, nullptr);
  // The 1 pt gap follows the last entry too, so two entries take 2 * 12.5 = 25 pt before the 4 pt
  // after the list: 109.6 + 25 + 4 + 9 = 147.6.
  EXPECT_NEAR(after->y, listTop + 2 * (kLine + 1) + 4 + kAscent, kTol);

  // The table: caption first, then rules around and between all cells; the
  // columns keep the proportions of their widest cells and fill the width.
  const PdfText* caption = findText(page, "Caption");
  const PdfText* name = findText(page, "Name");
  ASSERT_TRUE(caption && name);
  // Going back by the ascent gives the top of the "After" line; one line for "After" and one for
  // the caption then lead to the table's first rule: 147.6 - 9 + 11.5 + 11.5 = 161.6.
  const double tableTop = after->y - kAscent + kLine + kLine;
  EXPECT_NEAR(name->y, tableTop + 3 + kAscent, kTol);
  // The widest cell of each column is its header ("Ann" and "1900" are shorter), so the two header
  // texts plus padding decide the proportions.
  const double natural0 = pdfTextWidth(PdfFont::timesRoman, 10, "Name") + 6;
  const double natural1 = pdfTextWidth(PdfFont::timesRoman, 10, "Born in the year") + 6;
  // The natural widths add up to less than the text area, so both columns are stretched by the
  // same factor until their sum is 483 pt.
  const double column0 = kWidth * natural0 / (natural0 + natural1);
  const PdfText* born = findText(page, "Born in the year");
  ASSERT_NE(born, nullptr);
  EXPECT_NEAR(born->x, kLeft + column0 + 3, kTol);
  std::vector<double> verticals;
  std::vector<double> horizontals;
  for (const PdfRule& rule : rules) {
    EXPECT_EQ(rule.width, 0.5);
    // A rule is vertical when both its ends share x and horizontal when they share y. The
    // separator at 69.5 is also horizontal, so the second test drops what lies above the table;
    // subtracting the tolerance keeps the table's top rule itself.
    if (rule.x1 == rule.x2) verticals.push_back(rule.x1);
    if (rule.y1 == rule.y2 && rule.y1 > tableTop - kTol) horizontals.push_back(rule.y1);
  }
  // Two columns have three edges, and each edge is one rule through both rows. A rule drawn per
  // cell would give more than three.
  ASSERT_EQ(verticals.size(), 3u);
  EXPECT_NEAR(verticals[0], kLeft, kTol);
  EXPECT_NEAR(verticals[1], kLeft + column0, kTol);
  EXPECT_NEAR(verticals[2], kLeft + kWidth, kTol);
  // One rule above each row and one below the last. A row is 11.5 + 6 = 17.5 pt high, so they
  // stand at 161.6, 179.1 and 196.6.
  ASSERT_EQ(horizontals.size(), 3u);
  EXPECT_NEAR(horizontals[0], tableTop, kTol);
  EXPECT_NEAR(horizontals[1], tableTop + kLine + 6, kTol);
  EXPECT_NEAR(horizontals[2], tableTop + 2 * (kLine + 6), kTol);
  // 6 pt after the table.
  EXPECT_NEAR(findText(page, "Last")->y, horizontals[2] + 6 + kAscent, kTol);
}

// Weights from 600 up are bold, which 599 and 600 pin from both sides. A colour that cannot be
// read falls back to black for text and to white for a fill, as the "tinted" paragraph shows.
TEST(PdfLayoutTest, TextStyles) {
  const PdfPageModel model = layout({
      para("w599", rdMap({{"weight", rdInt(599)}})),
      para("w600", rdMap({{"weight", rdInt(600)}, {"slant", rdSym("italic")}})),
      para("tinted", rdMap({{"fill", txt("tint")}, {"colour", txt("#zzzzzz")}})),
      para("red", rdMap({{"fill", txt("#ffeeee")}, {"colour", txt("#ff0000")}})),
      rdParagraph({rdRun("a"), rdMap({{"kind", rdSym("break")}}), rdRun("b")}, "body"),
      rdParagraph({rdRun("c"), rdMap({{"kind", rdSym("break")}}), rdRun("d")}, "body", rdMap({{"line-height", rdPt(15)}})),
      rdParagraph({rdMap({{"kind", rdSym("link")},
                          {"to", txt("https://example.org/")},
                          {"format", rdMap({{"colour", txt("#0000ff")}})},
                          {"content", rdSeq({rdRun("linked")})}})},
                  "body"),
  });
  const PdfPage& page = model.pages.at(0);
  EXPECT_EQ(findText(page, "w599")->font, PdfFont::timesRoman);
  EXPECT_EQ(findText(page, "w600")->font, PdfFont::timesBoldItalic);
  EXPECT_EQ(findText(page, "tinted")->colour, kBlack);
  EXPECT_EQ(findText(page, "red")->colour, (PdfColour{1, 0, 0}));
  const std::vector<PdfBox> boxes = itemsOf<PdfBox>(page);
  // Boxes come from the two paragraphs with a fill, "tinted" and "red"; a paragraph without one
  // adds no box.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].fill, kWhite);
  // The box covers the paragraph's line across the full text width, not just the letters, which is
  // why its width is 483 pt for one short word.
  EXPECT_NEAR(boxes[0].height, kLine, kTol);
  EXPECT_NEAR(boxes[0].width, kWidth, kTol);
  EXPECT_EQ(boxes[1].fill, detail::colour("#ffeeee", kBlack));
  // No line height: no extra spacing; 15 pt at 10 pt: 5 pt more per line.
  EXPECT_NEAR(findText(page, "b")->y - findText(page, "a")->y, kLine, kTol);
  EXPECT_NEAR(findText(page, "d")->y - findText(page, "c")->y, kLine + 5, kTol);
  const PdfText* linked = findText(page, "linked");
  ASSERT_NE(linked, nullptr);
  // The link's own format reaches the runs inside it, so the text turns blue.
  EXPECT_EQ(linked->colour, (PdfColour{0, 0, 1}));
  // A link is printed as styled text and nothing more: the written file must hold neither a link
  // annotation nor its address action.
  const std::string bytes = emitPdf(model);
  EXPECT_EQ(bytes.find("/Link"), std::string::npos);
  EXPECT_EQ(bytes.find("/URI"), std::string::npos);
}

TEST(PdfLayoutTest, ListsTablesAndBreaks) {
  // Numbering settings that switch off the marker for the entries of a list.
  const ValuePtr none = rdMap({{"children", rdMap({{"style", rdSym("none")}})}});
  {
    const PdfPageModel model = layout({rdList({item({para("Unmarked")})})}, nullptr, none);
    const PdfPage& page = model.pages.at(0);
    // The marker's column stays reserved without a marker, so the entry keeps its x of 116 and
    // lines up with numbered ones.
    EXPECT_NEAR(findText(page, "Unmarked")->x, kLeft + 60, kTol);
    // One text on the page means that no marker was drawn, not even an empty one.
    EXPECT_EQ(itemsOf<PdfText>(page).size(), 1u);
  }
  {
    // A table with a caption and no rows: the caption is set as an ordinary line, but no rules
    // follow.
    const PdfPageModel model = layout({rdTable({rdCaption({rdRun("Only a caption")})}, {rdRun("T")}), para("Next")});
    const PdfPage& page = model.pages.at(0);
    EXPECT_NE(findText(page, "Only a caption"), nullptr);
    EXPECT_TRUE(itemsOf<PdfRule>(page).empty());
    // No table, so no space after one.
    EXPECT_NEAR(findText(page, "Next")->y, kTop + kLine + kAscent, kTol);
  }
  {
    // A page break before the very first block is honoured although nothing stands on the page
    // yet, so page 1 stays empty.
    const PdfPageModel model = layout({para("First", rdMap({{"break-before", rdSym("page")}})), para("Second")});
    ASSERT_EQ(model.pages.size(), 2u);
    EXPECT_TRUE(model.pages[0].items.empty());
    EXPECT_NEAR(findText(model.pages[1], "First")->y, kTop + kAscent, kTol);
  }
  {
    const PdfPageModel model =
        layout({para("One"), para("Two", rdMap({{"break-before", rdSym("page")}})), para("Three")});
    // The break belongs to "Two" alone. "Three" has none and follows on the same page, so there
    // are two pages and not three.
    ASSERT_EQ(model.pages.size(), 2u);
    EXPECT_NE(findText(model.pages[0], "One"), nullptr);
    EXPECT_NEAR(findText(model.pages[1], "Two")->y, kTop + kAscent, kTol);
    EXPECT_NE(findText(model.pages[1], "Three"), nullptr);
  }
}

// Every text of a page lies inside its text area.
void expectInsideTextArea(const PdfPageModel& model, double bottom = 842 - 50) {
  for (const PdfPage& page : model.pages) {
    for (const PdfText& text : itemsOf<PdfText>(page)) {
      // These bounds hold the baselines, not the full height of the letters. Across the page the
      // whole width of the text is checked, with the tolerance for rounding.
      EXPECT_GE(text.y, kTop);
      EXPECT_LE(text.y, bottom);
      EXPECT_GE(text.x, kLeft - kTol);
      EXPECT_LE(text.x + text.width, kLeft + kWidth + kTol);
    }
  }
}

// Joins the texts in drawing order with nothing between them, so a word cut in two by a line or
// page break would still be found whole here. The search for the last word therefore shows that no
// text was dropped at the end, not where lines break.
std::string allText(const PdfPageModel& model) {
  std::string out;
  for (const PdfPage& page : model.pages) {
    for (const PdfText& text : itemsOf<PdfText>(page)) out += text.text;
  }
  return out;
}

// Four things too tall for one page, each split in its own way. Every block checks both that the
// content goes on over several pages and that the pieces stay inside the page.
TEST(PdfLayoutTest, TallPiecesAreSplit) {
  std::string words;
  for (int i = 0; i < 3000; ++i) words += "word" + std::to_string(i) + " ";
  {
    // A paragraph of many pages splits between its lines.
    const PdfPageModel model = layout({para(words)});
    EXPECT_GT(model.pages.size(), 3u);
    expectInsideTextArea(model);
    EXPECT_NE(allText(model).find("word2999"), std::string::npos);
  }
  {
    // A list entry taller than a page splits between the lines of its content.
    const PdfPageModel model = layout({rdList({item({para("short")}), item({para(words)})})});
    EXPECT_GT(model.pages.size(), 3u);
    expectInsideTextArea(model);
    // The first entry still starts the first page.
    EXPECT_NE(findText(model.pages[0], "short"), nullptr);
  }
  {
    // A table splits between rows; each page's part is closed by rules.
    std::vector<ValuePtr> rows;
    for (int i = 0; i < 200; ++i) rows.push_back(rdRow({cell({para("row " + std::to_string(i))}), cell({para("x")})}));
    const PdfPageModel model = layout({rdTable(std::move(rows), {rdRun("T")})});
    ASSERT_GT(model.pages.size(), 2u);
    expectInsideTextArea(model);
    for (const PdfPage& page : model.pages) {
      // Starting values for a running maximum and minimum. y grows downward, so the lowest rule
      // has the largest y. A page with text but no horizontal rule keeps 0 and 1e9, and both
      // checks below fail, as they should.
      double lowest = 0, highest = 1e9, lowestText = 0, highestText = 1e9;
      for (const PdfRule& rule : itemsOf<PdfRule>(page)) {
        // Vertical rules run the whole height of the page's part and would hide a missing closing
        // rule.
        if (rule.y1 != rule.y2) continue;
        lowest = std::max(lowest, rule.y1);
        highest = std::min(highest, rule.y1);
      }
      for (const PdfText& text : itemsOf<PdfText>(page)) {
        lowestText = std::max(lowestText, text.y);
        highestText = std::min(highestText, text.y);
      }
      // One rule above the first baseline and one below the last: the part on each page is closed
      // at both ends.
      EXPECT_LT(highest, highestText);
      EXPECT_GT(lowest, lowestText);
    }
  }
  {
    // A 5,000-character name in a narrow column breaks between characters.
    const std::string name(5000, 'M');
    const PdfPageModel model =
        layout({rdTable({rdRow({cell({para("Name")}), cell({para(name)}), cell({para("x")})})}, {rdRun("T")})});
    EXPECT_GT(model.pages.size(), 1u);
    std::string joined;
    for (const PdfPage& page : model.pages) {
      for (const PdfText& text : itemsOf<PdfText>(page)) {
        // Picks out the pieces of the long name. The other cells hold "Name" and "x", neither of
        // which has a capital M.
        if (text.text.find('M') == std::string::npos) continue;
        joined += text.text;
        EXPECT_LE(text.x + text.width, kLeft + kWidth + kTol);
        EXPECT_GE(text.y, kTop);
        EXPECT_LE(text.y, 842 - 50);
      }
    }
    // The pieces in order must give back the exact name, so a lost or doubled character or an
    // added hyphen at a break shows up.
    EXPECT_EQ(joined, name);
  }
}

// The index of the page that shows a text, or -1.
int pageShowing(const PdfPageModel& model, const std::string& text) {
  for (std::size_t p = 0; p < model.pages.size(); ++p) {
    if (findText(model.pages[p], text)) return static_cast<int>(p);
  }
  // Two texts that are both absent get the same -1, so comparing two results also needs a check
  // that one of them is a real page.
  return -1;
}

// A heading, a caption and a paragraph before a list must move to the next page together with the
// first line they introduce, even when they would still fit alone.
TEST(PdfLayoutTest, AHeadingNeverEndsAPage) {
  struct Case {
    const char* what;
    // A function and not a ready list, because the blocks are moved into the content on each round
    // and have to be built anew for the next.
    std::function<std::vector<ValuePtr>()> blocks;
  };
  const std::vector<Case> cases{
      {"a section's name",
       [] { return std::vector{rdSection({para("Next")}, "s", {rdRun("Heading")})}; }},
      {"a table's caption",
       [] { return std::vector{rdTable({rdCaption({rdRun("Heading")}), rdRow({cell({para("Next")})})}, {rdRun("T")})}; }},
      {"a paragraph introducing a list",
       [] { return std::vector{para("Heading"), rdList({item({para("Next")})})}; }},
  };
  for (const Case& c : cases) {
    // Filler lines push the heading down the first page line by line, past
    // the place where only the heading still fits.
    for (int filler = 58; filler <= 66; ++filler) {
      // The critical case is a page with room for the heading alone. After 63 lines, 742 - 724.5 =
      // 17.5 pt are left: enough for one 11.5 pt caption but not for the row below it. The larger
      // section heading reaches that point earlier, after 61 lines, hence the range on both sides.
      std::vector<ValuePtr> content;
      for (int i = 0; i < filler; ++i) content.push_back(para(std::string("f").append(std::to_string(i))));
      for (ValuePtr& block : c.blocks()) content.push_back(std::move(block));
      const PdfPageModel model = layout(std::move(content));
      const int heading = pageShowing(model, "Heading");
      EXPECT_EQ(heading, pageShowing(model, "Next")) << c.what << " after " << filler << " lines";
      // Without this the comparison above would pass if both texts were missing, since -1 equals
      // -1.
      EXPECT_NE(heading, -1) << c.what;
    }
  }
  // A paragraph followed by another paragraph still ends a page alone.
  std::vector<ValuePtr> content;
  // 64 lines, f0 to f63, fill the first page exactly as far as whole lines go; 6 pt stay free.
  for (int i = 0; i < 64; ++i) content.push_back(para(std::string("f").append(std::to_string(i))));
  content.push_back(para("After"));
  const PdfPageModel model = layout(std::move(content));
  // The rule for headings must not reach plain paragraphs: f63 stays behind while "After" moves
  // on.
  EXPECT_EQ(pageShowing(model, "f63"), 0);
  EXPECT_EQ(pageShowing(model, "After"), 1);
}

TEST(PdfLayoutTest, WhatCannotFitFailsClearly) {
  // Gives back the message of a runtime error, or "no error", which matches none of the expected
  // messages. Other kinds of exception are not caught here and fail the test.
  const auto failure = [](const ValuePtr& body) {
    try {
      PdfReportRenderer().render(reportOf(body));
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  // One line taller than the page.
  EXPECT_NE(failure(bodyWith({para("Huge", rdMap({{"size", rdPt(900)}}))})).find("taller than the text area"),
            std::string::npos);
  // A square first page of 100 mm with the given margins, so the margins can be added up against
  // 100.
  const auto pagesWith = [](ValuePtr margins) {
    return rdMap({{"first", rdMap({{"extent", rdMap({{"width", rdMm(100)}, {"height", rdMm(100)}})},
                                   {"margins", std::move(margins)},
                                   {"applies-to", rdSym("first")}})}});
  };
  // 60 + 40 = 100 mm leaves a width of exactly zero. The limit itself is refused, not only margins
  // that overlap; the next case does the same for the height with 50 + 50.
  EXPECT_EQ(failure(bodyWith({para("x")}, pagesWith(rdMap({{"start", rdMm(60)}, {"end", rdMm(40)}})))),
            "The page margins leave no room for the text of the report.");
  EXPECT_EQ(failure(bodyWith({para("x")}, pagesWith(rdMap({{"before", rdMm(50)}, {"after", rdMm(50)}})))),
            "The page margins leave no room for the text of the report.");
  // A null document is a wrong argument, not a layout that fails, so it has a different exception
  // type that the lambda above would let through.
  EXPECT_THROW(PdfReportRenderer().render(RichReport{"d", "report", "t", nullptr, {}}), std::invalid_argument);
}

TEST(PdfLayoutTest, LibraryFailureReachesTheCaller) {
  // Wider than the largest page a PDF reader accepts.
  const ValuePtr pages = rdMap({{"first", rdMap({{"extent", rdMap({{"width", rdPt(20000)}, {"height", rdPt(800)}})},
                                                 {"applies-to", rdSym("first")}})}});
  // Written out as try and catch because the message is compared too, which EXPECT_THROW cannot
  // do.
  try {
    PdfReportRenderer().render(reportOf(bodyWith({para("x")}, pages)));
    // Without this a render that succeeds would skip the catch and the test would pass.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "The PDF writer failed (a page size outside 3 to 14400 points).");
  }
}

TEST(PdfLayoutTest, SvgFontAndColourTables) {
  // Family, style, weight and the expected face. A family list matches by its names in any case of
  // letters, as "MONO" shows; "oblique" there stays upright and the unreadable weight "x" counts
  // as regular. No value means that no built-in face fits the family.
  const std::vector<std::tuple<std::string, std::string, std::string, std::optional<PdfFont>>> fonts{
      {"sans-serif", "", "", PdfFont::helvetica},
      {"system-ui, sans-serif", "italic", "700", PdfFont::helveticaBoldOblique},
      {"'Times New Roman', 'Times', Georgia, 'Times New Roman', serif", "italic", "bold", PdfFont::timesBoldItalic},
      {"Times New Roman", "", "599", PdfFont::timesRoman},
      {"ui-monospace, monospace", "", "600", PdfFont::courierBold},
      {"MONO", "oblique", "x", PdfFont::courier},
      {"Menlo", "", "", std::nullopt},
  };
  for (const auto& [family, style, weight, expected] : fonts) {
    EXPECT_EQ(detail::svgFont(family, style, weight), expected) << family << " " << style << " " << weight;
  }
  // The fallback is a grey that none of the readable colours below gives, so a result of grey
  // shows that the text was refused.
  const PdfColour grey{0.5, 0.5, 0.5};
  // The digits are read as one hexadecimal number and its lowest 24 bits are used. "#12" is
  // 0x000012, so blue is 18; "#ff00001" has seven digits, the top one falls away and red becomes
  // 0xf0. A sign or no digits at all gives the fallback.
  const std::vector<std::pair<std::optional<std::string>, PdfColour>> colours{
      {std::nullopt, grey},
      {"#ff8000", {1, 128.0 / 255, 0}},
      {"#zzzzzz", grey},
      {"tint", grey},
      {"#", grey},
      {"#12", {0, 0, 18.0 / 255}},
      {"#ff00001", {0xf0 / 255.0, 0, 1.0 / 255}},
      {"#-12", grey},
  };
  for (const auto& [text, expected] : colours) EXPECT_EQ(detail::colour(text, grey), expected) << text.value_or("-");
}

}  // namespace

namespace {

// A family with forty children of long names and places: the children's
// table is too wide at its natural widths and runs over three pages.
GedcomDocument largeFamily() {
  TreeBuilder builder;
  builder.person("@H@", "Karl Anton Joseph Meinrad", "Hohenzollern-Sigmaringen", "M", event("7 SEP 1811"));
  builder.person("@W@", "Josephine Friederike Luise", "Baden", "F", event("21 OCT 1813"));
  std::vector<std::string> children;
  // Even numbers give sons and odd ones daughters, so the column of names holds two different long
  // texts.
  for (int i = 0; i < 40; ++i) {
    const std::string id = "@C" + std::to_string(i) + "@";
    builder.person(id, i % 2 ? "Maximiliane Friederike Wilhelmine" : "Leopold Stephan Karl Anton",
                   "Hohenzollern-Sigmaringen", i % 2 ? "F" : "M",
                   event("21 NOV 1840", "Sigmaringen, Hohenzollern, Prussia, England"),
                   event("8 JUN 1905", "Berchtesgaden, Upper Bavaria, Kingdom of Bavaria"));
    children.push_back(id);
  }
  builder.family("@F@", "@H@", "@W@", children, event("21 OCT 1834", "Karlsruhe"));
  return builder.build();
}

// Splits at spaces and drops empty pieces, so "a  b" with two spaces gives "a" and "b".
std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // After the last space find returns npos; the minimum turns that into the end of the text, so
    // the last word is kept and the loop ends.
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    if (end > pos) words.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return words;
}

}  // namespace

// Every line of the family sheet breaks between words (or after a hyphen or
// comma where the line rules allow it), never inside one; each page the
// children's table continues on begins with its header row.
TEST(PdfLayoutTest, FamilySheetsBreakBetweenWordsAndRepeatTheHeader) {
  const GedcomDocument tree = largeFamily();
  const ReportOptions options = ReportOptions{}.copyWith({.living = LivingPolicy::include});
  const PdfPageModel model = layoutReport(FamilyGroupReportBuilder::build(tree, "@F@", options, kToday));
  ASSERT_GE(model.pages.size(), 3u);
  // Every word the sheet may print, and the pieces a line may end with.
  std::set<std::string> allowed;
  // The surname is listed whole and also as "Hohenzollern-" and "Sigmaringen", because a line may
  // end after its hyphen. Words with a comma are listed with it, since the split is at spaces
  // only.
  const std::vector<std::string> texts{"Karl Anton Joseph Meinrad Hohenzollern- Sigmaringen Hohenzollern-Sigmaringen",
                                       "Josephine Friederike Luise Baden Maximiliane Friederike Wilhelmine",
                                       "Leopold Stephan Karl Anton Female Male 21 NOV 1840 8 JUN 1905 7 SEP 1811 21 OCT "
                                       "1813 1834 Sigmaringen, Hohenzollern, Prussia, England Berchtesgaden, Upper "
                                       "Bavaria, Kingdom of Bavaria Karlsruhe"};
  for (const std::string& text : texts) {
    for (const std::string& word : wordsOf(text)) allowed.insert(word);
  }
  std::size_t checked = 0;
  for (std::size_t p = 0; p < model.pages.size(); ++p) {
    for (const PdfText& text : itemsOf<PdfText>(model.pages[p])) {
      for (const std::string& word : wordsOf(text.text)) {
        // A piece of a broken word is the start of a whole one: every word
        // that begins one of the sheet's words must be whole.
        const bool piece = std::any_of(allowed.begin(), allowed.end(), [&](const std::string& whole) {
          return whole.starts_with(word) || word.starts_with(whole);
        });
        // Row numbers have to be left out: child 18 would look like the broken start of "1811".
        const bool number = std::all_of(word.begin(), word.end(), [](char c) { return std::isdigit(c); });
        if (!piece || number) continue;
        ++checked;
        EXPECT_TRUE(allowed.contains(word)) << "page " << p + 1 << ": \"" << word << "\" in \"" << text.text << "\"";
      }
    }
  }
  // Guards against a loop that passes because it skipped nearly everything.
  EXPECT_GT(checked, 400u);
  // The children's header row: its texts stand at the top of every later
  // page, above the rows it continues.
  const std::vector<std::string> header{"#", "Name", "Sex", "Born", "Birth place", "Died", "Spouses"};
  // Starts at the second page: on the first the table begins below the parents, not at the top.
  for (std::size_t p = 1; p < model.pages.size(); ++p) {
    // A copy, so erasing from it leaves the model as it is.
    std::vector<PdfText> page = itemsOf<PdfText>(model.pages[p]);
    // The running lines of the page are not part of the table and would otherwise be taken for its
    // first line.
    std::erase_if(page, [](const PdfText& t) { return t.text.starts_with("Page ") || t.text.starts_with("Family"); });
    ASSERT_FALSE(page.empty());
    // The smallest y is the topmost baseline. The check for an empty page above must come first,
    // as the result is dereferenced.
    const double firstLine = std::min_element(page.begin(), page.end(), [](const PdfText& a, const PdfText& b) {
                               return a.y < b.y;
                             })->y;
    std::vector<std::string> top;
    for (const PdfText& text : page) {
      // Cells of one row share a baseline, so the texts level with the topmost one make up the
      // first row.
      if (std::abs(text.y - firstLine) < 0.01) top.push_back(text.text);
    }
    for (const std::string& title : header) {
      EXPECT_NE(std::find(top.begin(), top.end(), title), top.end()) << "page " << p + 1 << ": " << title;
    }
  }
}
