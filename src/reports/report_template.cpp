/*
 * Turns a chosen look into the parts of a rich document that stay the same whatever the report
 * says. A template is plain data, a row of a built-in table found by id, and its const methods
 * turn those fields into values with the rd builders. The parts meet in document(), which puts the
 * title and subtitle ahead of the caller's blocks and adds defaults, styles, numbering and pages.
 * They are tied together by name, through references such as "styles.running" and
 * "numbering.pages", so a key renamed in one method must be renamed wherever it is referred to.
 */
#include "reports/report_template.h"

#include "reports/rich_document.h"

using namespace rich_document;
using pelvox::mk;
using pelvox::ValuePtr;

namespace {

ValuePtr textValue(std::string value) { return mk<pelvox::UText>(std::move(value)); }

// Without `basedOn` the entry's value is null and rdMap leaves it out. With it, the bare name gets
// its prefix here: "cell" becomes a reference to "styles.cell", so that key has to exist in the
// same styles map.
ValuePtr style(std::string doc, std::string appliesTo, ValuePtr properties,
               std::optional<std::string> basedOn = std::nullopt) {
  return rdMap({{"doc", textValue(std::move(doc))},
                {"applies-to", rdSym(std::move(appliesTo))},
                {"based-on", basedOn ? rdRef("styles." + *basedOn) : nullptr},
                {"properties", std::move(properties)}});
}

// "Page <n> of <count>", centred.
ValuePtr footer() {
  // The two numbers are field references rather than text, because the page count is not known
  // while the document is being built.
  return rdParagraph({rdRun("Page "), rdReference("page-number"), rdRun(" of "), rdReference("page-count")},
                     "running", rdMap({{"align", rdSym("center")}}));
}

}  // namespace

const std::vector<ReportTemplate>& ReportTemplate::catalogue() {
  // Built on the first call and kept for the life of the program, so references into it stay
  // valid. The rows are filled by position, in the order the class declares its fields. Two
  // colours swapped by mistake would still compile, as they are all strings.
  static const std::vector<ReportTemplate> templates{
      {"classic", "Classic", "A serif page in the app\u2019s own colours.", "serif", 10.5, "#2b2118", "#6b1d2a",
       "#7a6a58", "#d9c9a8", "#f1e8d6", "shield", "#b8922f"},
      {"plain", "Plain", "A sans-serif page in black and grey.", "sans", 10.0, "#1a1a1a", "#1a1a1a", "#5f5f5f",
       "#c9c9c9", "#ededed", "shield", "#8f8f8f"},
      {"heirloom", "Heirloom", "A Victorian family record: sepia, ornament and cameo ovals.", "serif", 10.5,
       "#3f3527", "#6d5a33", "#7d6c52", "#a8894e", "#efe4c8", "cameo", "#a8792c"},
  };
  return templates;
}

// The match is exact, so "Plain" or an empty id falls through to the first row. Putting another
// row at the front would change that fallback.
const ReportTemplate& ReportTemplate::byId(std::string_view id) {
  for (const ReportTemplate& entry : catalogue()) {
    if (entry.id == id) return entry;
  }
  return catalogue().front();
}

// Size and colour come from the template; the other properties are the same for every template.
// The styles below state just what differs from these.
ValuePtr ReportTemplate::defaults() const {
  return rdMap({{"family", rdSym(family)},
                {"size", rdPt(size)},
                {"weight", rdInt(400)},
                {"slant", rdSym("upright")},
                {"colour", textValue(text)},
                {"line-height", rdEm(1.35)},
                {"align", rdSym("start")},
                {"hyphenation", rdSym("none")}});
}

