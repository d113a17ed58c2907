// Draws the program's placeholder artwork at the asset paths the interface asks for:
// assets/icons/<name>_<size>.png and assets/images/logo.png. Run at build time.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>
#include <map>

namespace {

const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kAccent(0xEB, 0x6E, 0x2A);
const QColor kGreen(0x00, 0xC8, 0x75);
const QColor kRed(0xFC, 0x00, 0x00);
const QColor kGrey(0x82, 0x82, 0x82);
const QColor kBlue(0x5B, 0x7F, 0xDE);

using Draw = std::function<void(QPainter&, double)>;  // draws in a 1 x 1 unit square

QPen pen(QColor c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A polyline is never filled, so unlike the closed shapes this needs no brush reset before it.
void check(QPainter& p, QColor c) {
  p.setPen(pen(c, 0.1));
  p.drawPolyline(QPolygonF({{0.22, 0.52}, {0.42, 0.72}, {0.78, 0.3}}));
}
void cross(QPainter& p, QColor c, double w = 0.1) {
  p.setPen(pen(c, w));
  p.drawLine(QPointF(0.25, 0.25), QPointF(0.75, 0.75));
  p.drawLine(QPointF(0.75, 0.25), QPointF(0.25, 0.75));
}
// The brush is cleared because an ellipse would otherwise be filled with whatever was set before.
// With half the pen width outside the path, the ink spans 0.06 to 0.94 and stays inside the image.
void ring(QPainter& p, QColor c) {
  p.setPen(pen(c, 0.08));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(0.1, 0.1, 0.8, 0.8));
}
// The two directions mirror each other around x = 0.5: 0.62 pairs with 0.38 and 0.32 with 0.68.
void chevron(QPainter& p, QColor c, bool left) {
  p.setPen(pen(c, 0.1));
  if (left) p.drawPolyline(QPolygonF({{0.62, 0.2}, {0.32, 0.5}, {0.62, 0.8}}));
  else p.drawPolyline(QPolygonF({{0.38, 0.2}, {0.68, 0.5}, {0.38, 0.8}}));
}
// Draws in a 100 x 100 grid because a font's pixel size is a whole number and cannot express a
// fraction of the unit square. Save and restore keep that scale from reaching later strokes.
void letter(QPainter& p, QColor c, const QString& text) {
  QFont f;
  f.setPixelSize(64);
  f.setBold(true);
  p.save();
  p.scale(1.0 / 100, 1.0 / 100);
  p.setFont(f);
  p.setPen(c);
  p.drawText(QRectF(0, 0, 100, 100), Qt::AlignCenter, text);
  p.restore();
}
void bell(QPainter& p, QColor c) {
  QPainterPath b;
  b.moveTo(0.25, 0.7);
  b.cubicTo(0.3, 0.6, 0.25, 0.25, 0.5, 0.22);
  b.cubicTo(0.75, 0.25, 0.7, 0.6, 0.75, 0.7);
  // Closing the path draws the straight lower rim between the two curves. The clapper is a
  // separate short line below it.
  b.closeSubpath();
  p.setPen(pen(c, 0.07));
  p.setBrush(Qt::NoBrush);
  p.drawPath(b);
  p.drawLine(QPointF(0.44, 0.8), QPointF(0.56, 0.8));
}
void user(QPainter& p, QColor c) {
  p.setPen(pen(c, 0.07));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(0.35, 0.15, 0.3, 0.3));
  // Arc angles count in sixteenths of a degree, counterclockwise from three o'clock, so 0 to 180 *
  // 16 is the upper half. Its box reaches down to y = 1.12, but the drawn half ends at 0.82,
  // within the icon.
  p.drawArc(QRectF(0.2, 0.52, 0.6, 0.6), 0, 180 * 16);
}

