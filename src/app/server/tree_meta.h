#pragma once
// The summary of one family tree kept on the storage server.
#include <QDateTime>
#include <string>

#include "app/server/collection.h"

struct TreeMeta {
  std::string id;
  // "Untitled" when the record has no name.
  std::string name;
  // The epoch when the record's "updated" is missing or unreadable.
  QDateTime updated;
  // The record was made just now (`createTree`) and holds no family tree
  // yet: opening it starts an empty tree that its first edit stores.
  bool justCreated = false;

  // Throws DovrineMalformedAnswer when the record's "id" is not text.
  static TreeMeta fromRecord(const DovrineRecord& record);
};
