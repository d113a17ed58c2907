#pragma once

#include "library_screens/widgets/library_list_frame.h"

#include <QWidget>
#include <memory>

class KavelCubit;
class TestCubit;

// The heading, the filter button and the test table of one of the instrument's test lists.
class KavelTestsFrame : public LibraryListFrame {
  Q_OBJECT
 public:
  KavelTestsFrame(std::shared_ptr<TestCubit> cubit, const QString& title, const QString& subtitle,
                  const QString& filterText, QWidget* parent = nullptr);
  // The filter button is shown only with a loaded, non-empty list.
  bool showsFilterButton() const { return filterButton() != nullptr; }
};

// The tests stored on the instrument ("/devices/kavel/tests"), as read over USB.
class KavelTestListPage : public QWidget {
  Q_OBJECT
 public:
  KavelTestListPage(std::shared_ptr<KavelCubit> kavel, std::shared_ptr<TestCubit> tests,
                    QWidget* parent = nullptr);
  KavelTestsFrame* frame() const { return frame_; }

 private:
  std::shared_ptr<KavelCubit> kavel_;
  KavelTestsFrame* frame_;
};