void eye(QPainter& p, QColor c) {
  p.setPen(pen(c, 0.07));
  p.setBrush(Qt::NoBrush);
  QPainterPath e;
  e.moveTo(0.1, 0.5);
  // The control point at y = 0.1 pulls the lid only halfway: the curve peaks at 0.25 * 0.5 + 0.5 *
  // 0.1 + 0.25 * 0.5 = 0.3. The lids therefore span 0.3 to 0.7, which leaves room for the pupil at
  // 0.4 to 0.6.
  e.quadTo(0.5, 0.1, 0.9, 0.5);
  e.quadTo(0.5, 0.9, 0.1, 0.5);
  p.drawPath(e);
  p.drawEllipse(QRectF(0.4, 0.4, 0.2, 0.2));
}

// Each key becomes the first part of a file name, so it must match the name the interface asks
// for, and assigning a key twice keeps only the later drawing. The second argument is the pixel
// size, which the drawings here ignore because they work in the unit square. Adding an entry is
// enough for main to write it at every size.
std::map<QString, Draw> drawings() {
  std::map<QString, Draw> d;
  d["successGreen"] = [](QPainter& p, double) { ring(p, kGreen); check(p, kGreen); };
  d["errorRed"] = [](QPainter& p, double) { ring(p, kRed); cross(p, kRed, 0.08); };
  d["warningGrey"] = [](QPainter& p, double) { ring(p, kGrey); letter(p, kGrey, "!"); };
  d["infoCut"] = [](QPainter& p, double) { ring(p, kBlue); letter(p, kBlue, "i"); };
  d["close"] = [](QPainter& p, double) { cross(p, kWhite, 0.12); };
  d["snackClose"] = [](QPainter& p, double) { cross(p, kWhite, 0.12); };
  d["notification"] = [](QPainter& p, double) {
    bell(p, kWhite);
    // The bell leaves a stroke pen and no brush behind, so both are replaced to get a solid dot
    // without an outline. It comes last to lie over the bell.
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QRectF(0.6, 0.12, 0.26, 0.26));
  };
  d["notification_circle"] = [](QPainter& p, double) { bell(p, kWhite); };
  d["help"] = [](QPainter& p, double) { ring(p, kWhite); letter(p, kWhite, "?"); };
  d["userSettings"] = [](QPainter& p, double) { user(p, kWhite); };
  d["account"] = [](QPainter& p, double) { user(p, kWhite); };
  d["logout"] = [](QPainter& p, double) {
    p.setPen(pen(kWhite, 0.08));
    p.drawPolyline(QPolygonF({{0.45, 0.2}, {0.2, 0.2}, {0.2, 0.8}, {0.45, 0.8}}));
    p.drawLine(QPointF(0.4, 0.5), QPointF(0.82, 0.5));
    p.drawPolyline(QPolygonF({{0.68, 0.36}, {0.82, 0.5}, {0.68, 0.64}}));
  };
  d["graphicLeft"] = [](QPainter& p, double) { chevron(p, kWhite, true); };
  d["graphicRight"] = [](QPainter& p, double) { chevron(p, kWhite, false); };
  d["graphicLeftDisabled"] = [](QPainter& p, double) { chevron(p, kGrey, true); };
  d["graphicRightDisabled"] = [](QPainter& p, double) { chevron(p, kGrey, false); };
  d["arrowCloseMenu"] = [](QPainter& p, double) { chevron(p, kWhite, true); };
  d["arrowOpenMenu"] = [](QPainter& p, double) { chevron(p, kWhite, false); };
  d["arrowRight"] = [](QPainter& p, double) { chevron(p, kWhite, false); };
  d["arrowWatch"] = [](QPainter& p, double) { chevron(p, kWhite, false); };
  d["sideMenuTestsListSelected"] = [](QPainter& p, double) {
    p.setPen(pen(kAccent, 0.08));
    for (double y : {0.3, 0.5, 0.7}) p.drawLine(QPointF(0.25, y), QPointF(0.75, y));
  };
  d["darkTheme"] = [](QPainter& p, double) {
    QPainterPath moon;
    moon.addEllipse(QRectF(0.2, 0.2, 0.6, 0.6));
    QPainterPath cut;
    cut.addEllipse(QRectF(0.38, 0.1, 0.55, 0.55));
    // Taking the second circle, shifted up and to the right, out of the first leaves a crescent at
    // the lower left.
    p.fillPath(moon.subtracted(cut), QColor(0x28, 0x27, 0x27));
  };
  d["lightTheme"] = [](QPainter& p, double) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xC6, 0x80));
    p.drawEllipse(QRectF(0.3, 0.3, 0.4, 0.4));
  };
  d["filter"] = [](QPainter& p, double) {
    p.setPen(pen(kWhite, 0.07));
    // No brush is set, so the funnel stays an outline. This relies on writeIcon giving each
    // drawing a fresh painter, whose default brush is empty. The polygon closes itself from the
    // last point back to the first.
    p.drawPolygon(QPolygonF({{0.2, 0.25}, {0.8, 0.25}, {0.56, 0.52}, {0.56, 0.78}, {0.44, 0.72}, {0.44, 0.52}}));
  };
  d["filterSelected"] = [](QPainter& p, double) {
    p.setPen(pen(kAccent, 0.07));
    p.setBrush(kAccent);
    p.drawPolygon(QPolygonF({{0.2, 0.25}, {0.8, 0.25}, {0.56, 0.52}, {0.56, 0.78}, {0.44, 0.72}, {0.44, 0.52}}));
  };
  d["googleIcon"] = [](QPainter& p, double) { ring(p, kWhite); letter(p, kWhite, "G"); };
  d["eye"] = [](QPainter& p, double) { eye(p, kWhite); };
  // The password field's switch: the eye open shows the text, the eye struck through hides it.
  d["viewPassword"] = [](QPainter& p, double) { eye(p, kGrey); };
  d["hidePassword"] = [](QPainter& p, double) {
    eye(p, kGrey);
    p.setPen(pen(kGrey, 0.07));
    // The stroke is drawn after the eye, so it crosses over both lid and pupil.
    p.drawLine(QPointF(0.2, 0.8), QPointF(0.8, 0.2));
  };
  d["playCircle"] = [](QPainter& p, double) {
    p.setPen(pen(kWhite, 0.06));
    // An alpha of 90 out of 255 is about 35 %, so whatever lies behind the button still shows
    // through the disc.
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawEllipse(QRectF(0.08, 0.08, 0.84, 0.84));
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawPolygon(QPolygonF({{0.4, 0.3}, {0.72, 0.5}, {0.4, 0.7}}));
  };
  d["duration"] = [](QPainter& p, double) {
    ring(p, QColor(0xD2, 0xD2, 0xD2));
    p.setPen(pen(QColor(0xD2, 0xD2, 0xD2), 0.08));
    // The middle point is the centre of the ring, so one polyline forms both hands of the clock.
    p.drawPolyline(QPolygonF({{0.5, 0.28}, {0.5, 0.5}, {0.66, 0.6}}));
  };
  d["videos"] = [](QPainter& p, double) {
    p.setPen(pen(QColor(0xD2, 0xD2, 0xD2), 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.12, 0.25, 0.76, 0.5), 0.08, 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD2, 0xD2, 0xD2));
    p.drawPolygon(QPolygonF({{0.43, 0.38}, {0.6, 0.5}, {0.43, 0.62}}));
  };
  d["arrowDown"] = [](QPainter& p, double) {
    p.setPen(pen(kWhite, 0.1));
    p.drawPolyline(QPolygonF({{0.25, 0.4}, {0.5, 0.65}, {0.75, 0.4}}));
  };
  d["arrowUp"] = [](QPainter& p, double) {
    p.setPen(pen(kWhite, 0.1));
    p.drawPolyline(QPolygonF({{0.25, 0.6}, {0.5, 0.35}, {0.75, 0.6}}));
  };
  d["audioPlay"] = [](QPainter& p, double) {
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    p.drawPolygon(QPolygonF({{0.3, 0.2}, {0.8, 0.5}, {0.3, 0.8}}));
  };
  d["audioPause"] = [](QPainter& p, double) {
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    // The bars cover 0.28 to 0.42 and 0.58 to 0.72, which keeps the pair centred on 0.5.
    p.drawRect(QRectF(0.28, 0.2, 0.14, 0.6));
    p.drawRect(QRectF(0.58, 0.2, 0.14, 0.6));
  };
  d["search"] = [](QPainter& p, double) {
    p.setPen(pen(kGrey, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(0.2, 0.2, 0.42, 0.42));
    // The lens has its centre at 0.41 and a radius of 0.21, so its rim on the diagonal is at 0.41
    // + 0.21 * 0.707, about 0.56. The handle starts right there.
    p.drawLine(QPointF(0.56, 0.56), QPointF(0.8, 0.8));
  };
  // The shaft is the same in both directions, and only the head moves: its tip sits on the upper
  // end at 0.22 or on the lower end at 0.78.
  const auto sortArrow = [](QPainter& p, QColor c, bool up) {
    p.setPen(pen(c, 0.08));
    p.drawLine(QPointF(0.5, 0.22), QPointF(0.5, 0.78));
    if (up) p.drawPolyline(QPolygonF({{0.32, 0.4}, {0.5, 0.22}, {0.68, 0.4}}));
    else p.drawPolyline(QPolygonF({{0.32, 0.6}, {0.5, 0.78}, {0.68, 0.6}}));
  };
  // The helper is captured by value because the stored functions run after drawings() has
  // returned, when a reference to the local would dangle. The other local helpers below are
  // captured in the same way.
  d["sortAscending"] = [sortArrow](QPainter& p, double) { sortArrow(p, QColor(0xD2, 0xD2, 0xD2), true); };
  d["sortDescending"] = [sortArrow](QPainter& p, double) { sortArrow(p, QColor(0xD2, 0xD2, 0xD2), false); };
  d["sortAscendingHover"] = [sortArrow](QPainter& p, double) { sortArrow(p, kGrey, true); };
  d["sortDescendingHover"] = [sortArrow](QPainter& p, double) { sortArrow(p, kGrey, false); };
  d["moreHorizontal"] = [](QPainter& p, double) {
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    for (double x : {0.25, 0.5, 0.75}) p.drawEllipse(QPointF(x, 0.5), 0.07, 0.07);
  };
  d["clear"] = [](QPainter& p, double) { cross(p, kGrey, 0.08); };
  d["saveWhite"] = [](QPainter& p, double) { check(p, kWhite); };
  d["saveOrange"] = [](QPainter& p, double) { check(p, kAccent); };
  // The activities card draws the icon named after each kind of activity.
  const auto activity = [](QPainter& p, const QString& mark) {
    // The filled disc is painted first without a pen, then the ring on the same rectangle, and the
    // letter last so that nothing covers it.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3E, 0x3E, 0x3E));
    p.drawEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
    p.setPen(pen(kAccent, 0.06));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
    QFont f;
    f.setPixelSize(44);
    f.setBold(true);
    p.save();
    p.scale(1.0 / 100, 1.0 / 100);
    p.setFont(f);
    p.setPen(kWhite);
    p.drawText(QRectF(0, 0, 100, 100), Qt::AlignCenter, mark);
    p.restore();
  };
  // The temporary map lives only as long as this loop, so every lambda takes its own copy of the
  // mark. The init capture also gives the structured binding a variable of its own, since C++17
  // does not allow capturing a binding directly.
  for (const auto& [name, mark] : std::map<QString, QString>{
           {"general", "G"}, {"report", "R"}, {"updated", "U"}, {"edited", "E"}, {"config", "C"}, {"sent", "S"}}) {
    d[name] = [activity, mark = mark](QPainter& p, double) { activity(p, mark); };
  }
  d["warningRed"] = [](QPainter& p, double) { ring(p, kRed); letter(p, kRed, "!"); };
  d["warning"] = [](QPainter& p, double) { ring(p, QColor(0xFF, 0x98, 0x3C)); letter(p, QColor(0xFF, 0x98, 0x3C), "!"); };
  // The row actions of the test and report tables.
  const auto eye = [](QPainter& p, QColor c) {
    p.setPen(pen(c, 0.07));
    p.setBrush(Qt::NoBrush);
    QPainterPath lid;
    lid.moveTo(0.12, 0.5);
    lid.quadTo(0.5, 0.12, 0.88, 0.5);
    lid.quadTo(0.5, 0.88, 0.12, 0.5);
    p.drawPath(lid);
    p.drawEllipse(QPointF(0.5, 0.5), 0.1, 0.1);
  };
  const auto bin = [](QPainter& p, QColor c) {
    p.setPen(pen(c, 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(0.22, 0.28), QPointF(0.78, 0.28));
    p.drawLine(QPointF(0.42, 0.2), QPointF(0.58, 0.2));
    // The outline is left open at the top, where the lid line at y = 0.28 closes it visually.
    p.drawPolyline(QPolygonF({{0.3, 0.32}, {0.35, 0.8}, {0.65, 0.8}, {0.7, 0.32}}));
  };
  const auto download = [](QPainter& p, QColor c) {
    p.setPen(pen(c, 0.08));
    p.drawLine(QPointF(0.5, 0.2), QPointF(0.5, 0.62));
    // The tip at 0.64 lies just below the shaft's end at 0.62, so the round caps merge, and it
    // stays clear of the tray line at 0.8.
    p.drawPolyline(QPolygonF({{0.32, 0.46}, {0.5, 0.64}, {0.68, 0.46}}));
    p.drawLine(QPointF(0.24, 0.8), QPointF(0.76, 0.8));
  };
  d["menuMoreView"] = [eye](QPainter& p, double) { eye(p, kWhite); };
  d["menuMoreViewHover"] = [eye](QPainter& p, double) { eye(p, kAccent); };
  d["delete"] = [bin](QPainter& p, double) { bin(p, kWhite); };
  d["menuMoreDeleteHover"] = [bin](QPainter& p, double) { bin(p, kRed); };
  d["save"] = [download](QPainter& p, double) { download(p, kWhite); };
  d["saveHover"] = [download](QPainter& p, double) { download(p, kAccent); };
  return d;
}

// Paints one drawing on a transparent square and saves it, for example as close_24.png for the
// name "close" at 24. The folder must already exist, because saving an image does not create it; a
// failed save is returned as false.
bool writeIcon(const QString& dir, const QString& name, const Draw& draw, int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size, size);
  draw(p, size);
  // Ending the painter first makes sure that drawing is complete before the image is written.
  p.end();
  return img.save(QStringLiteral("%1/%2_%3.png").arg(dir, name).arg(size));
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
  // Both circles share the centre (40, 48), so the darker one leaves a ring 16 px wide. Its middle
  // is painted and not transparent, unlike the rest of the background.
  p.drawEllipse(QRectF(24, 32, 32, 32));
  QFont f;
  f.setPixelSize(52);
  f.setBold(true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  p.setFont(f);
  p.setPen(kWhite);
  // The text box starts 16 px right of the ring and ends at 88 + 296 = 384, the image's right
  // edge.
  p.drawText(QRectF(88, 0, 296, 96), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("QUORVEL"));
  p.end();
  return img.save(path);
}

}  // namespace

int main(int argc, char** argv) {
  // This must be set before the application object exists, since that is when Qt picks its
  // platform plugin. Offscreen drawing lets a build machine without a display run the tool.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <assets folder>\n", argv[0]);
    // Wrong usage exits with 2, while a folder or file that cannot be written exits with 1.
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  const QString icons = root + QStringLiteral("/icons");
  const QString images = root + QStringLiteral("/images");
  // Missing parent folders are created too, and existing ones are accepted, so the tool can run
  // again over its earlier output.
  if (!QDir().mkpath(icons) || !QDir().mkpath(images)) return 1;
  bool ok = true;
  for (const auto& [name, draw] : drawings()) {
    // Every drawing is rendered anew at each size instead of being scaled from one bitmap, so
    // edges stay sharp. The write comes before the && so that one failed file does not stop the
    // others, and the flag keeps the failure for the exit code.
    for (int size : {10, 12, 18, 20, 24, 32, 64}) ok = writeIcon(icons, name, draw, size) && ok;
  }
  ok = writeLogo(images + QStringLiteral("/logo.png")) && ok;
  return ok ? 0 : 1;
}
