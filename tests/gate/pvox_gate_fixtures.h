/*
 * Supplies one complete genealogy document as constant text, with no type or function of its own;
 * nothing here parses or checks it. Inside the text, entries are tied by references such as "->
 * @record/r1" instead of by nesting, and the evidence runs in one direction: a source is cited by
 * a record, a record by a persona, and a persona by the person who unifies it. Events, relations
 * and the household then point at persons, and go back to the records through their own
 * assertions. An edit in one collection can therefore break an entry far away in another.
 */
#pragma once
// Hand-written genealogy documents for the gate's tests.
//
// kFullCollectionsDocument holds every root collection of the vocabulary, each
// entry written as the vocabulary wants it: named sources and records,
// contained places, personas unified into persons with names, claims,
// attributes and identity claims, events (one of a declared type), identified
// relations, a household, DNA tests and a match, an argument with its searches
// (one of them found nothing), questions and pictures with a rendition. Every
// reference resolves, and :coverage says so.
//
// Its assertions and evidence entries are written so that each assertion holds
// exactly one ":confidence" and each evidence entry exactly one ":bearing"; the
// counts of the summary can be read off the text that way.

namespace pvox_gate_fixtures {

// The raw string ends only at the closing parenthesis followed by pvox and a quote, so quotes,
// brackets and backslashes in the document need no escaping and reach the parser exactly as typed.
// The %pelvox line follows the opening parenthesis directly because a line break there would
// become the first character of the document. Being inline and constexpr, the pointer can be
// defined in a header that several test files include without a duplicate definition at link time.
inline constexpr const char* kFullCollectionsDocument = R"pvox(%pelvox 1 genealogy
genealogy {
  conforms -> @vocab/genealogy/v0
  title "The Ardens of Thornbury"
  status :provisional
  at 2024-05-01
  researcher "A. Researcher"
  scope "The Arden family of Thornbury, 1840 to 1870"
  rights "Shared under the family's own terms"
  naming-practices {
    given-family { note "given names, then the family name" }
  }
  declared [
    { extends "event-types", value :hand-fasting, nearest :betrothal, means "a betrothal by joined hands before witnesses" }
  ]
  sources {
    s1 { kind :register, title "Thornbury parish register of baptisms", repository "County record office" }
    s2 { kind :website, title "Census index, 1861", url "https://census.example.org/1861", accessed 2024-04-02 }
  }
  records {
    r1 {
      in -> @source/s1
      locator "folio 12, entry 3"
      kind :parish-register
      made { calendar :gregorian, form :on, value "1851-03-02" }
      image -> @media/m1
      transcription "Mary, daughter of John Arden, weaver"
    }
    r2 {
      in -> @source/s2
      locator "piece 1234, folio 5, schedule 17"
      kind :census
      made { calendar :gregorian, form :in, value "1861" }
      covers { calendar :gregorian, form :on, value "1861-04-07" }
    }
  }
  places {
    england { name "England", type :country }
    thornbury { name "Thornbury", type :parish, within [{ place -> @place/england, purpose :ecclesiastical }] }
    lost { name "a farm whose name is lost", type :unlocated }
  }
  personas {
    pa1 {
      in-record -> @record/r1
      as-named { parts [{ type :given, value "Mary" }], practice :given-family, use :as-recorded }
      role :subject
    }
    pa2 {
      in-record [-> @record/r2]
      as-named { parts [{ type :given, value "John" }, { type :family, value "Arden" }], practice :given-family, use :as-recorded }
      role :head-of-household
      as-stated "John Arden, head, 38, weaver"
    }
  }
  persons {
    p1 {
      unifies {
        of [-> @persona/pa2]
        assertion { from [{ record -> @record/r2, says "John Arden, head", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
      }
      names [{
        parts [{ type :given, value "John" }, { type :family, value "Arden" }]
        practice :given-family
        use :legal
        assertion { from [{ record -> @record/r2, says "John Arden", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
      }]
      sex {
        value :male
        assertion { from [{ record -> @record/r2, says "head, male", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
      }
      attributes [{
        type :occupation
        value "weaver"
        since { calendar :gregorian, form :before, value "1851" }
        place -> @place/thornbury
        assertion { from [{ record -> @record/r1, says "John Arden, weaver", bearing :supports, originality :original, informant :secondary, directness :direct }], confidence :probable }
      }]
      same-as [{
        claim :not-same-as
        other -> @person/p3
        assertion { from [{ record -> @record/r2, says "two men of the name", bearing :supports, originality :original, informant :primary, directness :indirect }], confidence :possible }
      }]
      media [-> @media/m1]
      framing [{ of -> @media/m1, primary true, crop { left 0.1, top 0.05, right 0.15, bottom 0.2 } }]
    }
    p2 {
      unifies {
        of [-> @persona/pa1]
        assertion { from [{ record -> @record/r1, says "Mary, daughter of John Arden", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :proved, because "one baptism of the name in the parish, and the searches found no other", argument -> @argument/a1 }
      }
      names [{
        parts [{ type :given, value "Mary" }, { type :family, value "Arden" }]
        practice :given-family
        use :legal
        assertion { from [{ record -> @record/r1, says "Mary", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
      }]
      gender {
        value :woman
        assertion { from [{ record -> @record/r1, says "daughter", bearing :supports, originality :original, informant :primary, directness :indirect }], confidence :probable }
      }
      sensitivity :public
    }
    p3 {
      unifies {
        of []
        assertion { from [{ record -> @record/r2, says "no second John Arden in the parish", bearing :absent, originality :original, informant :primary, directness :negative, searched -> @search/s1 }], confidence :possible, because "named in a family letter only" }
      }
      names [{
        parts [{ type :given, value "Thomas" }, { type :family, value "Arden" }]
        practice :given-family
        use :called-by
        assertion { from [{ record -> @record/r2, says "Thomas", bearing :supports, originality :derivative, informant :secondary, directness :indirect }], confidence :possible }
      }]
    }
    p4 {
      unifies {
        of []
        assertion { from [{ record -> @record/r2, says "not in the index under her maiden name", bearing :absent, originality :derivative, informant :undetermined, directness :negative, searched { in -> @source/s2, extent "every entry of the 1861 index", method :every-name-index, terms ["Ann"], on 2024-04-03, result :nothing, would-have-missed "an entry indexed under a misreading" } }], confidence :possible, because "named as the wife in the household" }
      }
      names [{
        parts [{ type :given, value "Ann" }, { type :married, value "Arden" }]
        practice :given-family
        use :legal
        assertion { from [{ record -> @record/r2, says "Ann Arden, wife", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
      }]
    }
  }
  events {
    e1 {
      type :baptism
      participants [{ who -> @person/p2, role :subject }, { who -> @person/p1, role :father, as "John Arden, weaver" }]
      date { calendar :gregorian, form :on, value "1851-03-02" }
      place -> @place/thornbury
      of-record -> @record/r1
      assertion { from [{ record -> @record/r1, says "baptised 2 March 1851", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
      media [-> @media/m1]
    }
    e2 {
      type :hand-fasting
      participants [{ who -> @person/p1, role :spouse }, { who -> @person/p4, role :spouse }]
      date { calendar :gregorian, form :between, earliest "1845", latest "1850" }
      assertion { from [{ record -> @record/r2, says "wife Ann", bearing :supports, originality :original, informant :primary, directness :indirect }], confidence :possible }
    }
    e3 {
      type :separation
      manner :separation-recorded
      participants [{ who -> @person/p1, role :spouse }, { who -> @person/p4, role :spouse }]
      assertion { from [{ record -> @record/r2, says "living apart", bearing :supports, originality :original, informant :primary, directness :indirect }], confidence :speculative, because "the household lists him alone" }
    }
  }
  relations [
    @relation/r1 { type :parent-of, from -> @person/p1, to -> @person/p2, basis :presumed-birth, assertion { from [{ record -> @record/r1, says "daughter of John Arden", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable } }
    @relation/r2 { type :spouse-of, from -> @person/p1, to -> @person/p4, formality :customary, began { calendar :gregorian, form :after, value "1845" }, ended-by -> @event/e3, assertion { from [{ record -> @record/r2, says "wife", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable } }
    { type :sibling-of, from -> @person/p1, to -> @person/p3, assertion { from [{ record -> @record/r2, says "brother Thomas", bearing :supports, originality :original, informant :secondary, directness :direct }], confidence :possible } }
  ]
  groups {
    h1 {
      type :household
      name "The Arden household, 1861"
      members [{ who -> @person/p1, as "head" }, { who -> @person/p4 }]
      at -> @place/thornbury
      when { calendar :gregorian, form :on, value "1861-04-07" }
      of-record -> @record/r2
      assertion { from [{ record -> @record/r2, says "one schedule", bearing :supports, originality :original, informant :primary, directness :direct }], confidence :probable }
    }
  }
  dna-tests {
    t1 { tester -> @person/p2, type :mitochondrial, provider "A testing company", consent "written consent, 2023", haplogroup "H1" }
  }
  dna-matches {
    dm1 { between [-> @dna-test/t1, -> @person/p4], shared-total 3400, as-of 2024-03-01, by "the provider's matching, version 2" }
  }
  arguments {
    a1 {
      question "Is Mary the daughter of John Arden the weaver?"
      considers [-> @record/r1, -> @record/r2]
      alternatives "Another John Arden of the parish"
      concludes "Mary is John's daughter"
      searches [-> @search/s1, -> @search/s2]
      written "The register holds one baptism of a Mary to a John Arden, and the index one John Arden."
      by "A. Researcher"
      on 2024-04-30
    }
  }
  searches {
    s1 { in -> @source/s1, extent "every baptism, 1840 to 1860", method :page-by-page, on 2024-04-01, result :nothing, would-have-missed "a baptism in a neighbouring parish" }
    s2 { in -> @source/s2, extent "the whole 1861 index", method :name-index, terms ["Arden"], on 2024-04-02, by "A. Researcher", result :found, would-have-missed "a mis-spelt surname" }
  }
  questions [
    { asks "Where was Thomas baptised?", about -> @person/p3, state :open, would-answer "the baptism register of a neighbouring parish" }
    { asks "Who were Mary's parents?", about -> @person/p2, state :answered, would-answer "her baptism entry", answered-by -> @argument/a1 }
  ]
  media {
    m1 { media-type "image/jpeg", file "scans/register-folio-12.jpg", kind :document, title "Folio 12", of-record -> @record/r1 }
    m2 { media-type "image/jpeg", file "scans/register-folio-12-small.jpg", rendition-of -> @media/m1 }
  }
  coverage { depth 2, as-of 2024-05-01, method "parish registers and the 1861 census", omits "the 1871 census", unresolved 0 }
}
)pvox";

}  // namespace pvox_gate_fixtures
