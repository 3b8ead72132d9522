#pragma once
// Genealogy documents shared by the tests of the genealogy document load,
// write and export support.
//
// kSmithFamilyDocument is a small document the gate accepts as it stands:
// three persons (John and Mary Smith and their son William), each unifying one
// persona that records the person's sex and the name as stated; births of all
// three, John's death (an approximate date with a tolerance), the couple's
// marriage (its participants are exactly the two spouses), a union and two
// parent links, two places (a parish within a country), and a carried picture
// of John with a rendition and a framing row (crop, primary, title). Every
// reference resolves and :coverage says so.
//
// What the load projects from it:
//   @P1@ John Smith, sex "M", NAME "John /Smith/", note "Weaver of Ashby",
//        born 1 MAY 1820 at Ashby, died ABT 1880 (within 5 years), one framed picture
//   @P2@ Mary Smith, sex "F", born 1822 (a year only), no place
//   @P3@ William Smith, sex "M", born 3 FEB 1846 at Ashby
//   @F1@ husband @P1@, wife @P2@, child @P3@, married 12 JUN 1845 at Ashby
//        (event e4), formality "civil"; John's link to William presumed-birth,
//        Mary's adoptive (both recorded)
// Not shown: 3 personas, 2 records, 1 sources, 1 other events (William's
// baptism), 1 pictures linked from events, unions and records (record r1's image).
//
// Others may add fixture constants at the end of the namespace.

#include <string>

