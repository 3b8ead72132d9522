/*
 * Turns failures to open or save a tree into complete sentences for the user. An error number is
 * first sorted into a kind; the kinds with clear advice get fixed sentences, and the rest fall
 * back to a general one that carries the system's reason in brackets. Contents that were read but
 * not understood have their own messages, and a separate test tells whether a parsed text held
 * anything of a GEDCOM file. The functions share no state, so they can be called in any order.
 */
#include "tree_state/file_problems.h"

#include <cerrno>

namespace file_problems {

namespace {

// The name as the sentences quote it.
std::string quoted(std::string_view fileName) { return "\u201c" + std::string(fileName) + "\u201d"; }

// The reason as part of a sentence: trimmed of a final full stop, with a
// lower-case first letter where the system wrote a capital.
std::string inSentence(std::string_view reason) {
  std::string text(reason);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  // A capital followed by another capital is taken for an abbreviation and kept. "Input/output
  // error." becomes "input/output error", while "EOF reached" stays as it is.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// What happened, the system's reason in brackets when there is one, and the advice.
std::string withReason(std::string happened, std::string_view reason, std::string_view advice) {
  // The text passed as what happened must come without a full stop, because the brackets and the
  // stop are added here; the advice brings its own. An empty reason leaves out the brackets.
  if (!reason.empty()) happened += " (" + inSentence(reason) + ")";
  return happened + ". " + std::string(advice);
}

}  // namespace

Access accessOf(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
    // A part of the path that is not a folder means the file cannot be there, so it counts as
    // missing.
    case ENOTDIR:
      return Access::missing;
    case EACCES:
    case EPERM:
    // A read-only file system refuses writing just as missing rights do, so both lead to the same
    // advice.
    case EROFS:
      return Access::noPermission;
    case EISDIR:
      return Access::notAFile;
    case ENOSPC:
#ifdef EDQUOT
    // Not every platform defines this code, hence the guard. A used-up quota is reported as a full
    // disk.
    case EDQUOT:
#endif
      return Access::diskFull;
    default:
      return Access::other;
  }
}

// The reason is used only for the last two kinds; the first three have a sentence of their own. A
// full disk says nothing useful about a failed read, so it takes the general text.
std::string cannotOpen(std::string_view fileName, Access access, std::string_view reason) {
  const std::string name = quoted(fileName);
  switch (access) {
    case Access::missing:
      return name + " could not be opened because it is no longer where it was. It may have been moved, renamed "
                    "or deleted; open it from where it is now.";
    case Access::noPermission:
      return name + " could not be opened because you are not allowed to read it. Ask whoever owns the file for "
                    "access, or open a copy of it.";
    case Access::notAFile:
      return name + " could not be opened because it is a folder or a device, not a file. Choose a family-tree "
                    "file instead.";
    case Access::diskFull:
    case Access::other:
      break;
  }
  return withReason(name + " could not be read", reason, "Check that the disk it is on is connected, then try again.");
}

std::string notGedcom(std::string_view fileName) {
  return quoted(fileName) +
         " holds no family-tree records, so it is not a GEDCOM file. Choose a GEDCOM file (.ged) or a genealogy "
         "document (.pvox).";
}

// Recognises one message by its exact wording, so both constants must match the reader's text byte
// for byte; with any difference the reason comes back unchanged. The rewritten text starts in
// lower case and has no final stop, so it fits inside a longer sentence.
std::string documentReason(std::string_view reason) {
  // The reader's words: annotation "<word>" has no value — did you mean ":<word>"?
  static constexpr std::string_view kStart = "annotation \"";
  static constexpr std::string_view kEnd = "\" has no value \u2014 did you mean \":";
  if (reason.substr(0, kStart.size()) != kStart) return std::string(reason);
  const std::size_t end = reason.find(kEnd, kStart.size());
  if (end == std::string_view::npos) return std::string(reason);
  // The word lies between the two constants. In a message about "born", the start takes 12
  // characters, the end is found at 16, and the 4 between them are kept.
  const std::string word(reason.substr(kStart.size(), end - kStart.size()));
  return "the word \u201c" + word + "\u201d has nothing after it; if \u201c" + word +
         "\u201d is itself the value, write it with a colon in front, as \u201c:" + word + "\u201d";
}

std::string notADocument(std::string_view fileName, std::string_view detail) {
  return withReason(quoted(fileName) + " could not be read as a genealogy document", detail,
                    "It may be damaged; open another copy of it, or the GEDCOM file it was made from.");
}

std::string openFailed(std::string_view fileName, std::string_view detail) {
  return withReason(quoted(fileName) + " could not be opened", detail,
                    "Check that it is a GEDCOM file or a genealogy document.");
}

// Here a missing path is explained by the folder, not the file, and a full disk has its own
// advice, unlike in cannotOpen.
std::string cannotSave(std::string_view fileName, Access access, std::string_view reason) {
  const std::string name = quoted(fileName);
  switch (access) {
    case Access::missing:
      return name + " could not be saved because its folder no longer exists. Choose another folder and save again.";
    case Access::noPermission:
      return name + " could not be saved because you are not allowed to write there. Choose another folder, such "
                    "as your Documents folder, and save again.";
    case Access::diskFull:
      return name + " could not be saved because the disk is full. Free some space or choose another disk, and "
                    "save again.";
    case Access::notAFile:
      return name + " could not be saved because a folder or a device has that name. Choose another name and "
                    "save again.";
    case Access::other:
      break;
  }
  return withReason(name + " could not be saved", reason, "Choose another folder or name and save again.");
}

bool holdsGedcom(const GedcomDocument& document) {
  // Any one of the four is enough: a header without people still counts, as does a lone record
  // kept as passthrough.
  return !document.headerLines().empty() || document.individualCount() > 0 || !document.families().empty() ||
         !document.passthroughRecords().empty();
}

}  // namespace file_problems
