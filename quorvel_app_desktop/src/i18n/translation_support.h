#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>

#include <QHash>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "i18n/app_locale.h"

// One argument of a template: a text as it stands or a whole number in plain decimal digits.
// There is no default constructor, so leaving a named argument out of a call does not compile.
class TranslationArg {
 public:
  TranslationArg(const QString& text) : text_(text) {}
  TranslationArg(QString&& text) : text_(std::move(text)) {}
  TranslationArg(const char* text) : text_(QString::fromUtf8(text)) {}
  TranslationArg(QStringView text) : text_(text.toString()) {}
  TranslationArg(QLatin1String text) : text_(text) {}
  template <std::integral I>
  requires(!std::same_as<std::remove_cv_t<I>, bool> && !std::same_as<std::remove_cv_t<I>, char>)
      TranslationArg(I number)
      : text_(QString::number(number)) {}

  const QString& text() const { return text_; }

 private:
  QString text_;
};

// A template of one locale: literal pieces and argument slots, prepared at build time.
class TranslationTemplate {
 public:
  struct Piece {
    const char16_t* text;  // literal piece, or null for an argument
    qsizetype size;
    int arg;  // index into the template's parameter list, -1 for a literal
  };

  TranslationTemplate() = default;
  template <std::size_t N>
  constexpr explicit TranslationTemplate(const Piece (&pieces)[N]) : pieces_(pieces), count_(N) {}

  // The pieces joined with the arguments, given in parameter-list order.
  QString render(std::initializer_list<QStringView> args) const;
  // The same with arguments by name; nothing when one is missing.
  std::optional<QString> render(const QStringList& params, const QHash<QString, QString>& args) const;
  // The template as written in the table, placeholders in braces.
  QString source(const QStringList& params) const;

 private:
  const Piece* pieces_ = nullptr;
  std::size_t count_ = 0;
};

// The answer of the dotted-key lookup: a text, or a template with its parameter names.
class TranslationEntry {
 public:
  explicit TranslationEntry(const QString& text) : text_(text) {}
  TranslationEntry(const TranslationTemplate& tpl, QStringList params)
      : template_(tpl), params_(std::move(params)) {}

  bool isTemplate() const { return template_.has_value(); }
  // The text of a plain key; a template's text with its placeholders in braces.
  QString text() const { return template_ ? template_->source(params_) : text_; }
  const QStringList& parameters() const { return params_; }
  // A plain text as it stands; a template filled with the named arguments, nothing if one is missing.
  std::optional<QString> operator()(const QHash<QString, QString>& args = {}) const;

 private:
  QString text_;
  std::optional<TranslationTemplate> template_;
  QStringList params_;
};

// Gives the value of a named setting shown inside texts (support e-mail, telephones) for a locale.
using TranslationSettingLookup = std::function<QString(AppLocale locale, QStringView name)>;

// Replaces every ${name} in a table text with the setting's value (empty when there is no lookup).
QString substituteTranslationSettings(QStringView raw, AppLocale locale,
                                      const TranslationSettingLookup& value);
