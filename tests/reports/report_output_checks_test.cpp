// Every text report of hostile trees ends, its HTML page passes xmllint, and
// its CSV file reads back to the same rows and columns.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "reports/report_builders.h"
#include "reports/report_renderers.h"
#include "tree_fixtures.h"

namespace {

using namespace reports_test;

// Runs a command and returns what it wrote to its standard output.
std::string run(const std::string& command) {
  // Failing to start the command comes back as text too, so callers get a string either way. The
  // command goes through the shell, which is why redirections such as 2>&1 work in it.
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run " + command;
  char buffer[4096];
  while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
  pclose(pipe);
  return output;
}

// The status is 0 when the shell finds xmllint and it exits normally; a missing program gives
// another status, and the test then goes on without the page check.
bool haveXmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

// xmllint's complaints about an HTML page, without those about the HTML5
// elements its HTML 4 parser does not know.
std::vector<std::string> htmlComplaints(const std::string& page) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // page. Within one process the name is reused, which works because each call removes its file
  // before returning.
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("veldra-report-" + std::to_string(::getpid()) + ".html");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it.
  std::ofstream(path, std::ios::binary) << page;
  // xmllint writes its messages to standard error, while run reads standard output, so the two are
  // joined here.
  const std::string output = run("xmllint --html --noout '" + path.string() + "' 2>&1");
  std::filesystem::remove(path);
  std::vector<std::string> complaints;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    // A last line without a line break still counts; start then passes the end of the output and
    // the loop stops.
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    // Other output lines, such as the quoted source and the caret under it, would otherwise count
    // as complaints of their own.
    if (line.find("error") == std::string::npos && line.find("warning") == std::string::npos) continue;
    bool html5 = false;
    for (const char* tag : {"Tag main invalid", "Tag section invalid", "Tag footer invalid"}) {
      html5 = html5 || line.find(tag) != std::string::npos;
    }
    if (!html5) complaints.push_back(line);
  }
  return complaints;
}

// RFC 4180 reading of the CSV text after its byte-order mark.
std::vector<std::vector<std::string>> readCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  // Text without the mark gives no rows. The expected side has at least the header row, so a
  // missing mark fails the comparison.
  if (text.rfind("\xEF\xBB\xBF", 0) != 0) return rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 3; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote is one literal quote and a single one closes the section:
      // "a""b" reads as a"b. This test must come before the closing one, or the first quote of the
      // pair would end the section.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      // From here commas and line breaks belong to the cell until the closing quote.
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(cell));
      // A moved-from string has an unspecified value, so it is cleared before the next cell is
      // collected.
      cell.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // CR LF alone ends a row; a lone CR or LF outside quotes stays in the cell. Output without
      // its final CR LF therefore reads back one row short and fails the comparison.
      row.push_back(std::move(cell));
      cell.clear();
      rows.push_back(std::move(row));
      row.clear();
      ++i;
    } else {
      cell += c;
    }
  }
  return rows;
}

// Builds the rows the CSV should read back to: the header first, then the table's rows, with an
// apostrophe before cells that a spreadsheet could take for a formula. "+5" becomes "'+5", while a
// leading minus is left as it is.
std::vector<std::vector<std::string>> guarded(const ReportTable& table) {
  std::vector<std::vector<std::string>> rows{table.header};
  for (const auto& row : table.rows) rows.push_back(row);
  for (auto& row : rows) {
    for (auto& cell : row) {
      if (!cell.empty() && std::string_view("=+@\t\r").find(cell[0]) != std::string_view::npos) cell = "'" + cell;
    }
  }
  return rows;
}

