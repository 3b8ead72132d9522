#pragma once
// A built report: the rich document every builder returns, with the table
// that becomes its CSV file.
#include <memory>
#include <string>
#include <vector>

#include "pelvox/model.h"

// Column titles and rows of texts, each row as long as the header.
struct ReportTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

struct RichReport {
  // "document/veldra-<kind>-<anchor>/v0".
  std::string id;
  // "report" for text reports, "chart" for the wall chart.
  std::string key;
  std::string title;
  // The rich-document body.
  pelvox::Ref<const pelvox::UMap> body;
  ReportTable table;

  // The map with the one entry `key` -> `body` under the identifier `id`.
  pelvox::ValuePtr value() const;
  // The document text: header version 0 labelled `id`, body `value()`.
  std::string text() const;
};
