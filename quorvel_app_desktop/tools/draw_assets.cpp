// Draws the program's artwork at the asset paths the interface asks for: every icon of icon_table.h as
// assets/icons/<name>_<size>.png from the packaged icon font, plus assets/images/logo.png and the
// instrument's pictures. Run at build time; any icon it cannot draw fails the build.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>

#include <cstdio>
#include <map>

#include "icon_table.h"

namespace {

using icon_table::Entry;
using icon_table::Style;

const QColor kWhite(icon_table::kWhite);
const QColor kAccent(icon_table::kAccent);

void fail(const QString& message) { std::fprintf(stderr, "draw_assets: %s\n", qPrintable(message)); }

// The font's glyph names and codepoints, from the package's codepoints map ("name": e88a,).
std::map<QString, char32_t> readCodepoints(const QString& path) {
  std::map<QString, char32_t> points;
  QFile file(path);
  // A file that cannot be opened gives an empty map, just like a file without matches, and main
  // stops on either.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return points;
  // The pattern itself contains a closing bracket followed by a quote, which would end a plain raw
  // string, hence the "re" delimiter.
  static const QRegularExpression line(QStringLiteral(R"re("([a-z0-9_]+)"\s*:\s*([0-9a-fA-F]{4,6})\s*,?)re"));
  for (auto it = line.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();) {
    const auto m = it.next();
    // The digits are read as hexadecimal, so e88a becomes 59530. If a name occurs twice, the later
    // entry wins.
    points[m.captured(1)] = static_cast<char32_t>(m.captured(2).toUInt(nullptr, 16));
  }
  return points;
}

// The glyph's outline in a 1 x 1 square: the font draws each icon on a square em box.
QPainterPath glyphPath(const QRawFont& font, char32_t codepoint) {
  // A codepoint above U+FFFF becomes two UTF-16 units here but still has to resolve to one glyph,
  // which is why the glyph indexes are counted below and not the characters.
  const QString text = QString::fromUcs4(&codepoint, 1);
  const QList<quint32> indexes = font.glyphIndexesForString(text);
  // Index 0 is the font's "missing glyph" entry. The empty path returned for it is what main tests
  // to report the icon.
  if (indexes.size() != 1 || indexes.front() == 0) return {};
  QPainterPath path = font.pathForGlyph(indexes.front());
  const double em = font.pixelSize();
  // Points pass through these steps in reverse: first moved down by the ascent in pixels, then
  // divided by the em. Glyph outlines have their baseline at y = 0 and rise into negative y, so
  // with em and ascent both 24, y = -24 maps to 0 and the baseline to 1.
  QTransform t;
  t.scale(1.0 / em, 1.0 / em);
  t.translate(0, font.ascent());
  return t.map(path);
}

QPen pen(QColor c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Font pixel sizes are whole numbers, so text cannot be sized directly in a unit square. The
// painter is shrunk to a 100 x 100 grid instead, where 64 pixels cover 0.64 of the icon, and
// restored afterwards.
void letter(QPainter& p, QColor c, const QString& text, int pixels) {
  QFont f;
  f.setPixelSize(pixels);
  f.setBold(true);
  p.save();
  p.scale(1.0 / 100, 1.0 / 100);
  p.setFont(f);
  p.setPen(c);
  p.drawText(QRectF(0, 0, 100, 100), Qt::AlignCenter, text);
  p.restore();
}

// Icons for which the set has no glyph, in the same 1 x 1 square.
bool drawShape(QPainter& p, const QString& name, QColor color) {
  p.setPen(Qt::NoPen);
  if (name == QLatin1String("googleIcon")) {
    p.setPen(pen(color, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(0.1, 0.1, 0.8, 0.8));
    letter(p, color, QStringLiteral("G"), 64);
    return true;
  }
  if (name == QLatin1String("appleIcon")) {
    QPainterPath fruit;
    fruit.addEllipse(QRectF(0.16, 0.3, 0.36, 0.56));
    fruit.addEllipse(QRectF(0.48, 0.3, 0.36, 0.56));
    QPainterPath bite;
    // The bite reaches x = 0.94 while the fruit ends at 0.84, so it cuts an open notch in the
    // right edge and not a closed hole.
    bite.addEllipse(QRectF(0.72, 0.4, 0.22, 0.22));
    p.fillPath(fruit.simplified().subtracted(bite), color);
    QPainterPath leaf;
    leaf.moveTo(0.5, 0.28);
    leaf.quadTo(0.5, 0.08, 0.68, 0.06);
    leaf.quadTo(0.68, 0.24, 0.5, 0.28);
    p.fillPath(leaf, color);
    return true;
  }
  // Flags on a rounded field, so they read as flags at 24 px.
  const QRectF field(0.04, 0.18, 0.92, 0.64);
  QPainterPath clip;
  clip.addRoundedRect(field, 0.08, 0.08);
  // The clip must not outlast the flag, so it sits between save and restore, and a name that
  // matches no branch also passes through the restore before false is returned.
  p.save();
  p.setClipPath(clip);
  bool known = true;
  if (name == QLatin1String("portuguese")) {
    p.fillRect(field, QColor(0x00, 0x9C, 0x3B));
    p.setBrush(QColor(0xFF, 0xDF, 0x00));
    p.drawPolygon(QPolygonF({{0.5, 0.24}, {0.9, 0.5}, {0.5, 0.76}, {0.1, 0.5}}));
    p.setBrush(QColor(0x00, 0x27, 0x76));
    p.drawEllipse(QPointF(0.5, 0.5), 0.15, 0.15);
  } else if (name == QLatin1String("english")) {
    p.fillRect(field, QColor(0x01, 0x21, 0x69));
    // White goes down first at 0.14 and red over it at 0.05, which leaves 0.045 of white on each
    // side of the diagonals. The upright cross follows in the same order and covers the diagonals
    // where they meet.
    p.setPen(pen(kWhite, 0.14));
    p.drawLine(field.topLeft(), field.bottomRight());
    p.drawLine(field.bottomLeft(), field.topRight());
    p.setPen(pen(QColor(0xC8, 0x10, 0x2E), 0.05));
    p.drawLine(field.topLeft(), field.bottomRight());
    p.drawLine(field.bottomLeft(), field.topRight());
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(0.04, 0.41, 0.92, 0.18), kWhite);
    p.fillRect(QRectF(0.41, 0.18, 0.18, 0.64), kWhite);
    p.fillRect(QRectF(0.04, 0.45, 0.92, 0.1), QColor(0xC8, 0x10, 0x2E));
    p.fillRect(QRectF(0.45, 0.18, 0.1, 0.64), QColor(0xC8, 0x10, 0x2E));
  } else if (name == QLatin1String("spanish")) {
    p.fillRect(field, QColor(0xAA, 0x15, 0x1B));
    // The field is 0.64 high, so a band of 0.32 starting at 0.18 + 0.16 = 0.34 gives stripes in
    // the proportion 1:2:1.
    p.fillRect(QRectF(0.04, 0.34, 0.92, 0.32), QColor(0xF1, 0xBF, 0x00));
  } else {
    known = false;
  }
  p.restore();
  return known;
}

// Entries without a glyph name are drawn by hand and can fail on an unknown name. For the rest the
// caller must pass a non-empty outline, since an empty one would paint nothing and still return
// true.
bool drawIcon(QPainter& p, const Entry& e, const QPainterPath& glyph) {
  if (!e.glyph) return drawShape(p, QString::fromLatin1(e.name), QColor::fromRgba(e.color));
  if (e.style == Style::disc) {
    p.setPen(pen(kAccent, 0.06));
    p.setBrush(QColor(0x3E, 0x3E, 0x3E));
    p.drawEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
    // Scaling applies to the glyph before the move, so its unit square lands on 0.22 to 0.78 and
    // keeps an equal margin inside the disc.
    QTransform inner;
    inner.translate(0.22, 0.22);
    inner.scale(0.56, 0.56);
    p.fillPath(inner.map(glyph), QColor::fromRgba(e.color));
    return true;
  }
  p.fillPath(glyph, QColor::fromRgba(e.color));
  // The dot is painted after the glyph so that it lies on top of it, in the upper right corner.
  if (e.style == Style::badge) {
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QRectF(0.6, 0.06, 0.3, 0.3));
  }
  return true;
}

bool writeIcon(const QString& dir, const Entry& e, const QPainterPath& glyph, int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // From here one unit is the whole image, which lets the same drawing code serve every size.
  p.scale(size, size);
  const bool drawn = drawIcon(p, e, glyph);
  // Painting is ended before the image is saved or dropped, so the painter no longer refers to it.
  p.end();
  if (!drawn) {
    fail(QStringLiteral("no shape for the icon %1").arg(QLatin1String(e.name)));
    return false;
  }
  return img.save(QStringLiteral("%1/%2_%3.png").arg(dir, QLatin1String(e.name)).arg(size));
}

bool writeLogo(const QString& path) {
  QImage img(384, 96, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawEllipse(QRectF(8, 16, 64, 64));
  p.setBrush(QColor(0x1E, 0x1E, 0x1E));
  p.drawEllipse(QRectF(24, 32, 32, 32));
  QFont f;
  f.setPixelSize(52);
  f.setBold(true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  p.setFont(f);
  p.setPen(kWhite);
  p.drawText(QRectF(88, 0, 296, 96), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("QUORVEL"));
  p.end();
  return img.save(path);
}

// The instrument seen from the front: a dark body, its display and its keys.
// On its background (the device card's picture) the instrument stands at the right, smaller, so that
// the card's texts at the left stay off it; alone (the information card's) it fills the height.
bool writeInstrument(const QString& path, QSize size, bool onBackground) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(onBackground ? QColor(0x33, 0x33, 0x33) : QColor(Qt::transparent));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // For the 420 x 300 picture the body is 228 high and about 129.5 wide, centred at x = 336, so it
  // spans roughly 271 to 401 and leaves the left side free. For 400 x 640 it is 563.2 high and 320
  // wide, from 40 to 360.
  const double height = size.height() * (onBackground ? 0.76 : 0.88);
  const double w = height * 0.5 / 0.88;
  const double centre = onBackground ? size.width() * 0.8 : size.width() / 2.0;
  const QRectF body(centre - w / 2, (size.height() - height) / 2, w, height);
  p.setPen(QPen(QColor(0x55, 0x55, 0x55), 2));
  p.setBrush(QColor(0x24, 0x24, 0x24));
  p.drawRoundedRect(body, w * 0.16, w * 0.16);
  const QRectF screen(body.left() + w * 0.14, body.top() + w * 0.2, w * 0.72, w * 0.62);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x9F, 0xB8, 0xA4));
  p.drawRoundedRect(screen, 6, 6);
  p.setBrush(kAccent);
  const double key = w * 0.16;
  // The keys start at 0.16, 0.42 and 0.68 of the body width and are 0.16 wide, so the last ends at
  // 0.84 and the row is symmetric.
  for (int i = 0; i < 3; ++i) {
    p.drawEllipse(QRectF(body.left() + w * 0.16 + i * w * 0.26, screen.bottom() + w * 0.2, key, key));
  }
  p.setBrush(QColor(0x3A, 0x3A, 0x3A));
  p.drawEllipse(QPointF(body.center().x(), body.bottom() - w * 0.3), w * 0.14, w * 0.14);
  p.end();
  return img.save(path);
}

}  // namespace

