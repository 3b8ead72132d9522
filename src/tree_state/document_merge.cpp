/*
 * Runs a three-way merge of documents and words each conflict so that a person can choose between
 * the versions. DocumentMerge::of merges through pelvox and hands each conflict to a Describer,
 * which splits the conflict's path into steps, names the entry it lies in, labels the remaining
 * steps and renders the values. resolve writes the chosen values into both sides and merges again,
 * so answers take effect through the merge itself and not by patching its result. Absent data
 * reads as null in the lookups, and the wording then falls back to keys, "?" or compact text.
 */
#include "tree_state/document_merge.h"

#include <charconv>
#include <stdexcept>
#include <utility>

#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "documents/pvox_integrity.h"
#include "pelvox/format.h"
#include "pelvox/patch.h"
#include "pelvox/path.h"

using pelvox::UMap;
using pelvox::USeq;
using pelvox::ValueKind;
using pelvox::ValuePtr;

namespace document_merge {

// Splits a path into keys, indexes and bracketed identities, taking malformed pieces as far as
// they go. `persons."a.b"[2][->person/x]` gives the key persons, the key a.b, the index 2 and the
// identity ->person/x.
std::vector<Step> steps(std::string_view path) {
  std::vector<Step> out;
  std::size_t i = 0;
  while (i < path.size()) {
    const char c = path[i];
    if (c == '.') {
      ++i;
      continue;
    }
    if (c == '"') {
      // A quoted key runs to the first unescaped quote; an unclosed one runs
      // to the end.
      std::string key;
      ++i;
      while (i < path.size() && path[i] != '"') {
        // Drops the backslash and takes the next character as it is, which undoes the escaping
        // done in _bodyPath. A backslash at the very end of the path is kept.
        if (path[i] == '\\' && i + 1 < path.size()) ++i;
        key += path[i++];
      }
      if (i < path.size()) ++i;
      out.push_back(Step{.key = std::move(key)});
      continue;
    }
    if (c == '[') {
      const std::size_t close = path.find(']', i + 1);
      const std::size_t end = close == std::string_view::npos ? path.size() : close;
      const std::string content(path.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? path.size() : close + 1;
      long long index = 0;
      const char* first = content.data();
      const char* last = first + content.size();
      const auto [ptr, ec] = std::from_chars(first, last, index);
      // The whole content must read as a number. "12a", an empty pair of brackets and a number too
      // large for long long all become identities, while "-1" is an index.
      if (!content.empty() && ec == std::errc() && ptr == last) {
        out.push_back(Step{.index = index});
      } else {
        out.push_back(Step{.identity = content});
      }
      continue;
    }
    // A stray "]" must be stepped over here: the key scan below stops at it without moving on, so
    // the loop would add empty keys for ever.
    if (c == ']') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < path.size() && path[end] != '.' && path[end] != '[' && path[end] != ']' && path[end] != '"') ++end;
    out.push_back(Step{.key = std::string(path.substr(i, end - i))});
    i = end;
  }
  return out;
}

std::string compact(const ValuePtr& value) {
  std::string text;
  try {
    text = pelvox::formatValue(value);
  } catch (const std::exception&) {
    // One value that cannot be formatted shows as "?" and does not stop the other conflicts from
    // being described.
    return "?";
  }
  std::string out;
  out.reserve(text.size());
  bool pendingSpace = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = base::decodeUtf8(text, pos);
    if (base::isWhiteSpace(cp)) {
      // A space is written only between two visible characters: leading white space sets nothing,
      // and a trailing run has no character after it to bring it out. " a \n b " becomes "a b".
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out.append(text, start, pos - start);
  }
  // The limit counts UTF-16 units, not bytes. A longer text is cut at 157 units to leave room for
  // the ellipsis.
  if (base::utf16Length(out) > 160) return base::cutUtf16(out, 157) + "…";
  return out;
}

}  // namespace document_merge

