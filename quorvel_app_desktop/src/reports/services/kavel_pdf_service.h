#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include <qcoro/qcorotask.h>

#include "kavel_processing/models/kavel_test_model.h"
#include "reports/models/kavel_report_model.h"
#include "reports/services/pdf_document.h"

class FileService;

// Builds the PDF report of one report on one test: page groups in a fixed order, each with the page
// header and footer. The builders read the run's static state, which `buildDocument` sets first, so
// runs never overlap (the report holder starts one only from its idle chart status).
class KavelPdfService {
 public:
  // Composes the document and hands it to PdfService::generate with the test's name.
  static QCoro::Task<void> generate(KavelReportModel report, KavelTestModel test);
  // The document alone (also for tests).
  static pdf::Document buildDocument(const KavelReportModel& report, const KavelTestModel& test);

  // Static state of a run.
  static const QStringList& fonts() { return _fonts; }
  static const QString& chartImagesPath() { return _chartImagesPath; }
  static const std::vector<KavelAudioPeakLogModel>& micOnePeak() { return _peaks[0]; }
  static const std::vector<KavelAudioPeakLogModel>& micTwoPeak() { return _peaks[1]; }
  static const std::vector<KavelAudioPeakLogModel>& micThreePeak() { return _peaks[2]; }
  static const std::vector<KavelAudioPeakLogModel>& mireOnePeak() { return _peaks[3]; }
  static const std::vector<KavelAudioPeakLogModel>& mireTwoPeak() { return _peaks[4]; }
  static const std::vector<KavelAudioPeakLogModel>& mireThreePeak() { return _peaks[5]; }
  static const std::vector<KavelAudioPeakLogModel>& overloadsMic() { return _overloadsMic; }
  static const std::vector<KavelAudioPeakLogModel>& overloadsMire() { return _overloadsMire; }

  static std::vector<KavelAudioPeakLogModel> _selectPeaks(const std::vector<KavelAudioPeakLogModel>& peaks,
                                                          KavelChartDosimetersEnum dosimeter);
  static std::vector<KavelAudioPeakLogModel> _selectMicOverloads(
      const std::vector<KavelAudioPeakLogModel>& overloads);
  static std::vector<KavelAudioPeakLogModel> _selectMireOverloads(
      const std::vector<KavelAudioPeakLogModel>& overloads);

  // Work-hours projections of the results page.
  static double _handleChannelExposure(const QString& workHours, const KavelTestModel& test,
                                       const KavelChannelMetricModel& metric);
  static double _handleDoseExposure(const QString& workHours, const KavelDosimeterModel& dosimeter,
                                    const KavelTestModel& test);
  // The rows of the minute LAeq table: (index, time, value) texts; pages of 250 rows.
  struct MinuteRow {
    int index;
    QString time;
    QString value;
  };
  static std::vector<MinuteRow> minuteRows(const KavelTestModel& test, const std::vector<double>& values);

 private:
  static QStringList _fonts;
  static QString _chartImagesPath;
  static std::vector<KavelAudioPeakLogModel> _peaks[6];
  static std::vector<KavelAudioPeakLogModel> _overloadsMic;
  static std::vector<KavelAudioPeakLogModel> _overloadsMire;
};
