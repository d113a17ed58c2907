#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include "i18n/translations.h"

// Sits at the top of the view tree and hands its translation object to the views below; when the
// locale switches to another object it emits translationsChanged so that dependent views rebuild.
class TranslationProvider : public QObject {
  Q_OBJECT

 public:
  explicit TranslationProvider(LocaleSettings& settings, QObject* parent = nullptr);
  ~TranslationProvider() override;

  const Translations& translations() const { return *current_; }

  // Makes this provider the one of every view below `root` (the module application's top view).
  void attachTo(QObject* root);

  // The nearest provider above `view` (the view itself included), or null.
  static TranslationProvider* find(const QObject* view);
  // The translation object of the nearest provider above `view`; stops the program when there is none.
  static const Translations& of(const QObject* view);

 signals:
  void translationsChanged(const Translations& translations);

 private:
  void onLocaleChanged(AppLocale locale);

  LocaleSettings& settings_;
  const Translations* current_;
  int listenerId_ = 0;
  QList<QPointer<QObject>> roots_;
};