// A tree with cycles both ways, a child listed twice, ids naming nothing, one
// person as both partners, and names full of markup and CSV characters.
GedcomDocument hostile() {
  // @B1@ and @B2@ are each other's parent and child through @BF1@ and @BF2@, and @B1@ is also
  // listed as a child of her own marriage. @B3@ is both partners of @BF4@ and one of its children.
  TreeBuilder tree;
  tree.person("@B1@", "Ann <b>&amp;", "Hall, \"Jr\"\nSecond line", "F", event("1900 </p>", "York & <Leeds>"))
      .person("@B2@", "=HYPERLINK(\"x\")", "@Lee", "M", event("BET 1 AND 2"), event(""))
      .person("@B3@", "'Both'", "+Sides", std::nullopt, std::nullopt, event("1950"))
      .person("@B4@", "\tTab", "-Minus", "M", event("1920"), event("\r1990"))
      .person("@B5@", "Kid/Slash", "Q?", "F", event("1940"), event("2000"))
      .family("@BF1@", "@B2@", "@B1@", {"@B1@", "@B4@", "@B4@", "@NOPE@"}, event("1 JAN 1920", "a/b"))
      .family("@BF2@", "@B1@", "@B3@", {"@B2@"})
      .family("@BF4@", "@B3@", "@B3@", {"@B5@", "@B3@"})
      .family("@BF5@", "@B4@", "@GONE@", {"@B1@"});
  // Neither family is in the tree, so following these links must cope with finding nothing.
  tree.fields("@B1@").spouseFamilyIds.push_back("@NOFAM@");
  tree.fields("@B1@").childFamilyIds.push_back("@NOFAM2@");
  // The test turns notes on and requires that this tag does not reach the page unescaped.
  tree.fields("@B1@").notes = "<script>alert('x')</script>";
  return tree.build();
}

// An ordinary couple with one child, put through the same checks as the hostile tree.
GedcomDocument fixtures() {
  return TreeBuilder()
      .person("@I1@", "John", "Hall", "M", event("1 JAN 1850", "Leeds"), event("1920"))
      .person("@I2@", "Mary", "Cole", "F", event("1855"), event("1930"))
      .person("@I3@", "Ann", "Hall", "F", event("2 MAY 1980"))
      .family("@F1@", "@I1@", "@I2@", {"@I3@"}, event("1875"))
      .build();
}

using Builder = std::function<RichReport(const GedcomDocument&, const std::string&, const ReportOptions&,
                                         const CalendarDate&)>;

// Nothing asserts that a report ends: a builder that follows a cycle for ever shows up as a test
// that hangs.
TEST(ReportOutputTest, HostileTreesEndAndRenderCleanly) {
  const bool xmllint = haveXmllint();
  if (!xmllint) std::fprintf(stderr, "xmllint not found: the HTML pages are not checked\n");
  const std::vector<std::pair<const char*, Builder>> builders{{"descendant", DescendantReportBuilder::build},
                                                             {"ancestor", AncestorReportBuilder::build},
                                                             {"familyGroup", FamilyGroupReportBuilder::build}};
  // Both documents live in the braced list until the loop is over, so the references into them
  // stay valid.
  for (const GedcomDocument& document : {hostile(), fixtures()}) {
    for (const auto& [builderName, build] : builders) {
      for (const auto& [id, person] : document.individuals()) {
        for (const LivingPolicy policy : kLivingPolicies) {
          for (const DescendantNumbering numbering : kDescendantNumberings) {
            // 99 generations is far more than trees of five and three people can fill, so a cycle
            // has to be stopped by something other than a small limit.
            const ReportOptions options = ReportOptions{}.copyWith(
                {.generations = 99, .living = policy, .numbering = numbering, .includeNotes = true});
            const RichReport report = build(document, id, options, kToday);
            const std::string where = std::string(builderName) + " " + id + " " + std::string(name(policy));
            const std::string csv = report_renderers::renderCsv(report.table);
            EXPECT_EQ(readCsv(csv), guarded(report.table)) << where;
            // The comparison above would accept a short row as long as the CSV repeats it, so the
            // width is checked separately.
            for (const auto& row : report.table.rows) EXPECT_EQ(row.size(), report.table.header.size()) << where;
            const std::string page = report_renderers::renderReportHtml(report);
            EXPECT_EQ(page.find("<script>"), std::string::npos) << where;
            // One page per person and report is enough for the outside checker.
            if (xmllint && numbering == DescendantNumbering::register_) {
              EXPECT_EQ(htmlComplaints(page), std::vector<std::string>{}) << where << "\n" << page;
            }
          }
        }
      }
    }
  }
}

}  // namespace
