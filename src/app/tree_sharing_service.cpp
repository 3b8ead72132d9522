/*
 * Holds a client and a source for the current year, and answers every server operation with
 * std::logic_error. No request is sent and the arguments go unused.
 */
#include "app/tree_sharing_service.h"

#include <QDate>
#include <stdexcept>

TreeSharingService::TreeSharingService(std::shared_ptr<DovrineClient> client, CurrentYearFunction currentYear)
    : client_(std::move(client)), currentYear_(std::move(currentYear)) {}

TreeSharingService::~TreeSharingService() = default;

// Calling an empty std::function throws std::bad_function_call, hence the test before the call.
int TreeSharingService::currentYear() const { return currentYear_ ? currentYear_() : QDate::currentDate().year(); }

QCoro::Task<TreeSharing> TreeSharingService::load(std::string, std::string) {
  throw std::logic_error("not built yet");
  // Never reached, but its presence makes the function a coroutine: the exception is kept in the
  // task and thrown where that is awaited. Without it, the call itself would throw. The same holds
  // for the operations below.
  co_return TreeSharing{};
}

QCoro::Task<TreeSharing> TreeSharingService::save(TreeSharing) {
  throw std::logic_error("not built yet");
  co_return TreeSharing{};
}

QCoro::Task<void> TreeSharingService::unshare(std::string) {
  throw std::logic_error("not built yet");
  co_return;
}

QCoro::Task<std::vector<SharedTreeEntry>> TreeSharingService::sharedWithMe() {
  throw std::logic_error("not built yet");
  co_return std::vector<SharedTreeEntry>{};
}

QCoro::Task<void> TreeSharingService::publish(TreeSharing, GedcomDocument, SharedView::PersonKeyFunction) {
  throw std::logic_error("not built yet");
  co_return;
}

QCoro::Task<OpenedSharedTree> TreeSharingService::open(std::string) {
  throw std::logic_error("not built yet");
  co_return OpenedSharedTree{};
}

QCoro::Task<void> TreeSharingService::publishNow(TreeSharing, GedcomDocument, SharedView::PersonKeyFunction) {
  throw std::logic_error("not built yet");
  co_return;
}

QCoro::Task<void> TreeSharingService::deleteAll(std::string, std::string) {
  throw std::logic_error("not built yet");
  co_return;
}
