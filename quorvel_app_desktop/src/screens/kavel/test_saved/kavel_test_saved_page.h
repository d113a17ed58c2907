/*
 * Declares a page that only holds pointers to the cubits and the frame, so forward declarations
 * are enough here.
 */
#pragma once

#include <QWidget>
#include <memory>

class KavelCubit;
class KavelTestsFrame;
class TestCubit;

// The instrument's tests saved on the computer ("/devices/kavel/test").
class KavelTestSavedPage : public QWidget {
  Q_OBJECT
 public:
  KavelTestSavedPage(std::shared_ptr<KavelCubit> kavel, std::shared_ptr<TestCubit> tests,
                     QWidget* parent = nullptr);
  KavelTestsFrame* frame() const { return frame_; }

 private:
  std::shared_ptr<KavelCubit> kavel_;
  KavelTestsFrame* frame_;
};
