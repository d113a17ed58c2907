// Every icon the program names must have a picture with something visible in it, at every asset size
// the program asks for. The names come from the program's own tables (side bars, activity kinds) and
// from reading its sources the way a reviewer would: what is passed as an icon, returned by a
// function that picks an icon, or bound to a name that is later used as one.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "device_screens/constants/kavel_sidebar_routes_constants.h"
#include "domain/enums/device_activities_type_enum.h"
#include "domain/enums/recent_activities_type_enum.h"
#include "shared_ui/constants/sidebar_routes_constants.h"
#include "shared_ui/helpers/icon_helper.h"

namespace {

struct Asked {
  std::set<QString> names;
  std::map<QString, std::set<QString>> where;  // name -> files, for the failure message
  std::set<int> sizes{64};                     // 64 is the helper's default
};

// The text with comments blanked out; string literals are kept as they are.
QString withoutComments(const QString& src) {
  QString out = src;
  enum { code, line, block, str, chr } state = code;
  for (qsizetype i = 0; i < out.size(); ++i) {
    const QChar c = out[i];
    const QChar next = i + 1 < out.size() ? out[i + 1] : QChar();
    switch (state) {
      case code:
        if (c == '/' && next == '/')
          state = line, out[i] = ' ';
        else if (c == '/' && next == '*')
          state = block, out[i] = ' ';
        else if (c == '"')
          state = str;
        else if (c == '\'')
          state = chr;
        break;
      case line:
        if (c == '\n')
          state = code;
        else
          out[i] = ' ';
        break;
      case block:
        if (c == '*' && next == '/')
          out[i] = out[i + 1] = ' ', ++i, state = code;
        else if (c != '\n')
          out[i] = ' ';
        break;
      case str:
      case chr:
        if (c == '\\')
          ++i;
        else if (c == (state == str ? '"' : '\''))
          state = code;
        break;
    }
  }
  return out;
}

// The end of the expression starting at `from`: the first comma, semicolon or unmatched closing
// bracket outside brackets and string literals.
qsizetype expressionEnd(const QString& s, qsizetype from) {
  int depth = 0;
  for (qsizetype i = from; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c == '"' || c == '\'') {
      for (++i; i < s.size() && s[i] != c; ++i) {
        if (s[i] == '\\') ++i;
      }
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth-- == 0) return i;
    } else if ((c == ',' || c == ';') && depth == 0) {
      return i;
    }
  }
  return s.size();
}

QString expressionAt(const QString& s, qsizetype from) { return s.mid(from, expressionEnd(s, from) - from); }

// The arguments of the call whose opening bracket is at `open`.
QStringList argumentsAt(const QString& s, qsizetype open) {
  QStringList args;
  qsizetype i = open + 1;
  while (i < s.size()) {
    const qsizetype end = expressionEnd(s, i);
    const QString arg = s.mid(i, end - i).trimmed();
    if (!arg.isEmpty()) args << arg;
    if (end >= s.size() || s[end] != ',') break;
    i = end + 1;
  }
  return args;
}

// The partner of the bracket at `open`.
qsizetype closingAt(const QString& s, qsizetype open) {
  qsizetype i = open + 1;
  for (;;) {
    i = expressionEnd(s, i);
    if (i >= s.size() || s[i] == ')' || s[i] == ']' || s[i] == '}') return i;
    ++i;  // past a comma or semicolon at the top of the block
  }
}

QString blockAt(const QString& s, qsizetype open) { return s.mid(open + 1, closingAt(s, open) - open - 1); }

// Icon names are single words: "close", "nextChartSectionLeft", "report_sent".
QStringList wordLiterals(const QString& expr) {
  static const QRegularExpression literal(QStringLiteral(R"re("([A-Za-z_][A-Za-z0-9_]*)")re"));
  QStringList words;
  for (auto it = literal.globalMatch(expr); it.hasNext();) words << it.next().captured(1);
  return words;
}

bool isIconWord(const QString& word) { return word.contains(QLatin1String("icon"), Qt::CaseInsensitive); }

struct Call {
  QString callee;
  QStringList args;
};

// Function name -> the places of its parameters that take an icon (named like one, or the hover icon).
using IconParameters = std::map<QString, std::set<int>>;

