#pragma once

#include "account_screens/university/university_cubit.h"
#include "framework/module.h"

#include <QWidget>

#include <memory>

class SideBarCubit;
class QVBoxLayout;

// The learning module's shell: its side bar and the outlet.
class UniversityWrapView : public QWidget {
  Q_OBJECT
 public:
  explicit UniversityWrapView(QWidget* parent = nullptr);
  ~UniversityWrapView() override;

 private:
  std::shared_ptr<SideBarCubit> sideBar_;
};

// "/university/main": a banner, the recently added videos and the courses.
class UniversityPage : public QWidget {
  Q_OBJECT
 public:
  explicit UniversityPage(std::shared_ptr<UniversityCubit> cubit, QWidget* parent = nullptr);

 private:
  void rebuild();
  std::shared_ptr<UniversityCubit> cubit_;
  QVBoxLayout* column_ = nullptr;
  QWidget* body_ = nullptr;
};

class UniversityModule : public framework::Module {
 public:
  void binds(framework::Bindings& bindings) override;
  std::vector<framework::Route> routes() const override;
};