int main(int argc, char** argv) {
  // The platform plugin is chosen when the application object is built, so this has to come first.
  // With "offscreen" the tool needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <assets folder> <icon font .ttf> <codepoints file>\n", argv[0]);
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  const QString fontFile = QString::fromLocal8Bit(argv[2]);
  const auto codepoints = readCodepoints(QString::fromLocal8Bit(argv[3]));
  if (codepoints.empty()) {
    fail(QStringLiteral("no codepoints in %1").arg(QString::fromLocal8Bit(argv[3])));
    return 1;
  }
  const QString icons = root + QStringLiteral("/icons");
  const QString images = root + QStringLiteral("/images");
  // Creating images/kavel also creates images itself, and folders that already exist count as
  // success.
  if (!QDir().mkpath(icons) || !QDir().mkpath(images + QStringLiteral("/kavel"))) return 1;
  bool ok = true;
  for (int size : icon_table::kSizes) {
    // Outlines are taken at the asset's own size, where the font's hinting fits them to the pixels.
    const QRawFont font(fontFile, size);
    if (!font.isValid()) {
      fail(QStringLiteral("cannot read the icon font %1").arg(fontFile));
      return 1;
    }
    for (const Entry& e : icon_table::kIcons) {
      QPainterPath glyph;
      if (e.glyph) {
        const auto point = codepoints.find(QLatin1String(e.glyph));
        if (point != codepoints.end()) glyph = glyphPath(font, point->second);
        if (glyph.isEmpty()) {
          fail(QStringLiteral("the icon font has no glyph %1 for %2")
                   .arg(QLatin1String(e.glyph), QLatin1String(e.name)));
          // The loop goes on after a missing glyph, so one run reports them all, while the cleared
          // flag still makes the exit code 1.
          ok = false;
          continue;
        }
      }
      // The call stands left of the && so that it runs even after an earlier failure. Swapped, the
      // first error would silently skip all later icons.
      ok = writeIcon(icons, e, glyph, size) && ok;
    }
  }
  ok = writeLogo(images + QStringLiteral("/logo.png")) && ok;
  ok = writeInstrument(images + QStringLiteral("/kavel/device.png"), {420, 300}, true) && ok;
  ok = writeInstrument(images + QStringLiteral("/kavel/front.png"), {400, 640}, false) && ok;
  return ok ? 0 : 1;
}