// The functions defined in `s` (`name(params) {`) and the lambdas bound to a name (`name = [..](params)`)
// that take an icon.
IconParameters iconParametersIn(const QString& rawText) {
  const QString s = withoutComments(rawText);
  IconParameters found;
  static const QRegularExpression parameter(QStringLiteral(R"re(^[^.("]*[\s&*](\w+)\s*(?:=.*)?$)re"));
  const auto read = [&](const QString& name, qsizetype open) {
    const QStringList params = argumentsAt(s, open);
    for (int i = 0; i < params.size(); ++i) {
      const auto m = parameter.match(params[i]);
      if (m.hasMatch() && (isIconWord(m.captured(1)) || m.captured(1) == QLatin1String("hover")))
        found[name].insert(i);
    }
  };
  static const QRegularExpression function(QStringLiteral(R"re(\b([a-z]\w*)\s*\()re"));
  static const QRegularExpression body(QStringLiteral(R"re(^\s*(?:const\s*)?(?:override\s*)?\{)re"));
  for (auto it = function.globalMatch(s); it.hasNext();) {
    const auto m = it.next();
    const qsizetype open = m.capturedEnd() - 1;
    if (body.match(s.mid(closingAt(s, open) + 1, 40)).hasMatch()) read(m.captured(1), open);
  }
  static const QRegularExpression lambda(QStringLiteral(R"re(\b([a-z]\w*)\s*=\s*\[[^\]]*\]\s*\()re"));
  for (auto it = lambda.globalMatch(s); it.hasNext();) {
    const auto m = it.next();
    read(m.captured(1), m.capturedEnd() - 1);
  }
  return found;
}

// Reads one source file. Where a name is used as an icon:
//  - on the right of an assignment to something named like an icon (`.icon = `, `.hoverIcon = `,
//    `QString icon = `, `.prefixImage = `) or as the value of an "icon" key of a table;
//  - as an argument of a call to a function named like an icon (`iconButton(`, `setIcon(`,
//    `IconHelper::build(`; its first argument), or at the place of a parameter that takes an icon of a
//    function or lambda of the file or, when the file has none of that name, of `elsewhere`;
//  - returned by a function named like an icon (`sortIcon()`); a capitalised literal there is a
//    suffix added to the others ("Hover");
//  - in the value of a variable used in one of those places, or of a list walked by a loop whose
//    variable is named like an icon.
void scanSource(const QString& rawText, const QString& file, Asked& asked,
                const IconParameters& elsewhere = {}) {
  const QString s = withoutComments(rawText);
  QStringList iconExpressions;

  static const QRegularExpression assigned(
      QStringLiteral(R"re(\b(\w*(?:icon|Icon)|prefixImage)\s*=(?!=)\s*)re"));
  for (auto it = assigned.globalMatch(s); it.hasNext();)
    iconExpressions << expressionAt(s, it.next().capturedEnd());
  static const QRegularExpression tableKey(
      QStringLiteral(R"re((?:[{,]\s*\{\s*"icon"\s*,|\[\s*"icon"\s*\]\s*=)\s*)re"));
  for (auto it = tableKey.globalMatch(s); it.hasNext();)
    iconExpressions << expressionAt(s, it.next().capturedEnd());

  std::vector<Call> calls;
  static const QRegularExpression call(QStringLiteral(R"re(\b((?:IconHelper::)?[a-z]\w*)\s*\()re"));
  for (auto it = call.globalMatch(s); it.hasNext();) {
    const auto m = it.next();
    calls.push_back({m.captured(1), argumentsAt(s, m.capturedEnd() - 1)});
  }
  const IconParameters local = iconParametersIn(s);
  for (const Call& c : calls) {
    if (isIconWord(c.callee) && !c.args.isEmpty()) {
      iconExpressions << c.args.front();
      // The asset size is the second argument of the helpers that load one.
      static const QRegularExpression loader(
          QStringLiteral("^(?:IconHelper::build|iconPixmap|iconAssetPath)$"));
      if (loader.match(c.callee).hasMatch() && c.args.size() >= 2) {
        bool number = false;
        const int size = c.args[1].toInt(&number);
        if (number) asked.sizes.insert(size);
      }
    }
    // A function of this file hides one of the same name elsewhere.
    const IconParameters& known = local.count(c.callee) ? local : elsewhere;
    if (const auto places = known.find(c.callee); places != known.end()) {
      for (int i : places->second) {
        if (i < c.args.size()) iconExpressions << c.args[i];
      }
    }
  }

  // Sizes chosen in the options of a hover icon button.
  static const QRegularExpression hoverButton(QStringLiteral(R"re(CustomHoverIconButton\s*\(\s*\{)re"));
  for (auto it = hoverButton.globalMatch(s); it.hasNext();) {
    static const QRegularExpression size(QStringLiteral(R"re(\.size\s*=\s*(\d+))re"));
    const auto m = size.match(blockAt(s, it.next().capturedEnd() - 1));
    if (m.hasMatch()) asked.sizes.insert(m.captured(1).toInt());
  }

  QStringList names;
  static const QRegularExpression picker(
      QStringLiteral(R"re(\b\w*(?:icon|Icon)\s*\([^()]*\)\s*(?:const\s*)?(?:override\s*)?\{)re"));
  for (auto it = picker.globalMatch(s); it.hasNext();) {
    QStringList picked, suffixes;
    for (const QString& w : wordLiterals(blockAt(s, it.next().capturedEnd() - 1)))
      (w[0].isUpper() ? suffixes : picked) << w;
    names << picked;
    for (const QString& n : picked) {
      for (const QString& suffix : suffixes) names << n + suffix;
    }
  }

  // Variables and loop ranges whose values end up as icons.
  static const QRegularExpression identifier(QStringLiteral(R"re(\b[A-Za-z_]\w*\b)re"));
  static const QRegularExpression bare(QStringLiteral(R"re(^\s*([A-Za-z_]\w*)\s*$)re"));
  std::set<QString> flowing;
  for (const QString& e : iconExpressions) {
    names << wordLiterals(e);
    if (const auto m = bare.match(e); m.hasMatch()) flowing.insert(m.captured(1));
  }
  static const QRegularExpression loop(QStringLiteral(R"re(\bfor\s*\(([^:;()]*)\s:\s*(\w+)\s*\))re"));
  for (auto it = loop.globalMatch(s); it.hasNext();) {
    const auto m = it.next();
    for (auto w = identifier.globalMatch(m.captured(1)); w.hasNext();) {
      if (isIconWord(w.next().captured())) flowing.insert(m.captured(2));
    }
  }
  for (const QString& variable : flowing) {
    const QRegularExpression declared(
        QStringLiteral(R"re(\b%1\s*=(?!=)\s*)re").arg(QRegularExpression::escape(variable)));
    for (auto it = declared.globalMatch(s); it.hasNext();)
      names << wordLiterals(expressionAt(s, it.next().capturedEnd()));
  }

  for (const QString& n : names) {
    if (n[0].isUpper() || n == QLatin1String("icon")) continue;  // texts and the key, not icon names
    asked.names.insert(n);
    asked.where[n].insert(file);
  }
}