namespace pvox_genealogy_fixtures {

// The picture's bytes: the header of a 200 × 100 PNG.
inline constexpr const char* kPortraitHex = "89504e470d0a1a0a0000000d49484452000000c800000064080200000000000000";
inline constexpr const char* kPortraitSha256 = "a64c8be0a71697c2aa2249b8957eba99f8d452d6a0629584bc8ac67b1e1a4873";
// The rendition's bytes: the start of a JPEG.
inline constexpr const char* kThumbnailHex = "ffd8ffe000104a46494600010100000100010000";

inline constexpr const char* kSmithFamilyDocument = R"pvox(%pelvox 1 genealogy
genealogy @doc/smith-family {
  conforms -> @vocab/genealogy/v0
  title "The Smiths of Ashby"
  status :provisional
  at 2024-05-01
  researcher "A. Researcher"
  scope "John Smith of Ashby, his wife and their son, 1820 to 1880"
  naming-practices {
    given-family { note "given names, then the family name" }
  }
  sources {
    s1 { kind :register, title "Ashby parish registers", repository "County record office" }
  }
  records {
    r1 {
      in -> @source/s1
      locator "baptisms, folio 3"
      kind :parish-register
      made { calendar :gregorian, form :on, value "1846-02-10" }
      image -> @media/m1
    }
    r2 {
      in -> @source/s1
      locator "burials, folio 9"
      kind :parish-register
      made { calendar :gregorian, form :about, value "1880", within { years 5 } }
    }
  }
  places {
    england { name "England", type :country }
    ashby { name "Ashby", type :parish, within [{ place -> @place/england, purpose :ecclesiastical }] }
  }
  personas {
    pa1 {
      in-record -> @record/r1
      as-named { parts [{ type :given, value "John" }, { type :family, value "Smith" }], practice :given-family, use :as-recorded }
      role :subject
      sex-as-recorded "M"
      as-stated [{ what "NAME", value "John /Smith/" }]
    }
    pa2 {
      in-record -> @record/r1
      as-named { parts [{ type :given, value "Mary" }], practice :given-family, use :as-recorded }
      role :subject
      sex-as-recorded "F"
    }
    pa3 {
      in-record -> @record/r1
      as-named { parts [{ type :given, value "William" }], practice :given-family, use :as-recorded }
      role :subject
      sex-as-recorded "M"
    }
  }
  persons {
    p1 {
      unifies {
        of [-> @persona/pa1]
        assertion { from [{ record -> @record/r1, says "John Smith, weaver", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
      }
      names [{
        parts [{ type :given, part "John" }, { type :family, part "Smith" }]
        practice :given-family
        use :legal
        assertion { from [{ record -> @record/r1, says "John Smith", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
      }]
      note "Weaver of Ashby"
      media [-> @media/m1]
      framing [{ of -> @media/m1, primary true, crop { left 0.1, top 0.05, right 0.15, bottom 0.2 }, title "John at the loom" }]
    }
    p2 {
      unifies {
        of [-> @persona/pa2]
        assertion { from [{ record -> @record/r1, says "Mary his wife", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
      }
      names [{
        parts [{ type :given, part "Mary" }, { type :family, part "Smith" }]
        practice :given-family
        use :legal
        assertion { from [{ record -> @record/r1, says "Mary", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
      }]
    }
    p3 {
      unifies {
        of [-> @persona/pa3]
        assertion { from [{ record -> @record/r1, says "William, son of John and Mary Smith", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
      }
      names [{
        parts [{ type :given, part "William" }, { type :family, part "Smith" }]
        practice :given-family
        use :legal
        assertion { from [{ record -> @record/r1, says "William", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
      }]
    }
  }
  events {
    e1 {
      type :birth
      participants [{ who -> @person/p1, role :subject }]
      date { calendar :gregorian, form :on, value "1820-05-01" }
      place -> @place/ashby
      assertion { from [{ record -> @record/r1, says "born 1 May 1820", bearing :supports, originality :derivative, informant :secondary, directness :direct }], confidence :probable }
    }
    e2 {
      type :death
      participants [{ who -> @person/p1, role :subject }]
      date { calendar :gregorian, form :about, value "1880", within { years 5 } }
      assertion { from [{ record -> @record/r2, says "buried about 1880", bearing :supports, originality :original, informant :secondary, directness :indirect }], confidence :possible }
    }
    e3 {
      type :birth
      participants [{ who -> @person/p2, role :subject }]
      date { calendar :gregorian, form :in, value "1822" }
      assertion { from [{ record -> @record/r1, says "aged 24 in 1846", bearing :supports, originality :derivative, informant :secondary, directness :indirect }], confidence :possible }
    }
    e4 {
      type :marriage
      participants [{ who -> @person/p1, role :spouse }, { who -> @person/p2, role :spouse }]
      date { calendar :gregorian, form :on, value "1845-06-12" }
      place -> @place/ashby
      assertion { from [{ record -> @record/r1, says "married at Ashby", bearing :supports, originality :derivative, informant :secondary, directness :direct }], confidence :probable }
    }
    e5 {
      type :birth
      participants [{ who -> @person/p3, role :subject }, { who -> @person/p1, role :father }, { who -> @person/p2, role :mother }]
      date { calendar :gregorian, form :on, value "1846-02-03" }
      place -> @place/ashby
      assertion { from [{ record -> @record/r1, says "born 3 February", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
    }
    e6 {
      type :baptism
      participants [{ who -> @person/p3, role :subject }, { who -> @person/p1, role :father }]
      date { calendar :gregorian, form :on, value "1846-02-10" }
      place -> @place/ashby
      of-record -> @record/r1
      assertion { from [{ record -> @record/r1, says "baptised 10 February 1846", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
    }
  }
  relations [
    { type :spouse-of, from -> @person/p1, to -> @person/p2, formality :civil, began { calendar :gregorian, form :on, value "1845-06-12" }, assertion { from [{ record -> @record/r1, says "John and Mary Smith", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable } }
    { type :parent-of, from -> @person/p1, to -> @person/p3, basis :presumed-birth, assertion { from [{ record -> @record/r1, says "son of John", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable } }
    { type :parent-of, from -> @person/p2, to -> @person/p3, basis :adoptive, assertion { from [{ record -> @record/r1, says "son of Mary", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable } }
  ]
  media {
    m1 { media-type "image/png", bytes ~hex:89504e470d0a1a0a0000000d49484452000000c800000064080200000000000000, digest #sha256:a64c8be0a71697c2aa2249b8957eba99f8d452d6a0629584bc8ac67b1e1a4873, title "Portrait of John Smith" }
    m2 { media-type "image/jpeg", bytes ~hex:ffd8ffe000104a46494600010100000100010000, digest #sha256:a30f31a6a61325012e8c25deb3bd9b59dc9a2b4350b2b18e3c02dca9a87fea0b, rendition-of -> @media/m1 }
  }
  coverage { depth 1, as-of 2024-05-01, method "the Ashby parish registers", omits "the census returns", unresolved 0 }
}
)pvox";

}  // namespace pvox_genealogy_fixtures