namespace {

using document_merge::Step;

// Annotations can be nested, so they are peeled off until a plain value is left. The lookups below
// pass null for absent values, so this depends on pelvox::as accepting a null pointer.
ValuePtr _bare(ValuePtr value) {
  while (const auto* annotated = pelvox::as<pelvox::UAnnotated>(value.get())) value = annotated->value();
  return value;
}

// Makes any std::exception from the path lookup read as "not there"; callers cannot tell an absent
// entry from a failed lookup.
ValuePtr _at(const ValuePtr& value, std::string_view path) {
  if (!value) return nullptr;
  try {
    return pelvox::valueAt(value, path);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Compares `key` literally, where _at reads its argument as a path, so a key with a dot in it is
// found here as it stands. With equal keys the first entry wins.
ValuePtr _get(const ValuePtr& value, std::string_view key) {
  const ValuePtr bare = _bare(value);
  const auto* map = pelvox::as<UMap>(bare.get());
  if (map == nullptr) return nullptr;
  for (const auto& entry : map->entries()) {
    if (entry.key.text() == key) return entry.value;
  }
  return nullptr;
}

// Strict about the kind: a symbol or number under the key gives none, just like a missing key.
// _symbol is as strict the other way.
std::optional<std::string> _text(const ValuePtr& value, std::string_view key) {
  const ValuePtr entry = _bare(_get(value, key));
  if (const auto* text = pelvox::as<pelvox::UText>(entry.get())) return text->text();
  return std::nullopt;
}

std::optional<std::string> _symbol(const ValuePtr& value, std::string_view key) {
  const ValuePtr entry = _bare(_get(value, key));
  if (const auto* symbol = pelvox::as<pelvox::USymbol>(entry.get())) return symbol->name();
  return std::nullopt;
}

// A missing key, a value of another kind and an empty sequence all give an empty list, so callers
// can loop without testing.
std::vector<ValuePtr> _seq(const ValuePtr& value, std::string_view key) {
  const ValuePtr entry = _bare(_get(value, key));
  if (const auto* seq = pelvox::as<USeq>(entry.get())) return seq->items();
  return {};
}

std::optional<std::string> _refName(const ValuePtr& value) {
  const ValuePtr bare = _bare(value);
  const auto* reference = pelvox::as<pelvox::UReference>(bare.get());
  if (reference == nullptr) return std::nullopt;
  const std::string& name = reference->name();
  // Without the "@", callers can test for "person/" whichever way the name is stored.
  return name.starts_with('@') ? name.substr(1) : name;
}

// Parts without text or with blank text are skipped, so no double spaces arise. An empty result
// tells the callers to fall back to other wording.
std::string _partsText(pelvox::ListView<ValuePtr> parts) {
  std::string out;
  for (const auto& part : parts) {
    const auto text = _text(part, "part");
    if (!text) continue;
    const std::string_view trimmed = base::trimView(*text);
    if (trimmed.empty()) continue;
    if (!out.empty()) out += ' ';
    out += trimmed;
  }
  return out;
}

std::string _nameText(const ValuePtr& name) { return _partsText(_seq(name, "parts")); }

std::string _label(std::string_view text) {
  if (text.empty()) return {};
  std::string spaced(text);
  for (char& c : spaced) {
    if (c == '-') c = ' ';
  }
  // Moves `pos` past the first code point, so that a first letter of several bytes is upper-cased
  // whole: "same-as" becomes "Same as".
  std::size_t pos = 0;
  base::decodeUtf8(spaced, pos);
  return base::toUpperFull(std::string_view(spaced).substr(0, pos)) + spaced.substr(pos);
}

std::string _detailLabel(const std::string& key) {
  // An empty label makes _detail leave the step out. Keys that share a label, such as "assertion"
  // and "from", show once when one follows the other.
  static const std::map<std::string, std::string, std::less<>> labels = {
      {"names", "Name"},
      {"parts", ""},
      {"part", ""},
      {"date", "Date"},
      {"place", "Place"},
      {"note", "Note"},
      {"sex", "Sex"},
      {"gender", "Gender"},
      {"basis", "Kind of parentage"},
      {"formality", "Kind of union"},
      {"began", "Began"},
      {"ended", "Ended"},
      {"media", "Photos"},
      {"crop", "Crop"},
      {"assertion", "Evidence"},
      {"from", "Evidence"},
      {"confidence", "Confidence"},
      {"participants", "People involved"},
      {"attributes", "Facts"},
      {"identifiers", "Identifiers"},
      {"type", "Type"},
      {"title", "Title"},
      {"value", "Value"},
      {"unifies", "Records it rests on"},
      {"same-as", "Same person as"},
      {"sensitivity", "Privacy"},
      {"framing", "Photo framing"},
      {"primary", "Main photo"},
  };
  const auto it = labels.find(key);
  return it != labels.end() ? it->second : _label(key);
}

// Two absent values are the same, an absent and a present one are not; equalValues is reached only
// with both present.
bool _same(const ValuePtr& a, const ValuePtr& b) {
  if (!a || !b) return !a && !b;
  return pelvox::equalValues(a, b);
}

ValuePtr _apply(const ValuePtr& value, const pelvox::PatchOperation& operation) {
  return pelvox::editValues(value, {operation}).value;
}

// Null means that the patch was refused. Only PatchException is turned into null; any other
// exception still reaches the caller.
ValuePtr _tryApply(const ValuePtr& value, const pelvox::PatchOperation& operation) {
  try {
    return _apply(value, operation);
  } catch (const pelvox::PatchException&) {
    return nullptr;
  }
}

// The subject block of a document as a value handle of its own.
ValuePtr _body(const ValuePtr& document) {
  if (!document) return nullptr;
  const UMap* body = pvox_integrity::pvoxBody(document);
  if (body == nullptr) return nullptr;
  return ValuePtr(body);
}

// Words the conflicts of one merge. The three bodies are worked out once and used for every
// conflict; one of them is null where its document is null or has no body, so loops over them must
// allow for that.
class Describer {
 public:
  Describer(const ValuePtr& original, const ValuePtr& mine, const ValuePtr& theirs)
      : bodies_{_body(original), _body(mine), _body(theirs)} {}

  MergeConflictItem call(const pelvox::MergeConflict& conflict) const {
    std::vector<Step> steps = document_merge::steps(conflict.path);
    if (!steps.empty() && steps.front().key) {
      bool missing = false;
      for (const auto& body : bodies_) {
        if (body && !_get(body, *steps.front().key)) missing = true;
      }
      if (missing) steps.erase(steps.begin());
    }
    // _subject uses up the steps that name the entry, and what it leaves over becomes the detail.
    auto [subject, rest] = _subject(steps);
    std::string detail = _detail(rest);
    std::string originalText = conflict.base ? _show(conflict.base) : "(nothing)";
    // An absent side is a removal only if the original had the value. Without an original nothing
    // was there to remove, so it reads "(nothing)".
    const auto sideText = [&](const ValuePtr& side) -> std::string {
      if (side) return _show(side);
      return conflict.base ? "(removed)" : "(nothing)";
    };
    return MergeConflictItem(conflict, std::move(subject), std::move(detail), std::move(originalText),
                             sideText(conflict.ours), sideText(conflict.theirs));
  }

 private:
  // `path` is relative to a body. An entry that only one side added is still found, as the bodies
  // without it give null and the search goes on.
  ValuePtr _find(std::string_view path) const {
    for (const auto& body : bodies_) {
      if (ValuePtr found = _at(body, path)) return found;
    }
    return nullptr;
  }

  // Writes steps back as a path. Each key is quoted, needed or not, so that a dot or bracket
  // inside it does not split it when the path is read again.
  static std::string _bodyPath(const std::vector<Step>& steps) {
    std::string out;
    for (const Step& step : steps) {
      if (step.key) {
        if (!out.empty()) out += '.';
        out += '"';
        for (const char c : *step.key) {
          if (c == '\\' || c == '"') out += '\\';
          out += c;
        }
        out += '"';
      } else if (step.identity) {
        out += '[' + *step.identity + ']';
      } else {
        // steps() fills exactly one of key, identity and index, so with the other two ruled out
        // the index is set.
        out += '[' + std::to_string(*step.index) + ']';
      }
    }
    return out;
  }

  // Splits the steps into a name for the entry and the steps inside it. The steps persons, p1,
  // names give the person's name and leave names; a first key not known here takes one step and
  // leaves the rest.
  std::pair<std::string, std::vector<Step>> _subject(const std::vector<Step>& steps) const {
    if (steps.empty()) return {"The whole tree", {}};
    const std::optional<std::string>& first = steps[0].key;
    const bool keyed = steps.size() >= 2 && steps[1].key.has_value();
    // `n` must not exceed the number of steps: 2 is passed only after a check that two exist, and
    // 1 after the empty case has returned.
    const auto restFrom = [&](std::size_t n) { return std::vector<Step>(steps.begin() + n, steps.end()); };
    if (first && keyed) {
      const std::string& k = *steps[1].key;
      if (*first == "persons") return {_personName(k), restFrom(2)};
      if (*first == "events") return {_eventName(k), restFrom(2)};
    }
    // The second step of a relation may be an index or an identity, not just a key, so the
    // relation is looked up by a rebuilt path and this test stands apart from the keyed ones.
    if (first && *first == "relations" && steps.size() >= 2) {
      return {_relationName(_find(_bodyPath(_firstSteps(steps, 2)))), restFrom(2)};
    }
    if (first && keyed) {
      const std::string& k = *steps[1].key;
      if (*first == "places") return {"Place: " + _text(_find("places." + k), "name").value_or(k), restFrom(2)};
      if (*first == "sources") return {"Source: " + _text(_find("sources." + k), "title").value_or(k), restFrom(2)};
      if (*first == "records") return {"Record " + k, restFrom(2)};
      if (*first == "media") return {"Picture: " + _mediaName(k), restFrom(2)};
      if (*first == "personas") return {_personaName(k) + " (as a record names them)", restFrom(2)};
    }
    return {first ? _label(*first) : std::string(), restFrom(1)};
  }

  static std::vector<Step> _firstSteps(const std::vector<Step>& steps, std::size_t n) {
    return std::vector<Step>(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(n));
  }

  // Joins the labels of the steps inside an entry. Indexes and plain identities add nothing, so
  // names, [0], parts, [1], part comes out as just "Name". With no label left, the conflict is
  // about the entry as a whole.
  std::string _detail(const std::vector<Step>& rest) const {
    std::vector<std::string> labels;
    for (const Step& step : rest) {
      // An identity such as "->person/p1" points to another entry. Wrapped as a reference it goes
      // through _show, which gives that entry's name.
      if (step.identity && step.identity->starts_with("->")) {
        labels.push_back(_show(pelvox::mk<pelvox::UReference>(step.identity->substr(2))));
        continue;
      }
      if (!step.key) continue;
      std::string label = _detailLabel(*step.key);
      if (label.empty() || (!labels.empty() && labels.back() == label)) continue;
      labels.push_back(std::move(label));
    }
    if (labels.empty()) return "The whole entry";
    std::string out;
    for (const auto& label : labels) {
      if (!out.empty()) out += " › ";
      out += label;
    }
    return out;
  }

  std::string _mediaName(const std::string& k) const {
    const ValuePtr media = _find("media." + k);
    if (auto title = _text(media, "title")) return *title;
    if (auto file = _text(media, "file")) return *file;
    return k;
  }

  // Looks at the first name alone. If that one has no text, the key is shown even when later names
  // have some.
  std::string _personName(const std::string& k) const {
    const auto names = _seq(_find("persons." + k), "names");
    if (!names.empty()) {
      std::string text = _nameText(names.front());
      if (!text.empty()) return text;
    }
    return "Person " + k;
  }

  std::string _personaName(const std::string& k) const {
    std::string text = _nameText(_get(_find("personas." + k), "as-named"));
    return text.empty() ? "Persona " + k : text;
  }

  // The person a reference names, when it names one ("person/<key>").
  std::optional<std::string> _personOf(const ValuePtr& reference) const {
    const auto target = _refName(reference);
    if (!target || !target->starts_with("person/")) return std::nullopt;
    return _personName(target->substr(7));
  }

  // Participants whose "who" is not a reference to a person are left out. An event of type
  // marriage with two persons reads "Marriage of A and B", and without any person just "Marriage".
  std::string _eventName(const std::string& k) const {
    const ValuePtr event = _find("events." + k);
    const auto type = _symbol(event, "type");
    std::string label = type ? _label(*type) : "Event";
    std::string people;
    for (const auto& participant : _seq(event, "participants")) {
      const auto person = _personOf(_get(participant, "who"));
      if (!person) continue;
      if (!people.empty()) people += " and ";
      people += *person;
    }
    return people.empty() ? label : label + " of " + people;
  }

  std::string _relationName(const ValuePtr& relation) const {
    const std::string from = _personOf(_get(relation, "from")).value_or("?");
    const std::string to = _personOf(_get(relation, "to")).value_or("?");
    const auto type = _symbol(relation, "type");
    // A relation that was not found is null and has no type, so it ends here and the "?" names
    // above are not shown.
    if (!type) return "A relationship";
    if (*type == "parent-of") return from + " as parent of " + to;
    if (*type == "spouse-of") return "Union of " + from + " and " + to;
    return _label(*type) + ": " + from + " and " + to;
  }

  // A point in time may be held as a timestamp, a text or an integer; a missing value or one of
  // another kind gives "?".
  static std::string _point(const ValuePtr& date, std::string_view key) {
    const ValuePtr value = _bare(_get(date, key));
    if (const auto* stamp = pelvox::as<pelvox::UTimestamp>(value.get())) return stamp->text();
    if (const auto* text = pelvox::as<pelvox::UText>(value.get())) return text->text();
    if (const auto* integer = pelvox::as<pelvox::UInt>(value.get())) return integer->value().str();
    return "?";
  }

  // The form picks the wording: before with the value 1850 gives "before 1850". An unknown or
  // missing form shows the whole map in compact form. The wording under "as-written" is added in
  // each case where there is one.
  static std::string _dateText(const ValuePtr& date) {
    const auto form = _symbol(date, "form").value_or("");
    std::string text;
    if (form == "on" || form == "in") {
      text = _point(date, "value");
    } else if (form == "about" || form == "before" || form == "after") {
      text = form + " " + _point(date, "value");
    } else if (form == "between") {
      text = "between " + _point(date, "earliest") + " and " + _point(date, "latest");
    } else {
      text = document_merge::compact(date);
    }
    if (const auto written = _text(date, "as-written")) text += " (written “" + *written + "”)";
    return text;
  }

  std::string _referenceText(const std::string& target) const {
    // Splits at the first slash only, so the key may hold further ones. A target without a kind,
    // or of a kind not listed below, is shown as it is.
    const std::size_t slash = target.find('/');
    if (slash == std::string::npos || slash == 0) return target;
    const std::string kind = target.substr(0, slash);
    const std::string key = target.substr(slash + 1);
    if (kind == "person") return _personName(key);
    if (kind == "place") return _text(_find("places." + key), "name").value_or(key);
    if (kind == "media") return _mediaName(key);
    if (kind == "source") return _text(_find("sources." + key), "title").value_or(key);
    return target;
  }

  // Tells what a map stands for by the keys it holds, so the order of the tests matters: one with
  // both "parts" and "confidence" reads as a name, and goes on to the later tests only if that
  // name is empty.
  std::string _mapText(const ValuePtr& value, const UMap& map) const {
    if (map.get("form") && map.get("calendar")) return _dateText(value);
    if (map.get("parts")) {
      std::string name = _nameText(value);
      if (!name.empty()) return name;
    }
    if (map.get("confidence")) {
      std::string out;
      if (const auto confidence = _symbol(value, "confidence")) out = _label(*confidence) + ", ";
      const std::size_t count = _seq(value, "from").size();
      // The count is the number of items under "from", so a missing list reads "0 pieces of
      // evidence" and a single item "1 piece of evidence".
      out += std::to_string(count) + " piece" + (count == 1 ? "" : "s") + " of evidence";
      return out;
    }
    if (map.get("says")) return "“" + _text(value, "says").value_or("") + "”";
    if (const ValuePtr who = map.get("who")) {
      std::string out = _show(who);
      if (const auto role = _symbol(value, "role")) out += " (" + _label(*role) + ")";
      return out;
    }
    return document_merge::compact(value);
  }

  std::string _seqText(const USeq& seq) const {
    // Has to come first: allParts would stay true for an empty sequence, and the result would be
    // an empty string.
    if (seq.items().empty()) return "(none)";
    bool allParts = true;
    for (const auto& item : seq.items()) {
      // A single item without "part" turns the whole sequence into a comma-separated list.
      if (!_get(item, "part")) allParts = false;
    }
    if (allParts) {
      std::string name = _partsText(seq.items());
      if (!name.empty()) return name;
    }
    std::string out;
    for (const auto& item : seq.items()) {
      if (!out.empty()) out += ", ";
      out += _show(item);
    }
    return out;
  }

 public:
  // Words a value by its kind. Maps and sequences call back into this method for what they hold,
  // so nested values are worded by the same rules.
  std::string _show(const ValuePtr& shown) const {
    if (!shown) return "(removed)";
    const ValuePtr value = _bare(shown);
    // The casts below are unchecked and rely on kind() naming the concrete type. Annotations must
    // be gone by now, or the kind would be that of the wrapper.
    switch (value->kind()) {
      case ValueKind::timestamp:
        return static_cast<const pelvox::UTimestamp&>(*value).text();
      case ValueKind::reference:
        return _referenceText(*_refName(value));
      case ValueKind::symbol:
        return _label(static_cast<const pelvox::USymbol&>(*value).name());
      case ValueKind::map:
        return _mapText(value, static_cast<const UMap&>(*value));
      case ValueKind::seq:
        return _seqText(static_cast<const USeq&>(*value));
      case ValueKind::text: {
        const std::string& text = static_cast<const pelvox::UText&>(*value).text();
        return text.empty() ? "(empty)" : text;
      }
      case ValueKind::integer:
        return static_cast<const pelvox::UInt&>(*value).value().str();
      case ValueKind::boolean:
        return static_cast<const pelvox::UBool&>(*value).value() ? "yes" : "no";
      default:
        return document_merge::compact(value);
    }
  }

 private:
  // Original, mine, theirs: every lookup takes the first body that has it.
  std::vector<ValuePtr> bodies_;
};

}  // namespace

MergeConflictItem::MergeConflictItem(pelvox::MergeConflict conflict, std::string subject, std::string detail,
                                     std::string originalText, std::string mineText, std::string theirsText)
    : conflict_(std::move(conflict)),
      subject_(std::move(subject)),
      detail_(std::move(detail)),
      originalText_(std::move(originalText)),
      mineText_(std::move(mineText)),
      theirsText_(std::move(theirsText)) {}

// Tells whether the original is a third choice, unlike both mine and theirs. Absence counts as a
// value: two different additions with no original give true, while a side left unchanged gives
// false.
bool MergeConflictItem::originalDiffers() const {
  return !_same(conflict_.base, conflict_.ours) && !_same(conflict_.base, conflict_.theirs);
}

DocumentMerge::DocumentMerge(ValuePtr original, ValuePtr mine, ValuePtr theirs, ValuePtr merged,
                             std::vector<MergeConflictItem> items)
    : original_(std::move(original)),
      mine_(std::move(mine)),
      theirs_(std::move(theirs)),
      merged_(std::move(merged)),
      items_(std::move(items)) {}

DocumentMerge DocumentMerge::of(ValuePtr original, ValuePtr mine, ValuePtr theirs) {
  pelvox::MergeResult result = pelvox::mergeValues(original, mine, theirs);
  // Takes its bodies from the inputs before the last statement moves them away, so that statement
  // must stay last.
  const Describer describer(original, mine, theirs);
  std::vector<MergeConflictItem> items;
  items.reserve(result.conflicts().size());
  for (const auto& conflict : result.conflicts()) items.push_back(describer.call(conflict));
  return DocumentMerge(std::move(original), std::move(mine), std::move(theirs), result.value(), std::move(items));
}

// Edits local handles and returns a new merge, leaving this one's members alone. There must be an
// answer for each conflict path, or it throws; answers for other paths are ignored. The result
// carries whatever conflicts the second merge reports.
DocumentMerge DocumentMerge::resolve(const std::map<std::string, MergePick>& answers) const {
  ValuePtr original = original_;
  ValuePtr sides[2] = {mine_, theirs_};
  for (const MergeConflictItem& item : items_) {
    const pelvox::MergeConflict& conflict = item.conflict();
    const auto answer = answers.find(conflict.path);
    if (answer == answers.end()) throw std::invalid_argument("No answer for " + conflict.path);
    // May be null: choosing a version in which the entry is absent means that the entry has to go.
    const ValuePtr& chosen = answer->second == MergePick::original ? conflict.base
                             : answer->second == MergePick::theirs ? conflict.theirs
                                                                   : conflict.ours;
    bool notAdded = false;
    // Brings both sides to the chosen value, so that they agree at this path when merged again. A
    // side that already has it, or lacks it when nothing is chosen, is left as it is.
    for (ValuePtr& side : sides) {
      const ValuePtr current = _at(side, conflict.path);
      if (current && !chosen) {
        side = _apply(side, pelvox::PatchOperation("drop", conflict.path, current));
      } else if (current && chosen && !_same(current, chosen)) {
        side = _apply(side, pelvox::PatchOperation("set", conflict.path, current, chosen));
      } else if (!current && chosen) {
        // A refused addition leaves the side as it was and is only noted. Drops and sets go
        // through _apply, so a refusal there leaves resolve as an exception.
        if (ValuePtr added = _tryApply(side, pelvox::PatchOperation("add", conflict.path, nullptr, chosen))) {
          side = std::move(added);
        } else {
          notAdded = true;
        }
      }
    }
    // A side that could not take the value still lacks it. With the entry gone from the original
    // too, that lack no longer counts as a removal set against the other side's value.
    if (notAdded) {
      if (const ValuePtr old = _at(original, conflict.path)) {
        original = _apply(original, pelvox::PatchOperation("drop", conflict.path, old));
      }
    }
  }
  return of(std::move(original), std::move(sides[0]), std::move(sides[1]));
}