void collectTableIcons(const nlohmann::ordered_json& entries, std::set<QString>& out) {
  for (const auto& e : entries) {
    if (e.contains("icon") && e["icon"].is_string() && !e["icon"].get<std::string>().empty()) {
      out.insert(QString::fromStdString(e["icon"].get<std::string>()));
    }
    if (e.contains("tiles")) collectTableIcons(e["tiles"], out);
  }
}

// The icons named by the program's tables rather than by a literal at the place of use.
std::set<QString> tableIcons() {
  std::set<QString> names;
  collectTableIcons(SidebarRoutesConstants::kAccountRoutes(), names);
  collectTableIcons(SidebarRoutesConstants::kUniversityRoutes(), names);
  collectTableIcons(KavelSidebarRoutesConstants::kKavelRoutes(), names);
  for (auto type : RecentActivitiesTypeEnum::values())
    names.insert(type.name());  // the card draws the kind's name
  for (auto type : DeviceActivitiesTypeEnum::values()) names.insert(type.icon());
  return names;
}

Asked scanProgram() {
  const QString root = QStringLiteral(QUORVEL_APP_SOURCE_DIR "/src");
  std::map<QString, QString> sources;
  QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly))
      sources[f.fileName().mid(root.size() + 1)] = QString::fromUtf8(f.readAll());
  }
  IconParameters everywhere;
  for (const auto& [file, text] : sources) {
    for (const auto& [name, places] : iconParametersIn(text))
      everywhere[name].insert(places.begin(), places.end());
  }
  Asked asked;
  for (const auto& [file, text] : sources) scanSource(text, file, asked, everywhere);
  return asked;
}

// Why the picture of `name` at `size` cannot be seen, or empty when it can.
QString pictureFault(const QString& name, int size) {
  const QString path = QStringLiteral(QUORVEL_APP_ASSETS_DIR "/icons/%1_%2.png").arg(name).arg(size);
  if (!QFile::exists(path)) return QStringLiteral("no picture at ") + path;
  const QImage image(path);
  if (image.isNull()) return QStringLiteral("unreadable picture ") + path;
  if (image.size() != QSize(size, size))
    return QStringLiteral("picture %1 is not %2 px square").arg(path).arg(size);
  int visible = 0;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) visible += qAlpha(argb.pixel(x, y)) >= 128 ? 1 : 0;
  }
  // Even a thin glyph covers a fair part of its square; a few stray pixels are not an icon.
  if (visible < std::max(3, size * size / 40))
    return QStringLiteral("picture %1 shows almost nothing (%2 visible pixels)").arg(path).arg(visible);
  return {};
}

