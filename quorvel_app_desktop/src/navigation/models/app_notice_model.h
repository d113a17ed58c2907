#pragma once

#include "navigation/enums/app_notice_type_enum.h"

#include <QString>
#include <QStringList>

// The notice of the status page "/status/notice".
struct AppNoticeModel {
  QString title;
  QString subtitle;
  QString uri;  // the link of the notice's download button
  QStringList descriptions;
  AppNoticeTypeEnum type = AppNoticeTypeEnum::simple;

  bool operator==(const AppNoticeModel&) const = default;
};
