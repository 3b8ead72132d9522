// Names in every script through every PDF output: what the text layer reads
// back, the fonts embedded, and pages that never end with a heading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

#include "base/utf8.h"
#include "gedcom/gedcom_service.h"
#include "pdf_test_support.h"
#include "report_test_folders.h"
#include "reports/pdf_page_model.h"
#include "reports/pdf_renderer.h"
#include "reports/pdf_text.h"
#include "reports/report_builders.h"
#include "reports/report_renderers.h"
#include "reports/wall_chart.h"
#include "scripts_tree.h"
#include "support/test_support.h"
#include "tree_fixtures.h"

namespace {

using namespace reports_test;
using namespace report_renderers;

std::string fullName(const Named& named) { return std::string(named.given) + " " + named.surname; }

std::string withoutBlanks(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f' || c == '\t' || c == '\r'; });
  return text;
}

struct Written {
  std::string text;
  std::vector<std::string> fonts;
};

// The text layer and the font lines `pdffonts` lists of a PDF.
Written readBack(const std::string& pdf, const ScratchDir& dir) {
  const std::string path = dir.file("out.pdf", pdf).string();
  Written out;
  out.text = commandOutput("pdftotext -enc UTF-8 " + path + " -");
  std::istringstream lines(commandOutput("pdffonts " + path));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("name") && !line.starts_with("----") && !line.empty()) out.fonts.push_back(line);
  }
  return out;
}

bool havePoppler() { return haveTool("pdftotext") && haveTool("pdffonts") && haveTool("pdftoppm"); }

