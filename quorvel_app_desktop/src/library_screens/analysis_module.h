#pragma once

#include "framework/module.h"
#include "library_screens/domain/library_ports.h"

#include <functional>

// Where the library module's holders take their sources; empty functions take the process's own.
struct AnalysisModuleConfig {
  std::function<TestLibraryPort()> tests;
  std::function<ReportLibraryPort()> reports;
};

// The library ("/analysis"): one page, "/main", over one test holder, one report holder and the
// page's own tab holder, each for the module's life.
class AnalysisModule : public framework::Module {
 public:
  explicit AnalysisModule(AnalysisModuleConfig config = {});
  void binds(framework::Bindings& bindings) override;
  std::vector<framework::Route> routes() const override;

  // Where the report holders read the user's reports; without a provider, the process's user reports
  // service.
  static void setProcessReportPort(std::function<ReportLibraryPort()> provider);
  static ReportLibraryPort processReportPort();

 private:
  AnalysisModuleConfig config_;
};