TEST(IconAssets, EveryIconTheSourcesNameHasAVisiblePictureAtEverySizeAsked) {
  const Asked asked = scanProgram();
  // The scan must see the icon-only controls of the screens; if it does not, it is not reading the sources.
  for (const char* known : {"nextChartSectionLeft", "graphicZoomIn", "see", "listen", "addNote", "settings",
                            "menuMoreDeleteHover", "notification_circle", "portuguese", "sortAscendingHover",
                            "googleIcon", "graphicLeftDisabled"}) {
    EXPECT_TRUE(asked.names.count(QLatin1String(known))) << "the scan missed " << known;
  }
  for (const QString& name : asked.names) {
    for (int size : asked.sizes) {
      const QString fault = pictureFault(name, size);
      EXPECT_TRUE(fault.isEmpty())
          << qPrintable(fault) << " (named in "
          << qPrintable(QStringList(asked.where.at(name).begin(), asked.where.at(name).end()).join(", "))
          << ")";
    }
  }
}

TEST(IconAssets, EveryIconTheTablesNameHasAVisiblePicture) {
  const Asked asked = scanProgram();
  for (const QString& name : tableIcons()) {
    for (int size : asked.sizes) {
      const QString fault = pictureFault(name, size);
      EXPECT_TRUE(fault.isEmpty()) << qPrintable(fault);
    }
  }
}

TEST(IconAssets, TheHelperDrawsThePictureAndNotAnEmptyBox) {
  for (const char* name : {"nextChartSectionLeft", "nextChartSectionRight", "graphicZoomOut"}) {
    const QImage shown =
        IconHelper::build(QLatin1String(name), 64, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), QSize(24, 24));
    int visible = 0;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) visible += qAlpha(shown.pixel(x, y)) >= 128 ? 1 : 0;
    }
    EXPECT_GT(visible, 24 * 24 / 20) << name;
  }
}

// The scan's readings of the forms in which the program names icons.
TEST(IconAssets, TheScanReadsEachFormOfNamingAnIcon) {
  struct Case {
    const char* source;
    std::set<QString> names;
    std::set<int> sizes;
  };
  const Case cases[] = {
      {R"(new CustomHoverIconButton({.icon = QStringLiteral("see"),
              .tooltip = t().x, .onTap = [this] { go(QStringLiteral("route")); }, .size = 20});)",
       {"see"},
       {20, 64}},
      {R"(b({.icon = hasNote ? QStringLiteral("note") : QStringLiteral("addNote"), .hoverIcon = QStringLiteral("noteHover")});)",
       {"note", "addNote", "noteHover"},
       {64}},
      {R"(x->setPixmap(IconHelper::build(QStringLiteral("minBrightness"), 24)); y = iconPixmap(QStringLiteral("max"), 20, 18);)",
       {"minBrightness", "max"},
       {20, 24, 64}},
      {R"(QString A::sortIcon(int c) const { QString n = asc ? QStringLiteral("up") : QStringLiteral("down");
            if (h) n += QStringLiteral("Hover"); return n; })",
       {"up", "down", "upHover", "downHover"},
       {64}},
      {R"(QWidget* row(const QString& title, const char* icon) { return nullptr; }
          auto a = row(t().one, "first"); auto b = row(QStringLiteral("Title"), "second");)",
       {"first", "second"},
       {64}},
      {R"(const QString bell = on ? QStringLiteral("ring") : QStringLiteral("quiet");
          auto* n = new CustomHoverIconButton({.icon = bell, .hoverIcon = bell});)",
       {"ring", "quiet"},
       {64}},
      {R"(const std::array<std::pair<int, QString>, 2> choices = {{{1, QStringLiteral("english")}, {2, QStringLiteral("spanish")}}};
          for (const auto& [language, icon] : choices) { b->setObjectName(QStringLiteral("language_") + icon); })",
       {"english", "spanish"},
       {64}},
      {R"(const auto draw = [&](const QPainterPath& shape, bool on, const QString& icon) {
            p.drawPixmap(0, 0, IconHelper::build(icon, 64, 18)); };
          draw(back, left_, left_ ? "goLeft" : "goLeftOff");)",
       {"goLeft", "goLeftOff"},
       {64}},
      {R"(return {{"title", title}, {"url", "/a"}, {"icon", "sideMenu"}}; support["icon"] = "";)",
       {"sideMenu"},
       {64}},
      // Not icons: keys, object names, texts and commented-out code.
      {R"(m.icon = optionalText(map, "icon"); w->setObjectName(QStringLiteral("helpIcon"));
          // .icon = QStringLiteral("gone")
          auto* b = new CustomButton({.title = QStringLiteral("Exportar")});)",
       {},
       {64}},
  };
  for (const Case& c : cases) {
    Asked asked;
    scanSource(QString::fromUtf8(c.source), QStringLiteral("case.cpp"), asked);
    EXPECT_EQ(asked.names, c.names) << c.source;
    EXPECT_EQ(asked.sizes, c.sizes) << c.source;
  }
}

}  // namespace
