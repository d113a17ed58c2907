/*
 * Turns a watch link into the address of its still image by cutting the identifier out at a fixed
 * position; both public getters share one routine and differ in the ending they pass.
 */
#include "shared_ui/helpers/thumb_helper.h"

namespace {

ThumbHelper::Settings& current() {
  static ThumbHelper::Settings s;
  return s;
}

// The default site address has 24 characters and "watch?v=" has 8, so the identifier starts at 32.
constexpr qsizetype kIdStart = 32;
constexpr qsizetype kIdLength = 11;

}  // namespace

const ThumbHelper::Settings& ThumbHelper::settings() { return current(); }

void ThumbHelper::setSettings(Settings settings) { current() = std::move(settings); }

QString ThumbHelper::preview(const QString& link, const QString& ending) {
  const Settings& s = settings();
  // Every string contains the empty string, so without the first test an empty address would match
  // any link.
  if (s.siteAddress.isEmpty() || !link.contains(s.siteAddress)) return link;
  // A link shorter than the watch form has no identifier to take: it is used unchanged.
  if (link.size() < kIdStart + kIdLength) return link;
  return s.previewAddress + link.mid(kIdStart, kIdLength) + ending;
}

QString ThumbHelper::getPreviewThumbnailMinResolution(const QString& link) {
  return preview(link, QStringLiteral("/0.jpg"));
}

QString ThumbHelper::getPreviewThumbnailMaxResolution(const QString& link) {
  return preview(link, QStringLiteral("/maxresdefault.jpg"));
}
