#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

// Tabs on the left, one page at a time on the right; a springing bar marks the selected tab.
class CustomVerticalTabs : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::vector<QWidget*> tabs;
    std::vector<std::function<QWidget*()>> pages;  // built when first shown
    int initialTab = 0;
    int tabListWidth = 220;
    int indicatorWidth = 3;
    QColor indicatorColor = QColor(0xEB, 0x6E, 0x2A);
    QColor selectedTabColor = QColor(255, 255, 255, 8);
    QColor tabColor = Qt::transparent;
    QColor backgroundColor = Qt::transparent;
    int pageChangeDuration = 1;
    QEasingCurve pageChangeCurve = QEasingCurve::InOutCubic;
  };
  explicit CustomVerticalTabs(Options options, QWidget* parent = nullptr);
  ~CustomVerticalTabs() override;

  int selectedIndex() const { return selectedIndex_; }
  std::optional<bool> changePageByTapView() const { return changePageByTapView_; }
  int currentPage() const;
  int tabCount() const { return static_cast<int>(entries_.size()); }
  // The bar's animation of tab i, 0 to 1.
  double indicatorProgress(int tab) const;
  bool indicatorRunning(int tab) const;
  QWidget* page(int index) const;
  QScrollArea* pageArea() const { return pageArea_; }

  void pressTab(int index);
  // Fewer tabs than at start; tabs past the first count have no bar and are left out.
  void setTabs(std::vector<QWidget*> tabs);

 signals:
  void tabSelected(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  class TabEntry;
  void selectTab(int index);
  void pageChanged(int index);
  void layoutPages();
  void ensurePage(int index);

  Options o_;
  int selectedIndex_;
  std::optional<bool> changePageByTapView_;
  int reportedPage_ = 0;
  std::vector<QVariantAnimation*> indicators_;
  std::vector<TabEntry*> entries_;
  QVBoxLayout* tabList_ = nullptr;
  QScrollArea* pageArea_ = nullptr;
  QWidget* pagesHolder_ = nullptr;
  std::vector<QWidget*> pageSlots_;
  QVariantAnimation* pageAnimation_ = nullptr;
  struct Timers;  // the jump after the first frame
  std::unique_ptr<Timers> timers_;
  bool started_ = false;
};
