/*
 * Wraps a report's body under its key and identifier, and formats that value as the document text.
 */
#include "reports/report_engine.h"

#include "pelvox/format.h"
#include "reports/rich_document.h"

pelvox::ValuePtr RichReport::value() const {
  return rich_document::rdMap({{key, rich_document::rdId(id, body)}});
}

std::string RichReport::text() const {
  return pelvox::formatDocument(pelvox::PelvoxDocument{pelvox::PelvoxHeader{0, id}, value()});
}
