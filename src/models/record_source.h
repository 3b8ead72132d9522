#pragma once
// The text a GEDCOM record was read from: its stretch of the file's text,
// line ends included as they stood (but not the last line's end). Every
// record of one file shares that file's text, so a handle is small. The
// GEDCOM writer gives a record that is unchanged since it was read back as
// this text, and places the parts of a changed record that were not edited
// where they stood in it.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class RecordSource {
 public:
  RecordSource() = default;
  // The stretch [begin, end) of `text`; empty when `text` is null.
  RecordSource(std::shared_ptr<const std::string> text, std::size_t begin, std::size_t end)
      : text_(std::move(text)), begin_(begin), end_(end) {
    if (!text_ || begin_ > end_ || end_ > text_->size()) *this = RecordSource();
  }

  bool empty() const { return text_ == nullptr; }
  std::string_view text() const {
    return text_ ? std::string_view(*text_).substr(begin_, end_ - begin_) : std::string_view();
  }

 private:
  std::shared_ptr<const std::string> text_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};
