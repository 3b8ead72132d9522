#pragma once
// Two small trees for the merge screen's tests: the open one and an incoming
// one that matches three of its people (one exactly), differs on a given
// name, a sex, birth and death dates and a birth place, and brings three new
// people.
#include <string>

#include "gedcom/gedcom_service.h"
#include "tools/tree_merge_service.h"

namespace merge_fixture {

inline const char* const kCurrent =
    "0 HEAD\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Mary-Ann /Smith/\n1 SEX F\n1 BIRT\n2 DATE 12 JAN 1927\n2 PLAC Leeds\n"
    "1 DEAT\n2 DATE 1 FEB 1990\n"
    "0 @I2@ INDI\n1 NAME John /Brown/\n1 SEX M\n1 BIRT\n2 DATE 1901\n"
    "0 @I3@ INDI\n1 NAME Edith /Cole/\n1 SEX F\n"
    "0 TRLR\n";

inline const char* const kIncoming =
    "0 HEAD\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Mary Ann /Smith/\n1 SEX F\n1 BIRT\n2 DATE ABT 12 JAN 1927\n2 PLAC Leeds, Yorkshire\n"
    "1 DEAT\n2 DATE 1 feb 1991\n"
    "0 @I2@ INDI\n1 NAME John /Brown/\n1 SEX F\n1 BIRT\n2 DATE 1901\n"
    "0 @I3@ INDI\n1 NAME Edith /Cole/\n1 SEX F\n"
    "0 @I4@ INDI\n1 NAME Ann /smith/\n"
    "0 @I5@ INDI\n1 NAME bob /Smith/\n"
    "0 @I6@ INDI\n1 NAME Carl /Adams/\n1 DEAT\n2 PLAC York\n"
    "0 TRLR\n";

inline GedcomDocument current() { return GedcomService::parse(kCurrent, "family.ged"); }
inline GedcomDocument incoming() { return GedcomService::parse(kIncoming, "incoming.ged"); }
inline TreeMergePlan plan() { return TreeMergeService::compare(current(), incoming()); }

}  // namespace merge_fixture
