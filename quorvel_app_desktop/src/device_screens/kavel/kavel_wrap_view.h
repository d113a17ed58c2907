#pragma once

#include <QWidget>

#include <memory>

class SideBarCubit;

namespace framework {
class RouterOutlet;
}

// The frame of a Kavel instrument's pages: the side bar of the instrument's table and the outlet of
// the current page. Built once per visit; only the outlet's page changes.
class KavelWrapView : public QWidget {
  Q_OBJECT
 public:
  explicit KavelWrapView(QWidget* parent = nullptr);
  ~KavelWrapView() override;

  framework::RouterOutlet* outlet() const { return outlet_; }
  const std::shared_ptr<SideBarCubit>& sideBarCubit() const { return sideBar_; }

 private:
  std::shared_ptr<SideBarCubit> sideBar_;
  framework::RouterOutlet* outlet_;
};
