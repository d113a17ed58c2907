/*
 * Finds a view's translations by walking up its parents until one is a provider or stands in the
 * table of attached roots. Each provider listens to the locale settings from its construction to
 * its destruction, so the settings must outlive it, and emits its signal when a locale brings
 * another translation object.
 */
#include "i18n/translation_provider.h"

#include <QHash>
#include <QtGlobal>

namespace {

// Roots attached to a provider. UI thread only.
QHash<const QObject*, TranslationProvider*>& attachedRoots() {
  static QHash<const QObject*, TranslationProvider*> roots;
  return roots;
}

}  // namespace

TranslationProvider::TranslationProvider(LocaleSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings), current_(&settings.current()) {
  listenerId_ = settings_.addListener([this](AppLocale locale) { onLocaleChanged(locale); });
}

TranslationProvider::~TranslationProvider() {
  settings_.removeListener(listenerId_);
  for (const auto& root : std::as_const(roots_)) {
    // A root attached again to another provider belongs to that one, so an entry is removed only
    // while it still points here.
    if (root && attachedRoots().value(root.data()) == this) attachedRoots().remove(root.data());
  }
}

void TranslationProvider::attachTo(QObject* root) {
  if (!root) return;
  attachedRoots().insert(root, this);
  roots_.append(root);
  connect(root, &QObject::destroyed, this, [root] { attachedRoots().remove(root); });
}

TranslationProvider* TranslationProvider::find(const QObject* view) {
  for (const QObject* o = view; o; o = o->parent()) {
    if (auto* self = qobject_cast<TranslationProvider*>(const_cast<QObject*>(o))) return self;
    if (auto* p = attachedRoots().value(o)) return p;
  }
  return nullptr;
}

const Translations& TranslationProvider::of(const QObject* view) {
  TranslationProvider* provider = find(view);
  if (!provider) {
    qFatal("No TranslationProvider above this view: wrap the application in a TranslationProvider.");
  }
  return provider->translations();
}

void TranslationProvider::onLocaleChanged(AppLocale locale) {
  const Translations* next = &settings_.translations(locale);
  // Compared by address: while the object stays the same, nothing is emitted.
  if (next == current_) return;
  current_ = next;
  emit translationsChanged(*current_);
}