TEST(PdfScriptsTest, EveryNamePrintsAsWrittenWithEmbeddedFonts) {
  if (!havePoppler()) GTEST_SKIP() << "poppler-utils are not installed";
  const GedcomDocument tree = scriptsTree();
  const ReportOptions text = ReportOptions{}.copyWith({.generations = 4, .living = LivingPolicy::include});
  ReportOptions chart = text;
  chart.type = ReportType::wallChart;
  chart.generations = 3;
  chart.paperId = "a2";
  struct Output {
    const char* what;
    RichReport report;
    // The people whose names the output prints.
    std::vector<std::size_t> people;
  };
  const std::vector<Output> outputs{
      {"descendants", DescendantReportBuilder::build(tree, "@I1@", text, kToday),
       {0, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      {"ancestors", AncestorReportBuilder::build(tree, "@I1@", text, kToday), {0, 1, 2, 3, 4, 5, 6}},
      {"family group", FamilyGroupReportBuilder::build(tree, "@I10@", text, kToday), {10, 9, 11, 12, 13}},
      {"wall chart", WallChartBuilder::build(tree, "@I1@", chart, std::nullopt, std::nullopt, {}, kToday),
       {0}},
  };
  const ScratchDir dir("veldra-scripts");
  for (const Output& output : outputs) {
    const Written written = readBack(PdfReportRenderer().render(output.report), dir);
    const std::string flat = withoutBlanks(written.text);
    for (std::size_t person : output.people) {
      EXPECT_NE(flat.find(withoutBlanks(fullName(kNames[person]))), std::string::npos)
          << output.what << ": " << kNames[person].script << "\n"
          << written.text;
    }
    EXPECT_EQ(written.text.find('?'), std::string::npos) << output.what;
    ASSERT_FALSE(written.fonts.empty()) << output.what;
    for (const std::string& font : written.fonts) {
      // Embedded, as a subset, with a map back to the characters.
      EXPECT_NE(font.find(" yes yes yes "), std::string::npos) << output.what << ": " << font;
      EXPECT_EQ(font.find('+'), 6u) << output.what << ": " << font;
    }
  }
  // The wall chart's title is the subject's 70-character title; its ancestors'
  // names are fitted into their shields, so their surnames are checked.
  const Written chartText = readBack(PdfReportRenderer().render(outputs.back().report), dir);
  const std::string title = "The Family of " + fullName(kNames[0]);
  ASSERT_EQ(base::utf16Length(title), 70u);
  EXPECT_NE(withoutBlanks(chartText.text).find(withoutBlanks(title)), std::string::npos) << chartText.text;
  for (std::size_t person : {1, 2, 3, 5, 6}) {
    EXPECT_NE(withoutBlanks(chartText.text).find(withoutBlanks(kNames[person].surname)), std::string::npos)
        << kNames[person].script << "\n"
        << chartText.text;
  }
}

// The fixture's descendant report and its A2 wall chart (the 70-character
// title) as PDF and as PNG pages, left in the build folder to look at.
TEST(PdfScriptsTest, WritesPicturesToLookAt) {
  if (!havePoppler()) GTEST_SKIP() << "poppler-utils are not installed";
  const std::filesystem::path dir = report_test_folders::picturesDir();
  std::filesystem::create_directories(dir);
  const GedcomDocument tree = scriptsTree();
  ReportOptions chart = ReportOptions{}.copyWith({.generations = 3, .living = LivingPolicy::include});
  const RichReport descendants = DescendantReportBuilder::build(tree, "@I1@", chart, kToday);
  chart.type = ReportType::wallChart;
  chart.paperId = "a2";
  const RichReport wall = WallChartBuilder::build(tree, "@I1@", chart, std::nullopt, std::nullopt, {}, kToday);
  for (const auto& [name, report, dpi] : {std::tuple{"scripts-descendants", &descendants, 110},
                                          std::tuple{"scripts-wall-chart-a2", &wall, 40}}) {
    const std::filesystem::path pdf = dir / (std::string(name) + ".pdf");
    std::ofstream(pdf, std::ios::binary) << PdfReportRenderer().render(*report);
    const std::string command = "pdftoppm -png -singlefile -r " + std::to_string(dpi) + " " + pdf.string() + " " +
                                (dir / name).string();
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
  }
}

// Every name of the fixture in the serif, sans-serif and bold faces: each
// character has a glyph of an installed face (fontconfig finds the face by
// what it covers), none is the replacement glyph.
TEST(PdfScriptsTest, EveryScriptIsCoveredByAnInstalledFace) {
  for (const Named& named : kNames) {
    for (PdfFont font : {PdfFont::timesRoman, PdfFont::timesBold, PdfFont::helvetica, PdfFont::helveticaBold}) {
      const pdf_text::ShapedText shaped = pdf_text::shape(font, 12, fullName(named));
      EXPECT_EQ(shaped.missing, 0) << named.script << " in face " << static_cast<int>(font);
      std::size_t bytes = 0;
      for (const auto& run : shaped.runs) {
        bytes += run.text.size();
        EXPECT_NE(fullName(named).find(run.text), std::string::npos) << named.script;
        for (const auto& glyph : run.glyphs) EXPECT_NE(glyph.id, 0u) << named.script;
      }
      EXPECT_EQ(bytes, fullName(named).size()) << named.script;
    }
  }
  // A character no installed face has is one replacement glyph.
  EXPECT_EQ(pdf_text::shape(PdfFont::timesRoman, 12, "A\U000F0000B").missing, 1);
}

// Where the glyphs of `part` stand in a shaped text: the leftmost and
// rightmost glyph origin of the runs whose text holds it.
std::pair<double, double> placeOf(const pdf_text::ShapedText& shaped, std::string_view part) {
  double left = 1e9;
  double right = -1e9;
  for (const auto& run : shaped.runs) {
    if (run.text.find(part) == std::string::npos) continue;
    for (const auto& glyph : run.glyphs) {
      left = std::min(left, glyph.x);
      right = std::max(right, glyph.x);
    }
  }
  return {left, right};
}

// The right-to-left glyphs of a shaped text: leftmost and rightmost origin.
std::pair<double, double> rightToLeftPlace(const pdf_text::ShapedText& shaped) {
  double left = 1e9;
  double right = -1e9;
  for (const auto& run : shaped.runs) {
    if (!run.backward) continue;
    for (const auto& glyph : run.glyphs) {
      left = std::min(left, glyph.x);
      right = std::max(right, glyph.x);
    }
  }
  return {left, right};
}

// A right-to-left name is an isolate in the left-to-right sentence: what
// follows it (a life span, an ancestor's number) stays to its right, what
// precedes it to its left, and both keep their own order.
TEST(PdfScriptsTest, RightToLeftNamesKeepTheSentencesOrder) {
  struct Case {
    const char* text;
    const char* after;
    const char* before;
  };
  const Case cases[] = {
      {"He married \u05e9\u05e8\u05d4 \u05db\u05d4\u05df (1879 \u2013 1948).", "1879", "married"},
      {"She was the child of \u05d3\u05d5\u05d3 \u05db\u05d4\u05df (8) and Ann (9).", "(8)", "child"},
      {"8. \u0645\u062d\u0645\u062f \u0627\u0644\u0639\u0631\u0628\u064a (1901 \u2013 1960)", "1901", "8."},
      {"Children of \u0645\u062d\u0645\u062f 2 \u0627\u0644\u0639\u0631\u0628\u064a:", ":", "Children"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const pdf_text::ShapedText shaped = pdf_text::shape(PdfFont::timesRoman, 10, c.text);
    const auto [rtlLeft, rtlRight] = rightToLeftPlace(shaped);
    ASSERT_LT(rtlLeft, rtlRight);
    EXPECT_GT(placeOf(shaped, c.after).first, rtlRight);
    EXPECT_LT(placeOf(shaped, c.before).second, rtlLeft);
  }
  // The life span reads forward: its first year left of its second.
  const pdf_text::ShapedText span =
      pdf_text::shape(PdfFont::timesRoman, 10, "\u05e9\u05e8\u05d4 (1879 \u2013 1948)");
  ASSERT_EQ(span.runs.size(), 2u);
  EXPECT_TRUE(span.runs[0].backward);
  EXPECT_FALSE(span.runs[1].backward);
  EXPECT_EQ(span.runs[1].text, " (1879 \u2013 1948)");
}

// A partner and parents with right-to-left names in a report: the life
// span after each name reads in order, in the PDF's text and in HTML, where
// each name is a bdi element.
TEST(PdfScriptsTest, LifeSpansAfterRightToLeftNamesReadInOrder) {
  if (!havePoppler()) GTEST_SKIP() << "poppler-utils are not installed";
  const std::string sarah = "\u05e9\u05e8\u05d4 \u05db\u05d4\u05df";
  const std::string muhammad = "\u0645\u062d\u0645\u062f \u0627\u0644\u0639\u0631\u0628\u064a";
  const GedcomDocument tree = TreeBuilder()
                                  .person("@I1@", "Abel", "Hall", "M", event("1875"), event("1940"))
                                  .person("@I2@", "\u05e9\u05e8\u05d4", "\u05db\u05d4\u05df", "F", event("1879"),
                                          event("1948"))
                                  .person("@I3@", "\u0645\u062d\u0645\u062f", "\u0627\u0644\u0639\u0631\u0628\u064a",
                                          "M", event("1901"), event("1960"))
                                  .family("@F1@", "@I1@", "@I2@", {"@I3@"}, event("1899"))
                                  .build();
  const ReportOptions options = ReportOptions{}.copyWith({.living = LivingPolicy::include});
  const RichReport report = DescendantReportBuilder::build(tree, "@I1@", options, kToday);
  const ScratchDir dir("veldra-bidi");
  const std::string path = dir.file("bidi.pdf", PdfReportRenderer().render(report)).string();
  // The words of the text layer with their boxes: on each line holding a
  // name and a life span, the first year stands right of the name's words
  // and left of the second year.
  struct Word {
    double left, right, top;
    std::string text;
  };
  std::vector<Word> words;
  std::istringstream lines(commandOutput("pdftotext -bbox " + path + " -"));
  for (std::string line; std::getline(lines, line);) {
    const auto number = [&](const char* key) {
      const std::size_t at = line.find(key);
      return at == std::string::npos ? 0.0 : std::stod(line.substr(at + std::strlen(key) + 2));
    };
    const std::size_t open = line.find("<word ");
    if (open == std::string::npos) continue;
    const std::size_t from = line.find('>', open) + 1;
    words.push_back({number("xMin"), number("xMax"), number("yMin"), line.substr(from, line.find("</word>") - from)});
  }
  const auto checkSpan = [&](const std::string& name, const std::string& born, const std::string& died) {
    std::size_t checked = 0;
    for (const Word& year : words) {
      if (year.text.find(born) == std::string::npos) continue;
      bool hasName = false;
      for (const Word& other : words) {
        if (std::abs(other.top - year.top) > 1) continue;
        // The reader lists right-to-left letters one word each.
        if (!other.text.empty() && static_cast<unsigned char>(other.text[0]) >= 0x80 &&
            name.find(other.text) != std::string::npos) {
          hasName = true;
          EXPECT_LT(other.right, year.left) << name << " on the line of " << born;
        }
        if (other.text.find(died) != std::string::npos) EXPECT_GT(other.left, year.right) << born << " " << died;
      }
      checked += hasName ? 1 : 0;
    }
    EXPECT_GT(checked, 0u) << name;
  };
  checkSpan(sarah, "1879", "1948");
  checkSpan(muhammad, "1901", "1960");
  const std::string html = renderReportHtml(report);
  EXPECT_NE(html.find("<bdi>" + sarah + "</bdi> (1879 \u2013 1948)"), std::string::npos) << html;
  EXPECT_NE(html.find("<bdi>" + muhammad + "</bdi>"), std::string::npos) << html;
}

// Each template's PDF is set in its family: "Plain" in the sans-serif faces,
// the others in the serif faces, as their HTML is.
TEST(PdfScriptsTest, TemplatesPrintInTheirFamily) {
  if (!havePoppler()) GTEST_SKIP() << "poppler-utils are not installed";
  const GedcomDocument tree = TreeBuilder().person("@I1@", "Abel", "Hall", "M", event("1875")).build();
  const ScratchDir dir("veldra-template-fonts");
  for (const auto& [id, wanted, unwanted] : {std::tuple{"plain", "LiberationSans", "LiberationSerif"},
                                            std::tuple{"classic", "LiberationSerif", "LiberationSans"},
                                            std::tuple{"heirloom", "LiberationSerif", "LiberationSans"}}) {
    const ReportOptions options = ReportOptions{}.copyWith({.templateId = id});
    const Written written = readBack(PdfReportRenderer().render(DescendantReportBuilder::build(tree, "@I1@", options, kToday)), dir);
    std::string fonts;
    for (const std::string& font : written.fonts) fonts += font + "\n";
    EXPECT_NE(fonts.find(wanted), std::string::npos) << id << "\n" << fonts;
    EXPECT_EQ(fonts.find(unwanted), std::string::npos) << id << "\n" << fonts;
  }
}

// Digits and brackets after a name in another script stay in the line's
// face; the name's own letters take the face that covers them.
TEST(PdfScriptsTest, DigitsAndPunctuationKeepTheLinesFace) {
  for (const Named& named : kNames) {
    const pdf_text::ShapedText shaped = pdf_text::shape(PdfFont::timesRoman, 10, fullName(named) + " (1879)");
    ASSERT_FALSE(shaped.runs.empty());
    for (const auto& run : shaped.runs) {
      if (run.text.find("1879") != std::string::npos) {
        EXPECT_EQ(run.face, pdf_text::shape(PdfFont::timesRoman, 10, "(1879)").runs.at(0).face) << named.script;
      }
    }
  }
}

TEST(PdfScriptsTest, ShapingJoinsAndOrdersWhatItShows) {
  const auto glyphs = [](const pdf_text::ShapedText& shaped) {
    std::size_t count = 0;
    for (const auto& run : shaped.runs) count += run.glyphs.size();
    return count;
  };
  // Latin keeps the Times advances (1.944 em for "Abel"), to the face's
  // units of 1/2048 em.
  EXPECT_NEAR(pdf_text::advance(PdfFont::timesRoman, 10, "Abel"), 19.44, 0.01);
  EXPECT_EQ(pdf_text::shape(PdfFont::timesRoman, 10, "Abel").width, pdf_text::advance(PdfFont::timesRoman, 10, "Abel"));
  // Arabic is one right-to-left run whose letters join: the joined forms
  // are other glyphs than the letters alone.
  const std::string arabic = "\u0645\u062d\u0645\u062f";
  const pdf_text::ShapedText joined = pdf_text::shape(PdfFont::timesRoman, 10, arabic);
  ASSERT_EQ(joined.runs.size(), 1u);
  EXPECT_TRUE(joined.runs[0].backward);
  EXPECT_EQ(joined.runs[0].text, arabic);
  std::vector<std::uint32_t> alone;
  for (const char* letter : {"\u0645", "\u062d", "\u0645", "\u062f"}) {
    alone.push_back(pdf_text::shape(PdfFont::timesRoman, 10, letter).runs.at(0).glyphs.at(0).id);
  }
  std::reverse(alone.begin(), alone.end());
  std::vector<std::uint32_t> ids;
  for (const auto& glyph : joined.runs[0].glyphs) ids.push_back(glyph.id);
  EXPECT_NE(ids, alone);
  // A Latin name around a Hebrew one: three runs, left to right, the Hebrew
  // one backward.
  const pdf_text::ShapedText mixed =
      pdf_text::shape(PdfFont::timesRoman, 10, "Abel \u05d0\u05d1\u05e8\u05d4\u05dd Hall");
  ASSERT_EQ(mixed.runs.size(), 3u);
  EXPECT_FALSE(mixed.runs[0].backward);
  EXPECT_TRUE(mixed.runs[1].backward);
  EXPECT_EQ(mixed.runs[2].text, " Hall");
  // A character no bundled face has is one visible glyph, the rest unharmed;
  // the text still says what it stands for.
  const pdf_text::ShapedText missing = pdf_text::shape(PdfFont::timesRoman, 10, "A\U0001F600B");
  EXPECT_EQ(glyphs(missing), 3u);
  EXPECT_GT(missing.width, pdf_text::advance(PdfFont::timesRoman, 10, "AB"));
  std::string text;
  for (const auto& run : missing.runs) {
    text += run.text;
    for (const auto& glyph : run.glyphs) EXPECT_NE(glyph.id, 0u);
  }
  EXPECT_EQ(text, "A\U0001F600B");
  // Decomposed text is set composed.
  EXPECT_EQ(pdf_text::shape(PdfFont::timesRoman, 10, "Jose\u0301").runs.at(0).text, "Jos\u00e9");
}

TEST(PdfScriptsTest, HostileNamesStillGiveReadablePages) {
  if (!havePoppler()) GTEST_SKIP() << "poppler-utils are not installed";
  std::string long_;
  while (long_.size() < 10000) long_ += "Wa\u0142\u0119sa\u05d0\u0645";
  const std::vector<std::string> hostile{
      long_,
      "Un\xed\xa0\x80paired \xed\xbf\xbf",             // surrogates written as UTF-8
      "\u0301\u0308\u0327 marks first",               // combining marks without a base
      "\u202e\u05d0bc\u202c \u2067x\u2069 \u200f\u061c",  // bidi controls
      "\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F333\uFE0F",  // emoji
      std::string("nul\0inside", 10),
  };
  TreeBuilder builder;
  builder.person("@I1@", "Root", "Hall", "M");
  std::vector<std::string> children;
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    builder.person("@I" + std::to_string(i + 2) + "@", hostile[i], hostile[(i + 1) % hostile.size()], "F");
    children.push_back("@I" + std::to_string(i + 2) + "@");
  }
  builder.family("@F1@", "@I1@", std::nullopt, children);
  const GedcomDocument tree = builder.build();
  ReportOptions chart;
  chart.type = ReportType::wallChart;
  chart.generations = 2;
  const std::vector<RichReport> reports{
      DescendantReportBuilder::build(tree, "@I1@", ReportOptions{}, kToday),
      FamilyGroupReportBuilder::build(tree, "@I1@", ReportOptions{}, kToday),
      WallChartBuilder::build(tree, "@I2@", chart, std::nullopt, std::nullopt, {}, kToday),
  };
  const ScratchDir dir("veldra-hostile");
  for (const RichReport& report : reports) {
    const std::string path = dir.file("hostile.pdf", PdfReportRenderer().render(report)).string();
    EXPECT_EQ(std::system(("pdftotext " + path + " /dev/null 2>/dev/null").c_str()), 0);
    // Every page renders, with no error from the reader.
    EXPECT_EQ(commandOutput("pdftoppm -r 10 " + path + " " + (dir.path() / "page").string() + " 2>&1"), "");
  }
}

// The baselines of a page's texts, lowest last, with the texts on each.
std::vector<std::pair<double, std::string>> linesOf(const PdfPage& page) {
  std::vector<std::pair<double, std::string>> lines;
  for (const PdfText& text : itemsOf<PdfText>(page)) {
    auto found = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return std::abs(l.first - text.y) < 0.01; });
    if (found == lines.end()) {
      lines.emplace_back(text.y, text.text);
    } else {
      found->second += text.text;
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A heading line: a generation's, a family sheet's caption, or the last line
// of a "Children of …:" introduction.
bool isHeading(const std::string& line) {
  return line.starts_with("Generation ") || line.ends_with(":") || line == "Husband" || line == "Wife" ||
         line == "Marriage" || line == "Children";
}

// Each page's last body line (the line above the footer) is no heading.
void expectNoPageEndsWithAHeading(const RichReport& report) {
  SCOPED_TRACE(report.title);
  const PdfPageModel model = layoutReport(report);
  for (std::size_t p = 0; p + 1 < model.pages.size(); ++p) {
    const auto lines = linesOf(model.pages[p]);
    ASSERT_GE(lines.size(), 2u);
    ASSERT_TRUE(lines.back().second.starts_with("Page ")) << lines.back().second;
    EXPECT_FALSE(isHeading(lines[lines.size() - 2].second)) << "page " << p + 1 << ": " << lines[lines.size() - 2].second;
  }
}

// A tree of 3,000 people: a couple, and each child a partner and one to
// four children of their own, breadth first.
GedcomDocument generatedTree() {
  TreeBuilder builder;
  const char* given[] = {"Henry", "Mary Louise", "Edward", "Victoria Adelaide", "George", "Charlotte", "William"};
  int people = 0;
  int families = 0;
  const auto add = [&](const std::string& name, const char* sex, int year) {
    const std::string id = "@I" + std::to_string(++people) + "@";
    builder.person(id, name, "Windsor", sex, event(std::to_string(year), "London, England"), event(std::to_string(year + 70)));
    return id;
  };
  std::vector<std::pair<std::string, int>> queue{{add("Albert", "M", 1700), 1700}};
  for (std::size_t at = 0; at < queue.size() && people < 3000; ++at) {
    const auto [parent, year] = queue[at];
    const std::string partner = add(given[people % 7], "F", year + 2);
    std::vector<std::string> kids;
    for (int k = 0; k < 1 + (people % 4) && people < 3000; ++k) {
      kids.push_back(add(given[(people + k) % 7], k % 2 ? "F" : "M", year + 25));
      queue.emplace_back(kids.back(), year + 25);
    }
    builder.family("@F" + std::to_string(++families) + "@", parent, partner, kids, event(std::to_string(year + 20)));
  }
  return builder.build();
}

TEST(PdfScriptsTest, NoPageEndsWithAHeading) {
  const ReportOptions options = ReportOptions{}.copyWith({.generations = 99, .living = LivingPolicy::include});
  const GedcomDocument tree = generatedTree();
  const RichReport descendants = DescendantReportBuilder::build(tree, "@I1@", options, kToday);
  EXPECT_GT(layoutReport(descendants).pages.size(), 100u);
  expectNoPageEndsWithAHeading(descendants);
  expectNoPageEndsWithAHeading(AncestorReportBuilder::build(tree, "@I2999@", options, kToday));
}

TEST(PdfScriptsTest, NoPageOfTheRoyalTreeEndsWithAHeading) {
  VELDRA_REQUIRE_TESTDATA(dir);
  const std::filesystem::path file = dir / "real" / "royal92.ged";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no royal tree at " << file;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const GedcomDocument tree = GedcomService::parse(bytes, file.filename().string());
  const std::string root = tree.individuals().begin()->first;
  const ReportOptions options = ReportOptions{}.copyWith({.generations = 99, .living = LivingPolicy::include});
  expectNoPageEndsWithAHeading(DescendantReportBuilder::build(tree, root, options, kToday));
}

}  // namespace
