/*
 * Finds the application's scope for a widget through a property on its top-level window, and
 * builds the two state objects on first use.
 */
#include "screens/shell/app_scope.h"

#include <QCoro/QCoroTask>
#include <QVariant>
#include <QWidget>

namespace {
const char* const kScopeProperty = "veldraAppScope";
AppScope* lastScope = nullptr;
}  // namespace

AppScope::AppScope(Factories factories, ShellScreens screens, QObject* parent)
    : QObject(parent), factories_(std::move(factories)), screens_(std::move(screens)) {
  lastScope = this;
}

void AppScope::attachTo(QWidget* window) {
  window->setProperty(kScopeProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

AppScope* AppScope::of(const QWidget* widget) {
  if (widget) {
    // A widget not yet placed in a window is its own `window()`, has no such property and falls
    // through to `lastScope`.
    if (auto* scope = qobject_cast<AppScope*>(widget->window()->property(kScopeProperty).value<QObject*>())) {
      return scope;
    }
  }
  // The application has one scope; a window made without one uses it.
  return lastScope;
}

AppScope::~AppScope() {
  // A scope made later may have taken the pointer over; it must stay.
  if (lastScope == this) lastScope = nullptr;
  if (gedcom_) gedcom_->dispose();
}

AuthProvider& AppScope::authProvider() {
  if (!auth_) {
    // Assigned before `init` starts, so a call back into this getter finds the object instead of
    // making a second.
    auth_ = factories_.auth();
    // Started without waiting; it ends by notifying.
    [](AuthProvider* auth) -> QCoro::Task<void> { co_await auth->init(); }(auth_.get());
  }
  return *auth_;
}

GedcomProvider& AppScope::gedcomProvider() {
  if (!gedcom_) gedcom_ = factories_.gedcom();
  return *gedcom_;
}
