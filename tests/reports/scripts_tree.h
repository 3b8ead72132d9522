#pragma once
// A small tree with one name per script, shared by the tests that print it.
#include <string>
#include <vector>

#include "tree_fixtures.h"

namespace reports_test {

struct Named {
  const char* script;
  const char* given;
  const char* surname;
};

// One person per script; the subject's name makes a 70-character title.
inline const std::vector<Named> kNames{
    {"Latin", "Ferdinand_I of_Hohenzollern-", "Sigmaringen zu Hohenzollern"},
    {"Polish and Czech", "\u0141ukasz Ji\u0159\u00ed", "Dvo\u0159\u00e1k-Wa\u0142\u0119sa"},
    {"Hungarian", "\u00d6d\u00f6n Gy\u0151z\u0151", "Erd\u0151s-M\u00fcll\u0171"},
    {"Vietnamese", "Th\u1ecb \u00c1nh", "Nguy\u1ec5n"},
    {"Turkish", "Ay\u015fe G\u00fcl", "\u015e\u0131\u011f\u0131rc\u0131-\u0130nan"},
    {"Mongolian in Latin", "Qubilai", "Se\u010den qa\u03b3an"},
    {"Greek", "\u0391\u03bb\u03ad\u03be\u03b1\u03bd\u03b4\u03c1\u03bf\u03c2",
     "\u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2"},
    {"Cyrillic", "\u041b\u044e\u0434\u043c\u0438\u043b\u0430", "\u0418\u0432\u0430\u043d\u043e\u0432\u0430"},
    {"Hebrew", "\u05d0\u05d1\u05e8\u05d4\u05dd", "\u05db\u05d4\u05df"},
    {"Arabic", "\u0645\u062d\u0645\u062f", "\u0627\u0644\u0639\u0631\u0628\u064a"},
    {"Devanagari", "\u0905\u0930\u094d\u091c\u0941\u0928", "\u0936\u0930\u094d\u092e\u093e"},
    {"Chinese", "\u5c0f\u660e", "\u738b"},
    {"Japanese", "\u82b1\u5b50\u3055\u304f\u3089", "\u5c71\u7530"},
    {"Korean", "\ubbfc\uc900", "\uae40"},
    {"Thai", "\u0e2a\u0e21\u0e0a\u0e32\u0e22", "\u0e43\u0e08\u0e14\u0e35"},
    {"Georgian", "\u10dc\u10d8\u10dc\u10dd", "\u10d1\u10d4\u10e0\u10d8\u10eb\u10d4"},
    {"Armenian", "\u0531\u0580\u0561\u0574", "\u054d\u0561\u0580\u0563\u057d\u0575\u0561\u0576"},
    {"Ethiopic", "\u12a0\u1260\u1260", "\u1262\u1242\u120b"},
};

// The subject, two children and their partners, grandchildren and one
// grandchild's family, and parents and grandparents, every one named in
// another script.
inline GedcomDocument scriptsTree() {
  TreeBuilder builder;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    builder.person("@I" + std::to_string(i + 1) + "@", kNames[i].given, kNames[i].surname, i % 2 ? "F" : "M",
                   event(std::to_string(1800 + i)));
  }
  // I1's parents I2, I3; their parents I4..I7; I1's partners and children.
  builder.family("@F1@", "@I2@", "@I3@", {"@I1@"})
      .family("@F2@", "@I4@", "@I5@", {"@I2@"})
      .family("@F3@", "@I6@", "@I7@", {"@I3@"})
      .family("@F4@", "@I1@", "@I8@", {"@I9@", "@I10@"})
      .family("@F5@", "@I11@", "@I10@", {"@I12@", "@I13@", "@I14@"})
      .family("@F6@", "@I12@", "@I15@", {"@I16@", "@I17@", "@I18@"});
  return builder.build();
}

}  // namespace reports_test
