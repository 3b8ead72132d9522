/*
 * Supplies the renderer tests with small report values to draw, ways to search the pages that come
 * back, and access to outside commands and scratch files. A body from bodyWith, filled with para
 * blocks, is wrapped by reportOf into a RichReport; itemsOf and findText then look through the
 * items of a rendered page.
 */
#pragma once
// Builders and readers shared by the PDF renderer's tests.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reports/pdf_page_model.h"
#include "reports/report_engine.h"
#include "reports/rich_document.h"
#include "reports_fixtures.h"

namespace reports_test {

// The cast is unchecked, so body must hold a UMap, such as the map bodyWith builds.
inline RichReport reportOf(const ValuePtr& body, std::string title = "Fixture") {
  return RichReport{"document/veldra-report-x/v0", "report", std::move(title),
                    pelvox::static_pointer_cast<const pelvox::UMap>(body), {}};
}

// A small document of 10 pt text and a 14 pt bold heading, on the default
// page (595 × 842, margins 56 and 50) unless pages are given.
inline ValuePtr bodyWith(std::vector<ValuePtr> content, ValuePtr pages = nullptr, ValuePtr numbering = nullptr) {
  using namespace rich_document;
  return rdMap({{"title", txt("Fixture")},
                {"defaults", rdMap({{"size", rdPt(10)}})},
                {"styles", rdMap({{"heading", rdMap({{"properties", rdMap({{"size", rdPt(14)}, {"weight", rdInt(700)}})}})}})},
                {"numbering", std::move(numbering)},
                {"pages", std::move(pages)},
                {"content", rdSeq(std::move(content))}});
}

inline ValuePtr para(std::string text, ValuePtr format = nullptr) {
  return rich_document::rdParagraph({rich_document::rdRun(std::move(text))}, "body", std::move(format));
}

template <typename T>
std::vector<T> itemsOf(const report_renderers::PdfPage& page) {
  std::vector<T> out;
  for (const auto& item : page.items) {
    if (const T* found = std::get_if<T>(&item)) out.push_back(*found);
  }
  return out;
}

// The whole text must match and the first match wins. The pointer leads into page.items, so the
// page must outlive it; null means no match.
inline const report_renderers::PdfText* findText(const report_renderers::PdfPage& page, const std::string& text) {
  for (const auto& item : page.items) {
    const auto* found = std::get_if<report_renderers::PdfText>(&item);
    if (found && found->text == text) return found;
  }
  return nullptr;
}

inline bool haveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A folder of its own under the temporary folder, removed at the end.
class ScratchDir {
 public:
  // The process id keeps test programs that run side by side apart, but two objects of one name in
  // the same process share a folder.
  explicit ScratchDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    // With the error_code overload a failed removal is dropped instead of thrown out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path file(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = path_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The standard output of a command.
inline std::string commandOutput(const std::string& command) {
  std::string out;
  // When popen fails the result is empty, the same as for a command that prints nothing.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t read;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, read);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace reports_test
