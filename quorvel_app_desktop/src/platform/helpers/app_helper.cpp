/*
 * Opens links, raises alerts and snack bars, builds output paths and picks the interface language.
 * The link opener and the locale name each come from a replaceable function kept in a static;
 * while that is empty, Qt's system call is used. Plain texts are wrapped into a response status
 * before they go to the notification controller.
 */
#include "platform/helpers/app_helper.h"

#include <QDesktopServices>
#include <QLocale>

#include "date_time_helper.h"
#include "i18n/locale_settings.h"
#include "navigation/controllers/notification_controller.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

namespace {

// Built on first use, so a setter called during another file's static initialization still finds
// it constructed.
AppHelper::UriOpener& uriOpener() {
  static AppHelper::UriOpener opener;
  return opener;
}

AppHelper::LocaleNameSource& localeNameSource() {
  static AppHelper::LocaleNameSource source;
  return source;
}

ResponseStatusModel withText(ResponseStatusEnum status, const QString& text) {
  return {
      .status = status, .message = text, .code = ZorpExceptionCodesEnum::exceptionDefault, .error = nullptr};
}

}  // namespace

// Passing an empty function brings the system's handler back.
void AppHelper::setUriOpener(UriOpener opener) { uriOpener() = std::move(opener); }
void AppHelper::setLocaleNameSource(LocaleNameSource source) { localeNameSource() = std::move(source); }

void AppHelper::openUri(const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // The scheme is compared in lower case. An https link must also name a host, while a mailto link
  // has none and is let through without one.
  if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("mailto")) ||
      (scheme == QLatin1String("https") && url.host().isEmpty())) {
    // Links come from the cloud: nothing but web pages and mail is handed to the system.
    NotificationController::alert(
        {.response = ZorpException::handle(zorp::ArgumentError("Refused link: " + link.toStdString()))});
    return;
  }
  // A handler that returns false is turned into an exception, so it ends in the same catch as one
  // that throws, and neither reaches the caller.
  try {
    const auto& opener = uriOpener();
    const bool opened = opener ? opener(url) : QDesktopServices::openUrl(url);
    if (!opened) throw zorp::Exception("Could not launch " + link.toStdString());
  } catch (...) {
    ZorpException::handle(std::current_exception());
  }
}

void AppHelper::displayAlertError(const QString& text) {
  NotificationController::alert({.response = withText(ResponseStatusEnum::failed, text)});
}

void AppHelper::displayAlertSuccess(const QString& text) {
  NotificationController::alert({.response = withText(ResponseStatusEnum::success, text), .detail = text});
}

void AppHelper::displaySnackBarError(const QString& text) {
  NotificationController::snackBar({.response = withText(ResponseStatusEnum::failed, text)});
}

QString AppHelper::getOutputPathFromPathAndFileName(const QString& folder, const QString& name,
                                                    const QString& extension) {
  // Control characters are replaced along with both kinds of slash: "run/1\n2" becomes "run_1_2".
  // Only the name is treated so; folder and extension are joined as given.
  QString safeName = name;
  for (QChar& c : safeName)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20) c = QLatin1Char('_');
  const QString stamp = DateTimeHelper::getDateAndTimeStringFromTimestamp(
      DateTimeHelper::getTimestamp(), QStringLiteral("HH:mm:ss dd/MM/yyyy"), false, true);
  return folder + QLatin1Char('/') + safeName + QLatin1Char('-') + stamp + extension;
}

LanguageEnum AppHelper::getLanguage() {
  const auto& source = localeNameSource();
  const QString name = source ? source() : QLocale::system().name();
  // The underscore counts: "pt_BR" gives portuguese, a bare "pt" english. Spanish is not detected
  // here, though setAppLanguage accepts it.
  return name.contains(QLatin1String("pt_")) ? LanguageEnum::portuguese : LanguageEnum::english;
}

void AppHelper::setAppLanguage(LanguageEnum language) {
  switch (language) {
    case LanguageEnum::portuguese:
      LocaleSettings::instance().setLocale(AppLocale::br);
      break;
    case LanguageEnum::spanish:
      LocaleSettings::instance().setLocale(AppLocale::es);
      break;
    case LanguageEnum::english:
    // A value without a case of its own falls back to the English locale.
    default:
      LocaleSettings::instance().setLocale(AppLocale::en);
      break;
  }
}