ValuePtr ReportTemplate::styles() const {
  // Most sizes are multiples of the base size. At 10.5 pt the title is 21 pt, a heading 14.175, a
  // caption 8.4 and a cell 9.45; at 10 pt they are 20, 13.5, 8 and 9. The "running" style stays at
  // 8 pt whatever the base.
  const double s = size;
  // "head-cell" and "key-cell" are based on "cell" and take their size and padding from it, so a
  // change to "cell" reaches them too.
  return rdMap({
      {"title", style("The report\u2019s title, at the head of the first page.", "both",
                      rdMap({{"size", rdPt(2 * s)},
                             {"weight", rdInt(700)},
                             {"colour", textValue(accent)},
                             {"space-after", rdPt(2)}}))},
      {"subtitle", style("What the report covers, under the title.", "both",
                         rdMap({{"size", rdPt(0.95 * s)},
                                {"slant", rdSym("italic")},
                                {"colour", textValue(muted)},
                                {"space-after", rdPt(10)}}))},
      {"heading", style("A section heading \u2014 the runs of a section\u2019s name.", "text",
                        rdMap({{"size", rdPt(1.35 * s)}, {"weight", rdInt(700)}, {"colour", textValue(accent)}}))},
      {"body", style("An ordinary paragraph of the report.", "block", rdMap({{"space-after", rdPt(5)}}))},
      {"entry", style("A person\u2019s entry, which hangs so its number stands out.", "block",
                      rdMap({{"space-before", rdPt(4)}, {"space-after", rdPt(3)}}))},
      {"intro", style("The line that introduces a list of children.", "both",
                      rdMap({{"slant", rdSym("italic")},
                             {"colour", textValue(muted)},
                             {"space-before", rdPt(2)},
                             {"space-after", rdPt(1)}}))},
      {"withheld", style("Words standing in for details of a living person.", "text",
                         rdMap({{"slant", rdSym("italic")}, {"colour", textValue(muted)}}))},
      {"caption", style("The name of a table, above it.", "both",
                        rdMap({{"size", rdPt(0.8 * s)},
                               {"weight", rdInt(700)},
                               {"colour", textValue(muted)},
                               {"space-before", rdPt(6)},
                               {"space-after", rdPt(2)}}))},
      {"cell", style("Text inside a table cell.", "block",
                     rdMap({{"size", rdPt(0.9 * s)}, {"space-after", rdPt(0)}, {"padding", rdPt(3)}}))},
      {"head-cell", style("A header cell, bold on a tint.", "block",
                          rdMap({{"weight", rdInt(700)}, {"fill", textValue(tint)}}), "cell")},
      {"key-cell", style("The key side of a fact table.", "block", rdMap({{"colour", textValue(muted)}}), "cell")},
      {"running", style("A running head or foot.", "both", rdMap({{"size", rdPt(8)}, {"colour", textValue(muted)}}))},
  });
}

ValuePtr ReportTemplate::numbering() const {
  // These keys are looked up by name: rdList refers to "numbering.children" and both page masters
  // to "numbering.pages".
  return rdMap({{"children", rdMap({{"doc", textValue("Numbers the children within one family.")},
                                    {"style", rdSym("lower-roman")}})},
                {"pages", rdMap({{"doc", textValue("Numbers the pages.")}, {"style", rdSym("decimal")}})}});
}

ValuePtr ReportTemplate::pages(ReportPageSize pageSize) const {
  // Any size other than letter is laid out as 210 by 297 mm.
  const bool letter = pageSize == ReportPageSize::letter;
  // Called once for each master, so the first page and the later ones cannot drift apart in paper
  // size. The margins work the same way.
  const auto extent = [&] {
    return rdMap({{"width", rdMm(letter ? 215.9 : 210)}, {"height", rdMm(letter ? 279.4 : 297)}});
  };
  const auto margins = [] {
    return rdMap({{"start", rdMm(20)}, {"end", rdMm(20)}, {"before", rdMm(18)}, {"after", rdMm(18)}});
  };
  // The masters differ in the header: "first" has none, since the title paragraph already heads
  // that page, while "body" repeats the document title at the end edge.
  return rdMap({
      {"first", rdMap({{"doc", textValue("The first page, which carries no running head.")},
                       {"extent", extent()},
                       {"margins", margins()},
                       {"applies-to", rdSym("first")},
                       {"footer", rdSeq({footer()})},
                       {"numbering", rdRef("numbering.pages")}})},
      {"body", rdMap({{"doc", textValue("Every page after the first.")},
                      {"extent", extent()},
                      {"margins", margins()},
                      {"applies-to", rdSym("all")},
                      {"header", rdSeq({rdParagraph({rdReference("document-title")}, "running",
                                                    rdMap({{"align", rdSym("end")}}))})},
                      {"footer", rdSeq({footer()})},
                      {"numbering", rdRef("numbering.pages")}})},
  });
}

// `blocks` is taken by value and its elements are moved into the content, so a caller that hands
// it over with std::move pays for no copying.
ValuePtr ReportTemplate::document(const CalendarDate& at, std::vector<ValuePtr> blocks, ReportPageSize pageSize,
                                  const std::string& subject, const std::string& title,
                                  const std::optional<std::string>& subtitle) const {
  std::vector<ValuePtr> content;
  content.reserve(blocks.size() + 2);
  content.push_back(rdParagraph({rdRun(title)}, "title"));
  // Presence decides, not length: a subtitle that is given but empty still adds a paragraph.
  if (subtitle) content.push_back(rdParagraph({rdRun(*subtitle)}, "subtitle"));
  for (ValuePtr& block : blocks) content.push_back(std::move(block));
  return rdMap({
      {"conforms", rdRef("vocab/rich-document/v0")},
      {"title", textValue(title)},
      {"status", rdSym("final")},
      {"at", rdDate(at)},
      {"locale", rdMap({{"language", textValue("en")}, {"direction", rdSym("ltr")}})},
      {"flow", rdSym("paginated")},
      {"requires", rdSeq({rdSym("pagination")})},
      {"metadata", rdMap({{"subject", textValue(subject)},
                          {"keywords", rdSeq({textValue("genealogy"), textValue("family tree")})}})},
      {"defaults", defaults()},
      {"styles", styles()},
      {"numbering", numbering()},
      {"pages", pages(pageSize)},
      {"content", rdSeq(std::move(content))},
  });
}
