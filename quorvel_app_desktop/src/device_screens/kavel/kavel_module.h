#pragma once

#include "framework/module.h"

#include <functional>

// The pages of one Kavel instrument under "/devices/kavel": the frame with the side bar and ten child
// pages, and the state holders they share for the visit.
class KavelModule : public framework::Module {
 public:
  struct Options {
    // Pages another area provides ("/tests", "/test", "/charts", "/report", "/reports"); a page not
    // given shows `fallback`.
    framework::ViewBuilder tests;
    framework::ViewBuilder testSaved;
    framework::ViewBuilder charts;
    framework::ViewBuilder report;
    framework::ViewBuilder reports;
    framework::ViewBuilder fallback;
    // The test list holder, bound first.
    std::function<void(framework::Bindings&)> testBindings;
    // The chart, report list and report wizard holders, bound after the instrument's own.
    std::function<void(framework::Bindings&)> moreBindings;
  };

  explicit KavelModule(Options options = {});
  void binds(framework::Bindings& bindings) override;
  std::vector<framework::Route> routes() const override;

  static inline const QStringList kChildPaths = {"/main",
                                                 "/tests",
                                                 "/test",
                                                 "/charts",
                                                 "/settings-system",
                                                 "/settings-test",
                                                 "/settings-update",
                                                 "/settings-warnings",
                                                 "/report",
                                                 "/reports"};

 private:
  framework::ViewBuilder chartsPage() const;
  Options o_;
};
