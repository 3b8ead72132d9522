// A text large enough that the reader reads it in parts must give the same
// document as one read in a single pass. A shared media object anywhere in
// the text makes the reader use a single pass, so the same text with one
// appended (and linked by no one) is the reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gedcom/gedcom_service.h"

namespace {

constexpr const char* kSharedObject = "0 @O9@ OBJE\n1 FILE unused.jpg\n";

// About 20 MB: people with every modelled structure, families that name people
// before and after them, records the model does not interpret, a second
// header, a repeated person id, a trailer in the middle, and every line end,
// blanks before level numbers and unreadable lines spread over the text.
std::string largeText() {
  const char* const ends[] = {"\n", "\r\n", "\r"};
  std::string out = "0 HEAD\n1 CHAR UTF-8\n";
  constexpr int kPeople = 90000;
  for (int i = 1; i <= kPeople; ++i) {
    const std::string end = ends[i % 3];
    const std::string id = std::to_string(i);
    const std::string lead = i % 7 == 0 ? " \t" : "";
    out += lead + "0 @I" + id + "@ INDI" + end;
    out += "1 NAME Given" + id + " /Family" + std::to_string(i % 97) + "/" + end;
    if (i % 4 == 0) out += "2 GIVN Other" + id + end + "3 SOUR @S1@" + end;
    out += i % 2 ? "1 SEX M" + end : "1 SEX F" + end;
    out += "1 BIRT" + end + "2 DATE " + std::to_string(1 + i % 28) + " MAR " + std::to_string(1700 + i % 300) + end;
    out += "2 PLAC Town " + id + ", County" + end + "3 MAP" + end + "4 LATI N1.5" + end;
    if (i % 3 == 0) out += "1 DEAT Y" + end;
    if (i % 5 == 0) out += "1 DEAT" + end + "2 DATE ABT 1900" + end + "2 DATE 1901" + end;
    out += "1 FAMS @F" + std::to_string((i + 1) / 2) + "@" + end;
    if (i > 2) out += "1 FAMC @F" + std::to_string(i / 4 + 1) + "@" + end + "2 PEDI birth" + end;
    out += "1 NOTE A note long enough to give the text its size, on person " + id + end;
    out += "2 CONC  and more" + end + "2 CONT a second line" + end + "2 SOUR @S1@" + end;
    if (i % 11 == 0) out += "1 OBJE" + end + "2 FILE p" + id + ".jpg" + end + "2 _PRIM Y" + end;
    out += "1 OCCU Farmer" + end + "2 DATE 1851" + end + "1 CHAN" + end + "2 DATE 1 JAN 2000" + end;
    if (i % 1000 == 0) out += "X not a line" + end + end + "   " + end;
    if (i % 2 == 0) {
      const int f = i / 2;
      out += "0 @F" + std::to_string(f) + "@ FAM" + end + "1 HUSB @I" + std::to_string(2 * f - 1) + "@" + end +
             "1 WIFE @I" + std::to_string(2 * f) + "@" + end + "1 CHIL @I" + std::to_string(4 * f) + "@" + end +
             "2 _FREL Natural" + end + "1 CHIL @I" + std::to_string(4 * f + 1) + "@" + end + "1 MARR" + end +
             "2 PLAC Church" + end;
    }
    if (i % 5000 == 0) out += "0 @S" + id + "@ SOUR" + end + "1 TITL Register " + id + end;
    if (i == 30000) out += "0 HEAD" + end + "1 NOTE second header" + end;
    if (i == 45000) out += "0 @I7@ INDI" + end + "1 NAME Repeated /Person/" + end;
    if (i == 60000) out += "0 TRLR" + end + "1 NOTE after a trailer" + end + "-1 X" + end + "0 INDI" + end;
  }
  out += "0 @S1@ SOUR\n1 TITL Parish registers\n0 TRLR\n";
  return out;
}

std::string write(const GedcomDocument& doc) {
  return GedcomService::serialize(doc, {}, [] { return CalendarDate{.year = 2024, .month = 3, .day = 3}; });
}

TEST(GedcomLargeText, ReadInPartsGivesTheDocumentOfOnePass) {
  const std::string text = largeText();
  const GedcomDocument parts = GedcomService::parse(text, "large.ged");
  const GedcomDocument whole = GedcomService::parse(text + kSharedObject, "large.ged");

  ASSERT_EQ(parts.individuals().size(), whole.individuals().size());
  EXPECT_EQ(parts.individuals().size(), 90000u);
  EXPECT_EQ(parts.individuals().at("@I7@").nameValue(), "Repeated /Person/");
  EXPECT_EQ(parts.headerLines(), (std::vector<std::string>{"0 HEAD", "1 NOTE second header"}));
  EXPECT_EQ(parts.nextIndiNum(), whole.nextIndiNum());
  EXPECT_EQ(parts.nextFamNum(), whole.nextFamNum());
  EXPECT_EQ(parts.headerLines(), whole.headerLines());
  std::vector<std::vector<std::string>> passthrough = whole.passthroughRecords();
  ASSERT_FALSE(passthrough.empty());
  EXPECT_EQ(passthrough.back(), (std::vector<std::string>{"0 @O9@ OBJE", "1 FILE unused.jpg"}));
  passthrough.pop_back();
  EXPECT_EQ(parts.passthroughRecords(), passthrough);

  std::string expected = write(whole);
  const std::size_t object = expected.find(kSharedObject);
  ASSERT_NE(object, std::string::npos);
  expected.erase(object, std::string(kSharedObject).size());
  EXPECT_TRUE(write(parts) == expected) << "the documents differ";
}

}  // namespace
