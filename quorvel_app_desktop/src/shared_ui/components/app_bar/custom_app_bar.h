#pragma once

#include "shared_ui/components/app_bar/custom_app_bar_cubit.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QHBoxLayout;

// The back and forward buttons: two interlocking slanted shapes that react only inside their outline.
class CustomNavigationButtons : public QWidget {
  Q_OBJECT
 public:
  explicit CustomNavigationButtons(QWidget* parent = nullptr);
  void setEnabledSides(bool left, bool right);
  bool leftEnabled() const { return left_; }
  bool rightEnabled() const { return right_; }
  QSize sizeHint() const override { return {110, 48}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int sideAt(const QPointF& p) const;  // -1 back, 1 forward, 0 none
  bool left_ = false;
  bool right_ = false;
  int hover_ = 0;
};

// Minimise, maximise or restore, and close, for the frameless window.
class CustomWindowButton : public QWidget {
  Q_OBJECT
 public:
  explicit CustomWindowButton(QWidget* parent = nullptr);
  void refresh();
};

// The strip at the top of every shell page; also the window's title bar and drag area.
class TranslationProvider;

class CustomAppBar : public QWidget {
  Q_OBJECT
 public:
  CustomAppBar(std::shared_ptr<CustomAppBarCubit> cubit, QWidget* parent = nullptr);
  ~CustomAppBar() override;

  // The logo area's weight: 2 from 1440 px of window width, 3 below.
  static int logoWeight(int windowWidth);
  // Where the user menu opens (global coordinates): 8 px left of and 56 px below its button, moved left
  // as far as it takes to end at the window's right edge, never left of the window.
  static QPoint userMenuPosition(const QRect& button, QSize menu, const QRect& window);
  bool isEnableLeft() const { return _isEnableLeft; }
  bool isEnableRight() const { return _isEnableRight; }
  CustomAppBarCubit& cubit() const { return *cubit_; }

  QSize sizeHint() const override { return {1280, 56}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  void computeEnabling();

  std::shared_ptr<CustomAppBarCubit> cubit_;
  bool _isEnableLeft = false;
  bool _isEnableRight = false;
  QWidget* content_ = nullptr;
  QWidget* watchedWindow_ = nullptr;
  int lastLogoWeight_ = 0;
  // The translation provider above the window, followed once the bar is in its tree.
  QPointer<TranslationProvider> provider_;
};

// The bar of one type with its own state holder.
class CustomAppBarPage : public QWidget {
  Q_OBJECT
 public:
  explicit CustomAppBarPage(CustomAppBarTypeEnum type, QWidget* parent = nullptr);
  CustomAppBar* bar() const { return bar_; }

 private:
  CustomAppBar* bar_;
};
