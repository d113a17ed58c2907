/*
 * Joins template pieces into texts and puts settings into raw table texts. A template is filled by
 * argument position or, through the parameter list, by name; an entry without a template returns
 * its stored text.
 */
#include "i18n/translation_support.h"

QString TranslationTemplate::render(std::initializer_list<QStringView> args) const {
  QString out;
  for (std::size_t i = 0; i < count_; ++i) {
    const Piece& p = pieces_[i];
    if (p.arg < 0) {
      out += QStringView(p.text, p.size);
    } else if (static_cast<std::size_t>(p.arg) < args.size()) {
      // A slot beyond the given arguments adds nothing, while the named form returns no text at
      // all.
      out += *(args.begin() + p.arg);
    }
  }
  return out;
}

std::optional<QString> TranslationTemplate::render(const QStringList& params,
                                                   const QHash<QString, QString>& args) const {
  QString out;
  for (std::size_t i = 0; i < count_; ++i) {
    const Piece& p = pieces_[i];
    if (p.arg < 0) {
      out += QStringView(p.text, p.size);
      continue;
    }
    const auto it = args.constFind(params.value(p.arg));
    if (it == args.constEnd()) return std::nullopt;
    out += *it;
  }
  return out;
}

QString TranslationTemplate::source(const QStringList& params) const {
  QString out;
  for (std::size_t i = 0; i < count_; ++i) {
    const Piece& p = pieces_[i];
    if (p.arg < 0) {
      out += QStringView(p.text, p.size);
    } else {
      out += u'{' + params.value(p.arg) + u'}';
    }
  }
  return out;
}

std::optional<QString> TranslationEntry::operator()(const QHash<QString, QString>& args) const {
  if (!template_) return text_;
  return template_->render(params_, args);
}

QString substituteTranslationSettings(QStringView raw, AppLocale locale,
                                      const TranslationSettingLookup& value) {
  QString out;
  qsizetype i = 0;
  // In "a${x}b" the name starts at 3 and the brace closes at 4, so copying goes on at 5. Inserted
  // values are not searched again, and an unclosed "${" stays as it stands.
  while (i < raw.size()) {
    const qsizetype open = raw.indexOf(u"${", i);
    if (open < 0) break;
    const qsizetype close = raw.indexOf(u'}', open + 2);
    if (close < 0) break;
    out += raw.mid(i, open - i);
    if (value) out += value(locale, raw.mid(open + 2, close - open - 2));
    i = close + 1;
  }
  out += raw.mid(i);
  return out;
}
