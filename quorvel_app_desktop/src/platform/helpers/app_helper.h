#pragma once

#include <QString>
#include <QUrl>
#include <functional>

#include "domain/enums/language_enum.h"

// Helpers many services share: links, plain-text alerts and messages, time-stamped output paths and the
// interface language.
class AppHelper {
 public:
  using UriOpener = std::function<bool(const QUrl&)>;
  using LocaleNameSource = std::function<QString()>;

  // Opens an https (or mailto) link with the system's handler. Other links are refused with an alert;
  // a failure to open goes to the error package.
  static void openUri(const QString& link);

  static void displayAlertError(const QString& text);
  static void displayAlertSuccess(const QString& text);
  static void displaySnackBarError(const QString& text);

  // folder + "/" + name + "-" + local "HH-mm-ss dd-MM-yyyy" + extension (with its dot). Separators in
  // the name are replaced, so the result always lies in `folder`.
  static QString getOutputPathFromPathAndFileName(const QString& folder, const QString& name,
                                                  const QString& extension);

  // portuguese when the system locale's name contains "pt_", else english.
  static LanguageEnum getLanguage();
  // Switches the interface to the language's locale (en, br or es).
  static void setAppLanguage(LanguageEnum language);

  // Replaceable for tests: the system's link handler and the system locale's name ("pt_BR").
  static void setUriOpener(UriOpener opener);
  static void setLocaleNameSource(LocaleNameSource source);
};
