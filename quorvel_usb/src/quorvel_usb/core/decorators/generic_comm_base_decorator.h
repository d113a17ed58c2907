#pragma once

#include <qcoro/qcorotask.h>
#include <QStringList>

#include "zorp_exception/models/response_status_model.h"

class GenericCommBaseDecorator {
 public:
  virtual ~GenericCommBaseDecorator();
  // One listing call, without time limit or retry; a null reply is the empty list, a failure the
  // failure status and the empty list.
  QCoro::Task<ResponseWith<QStringList>> getConnectedDevices();
};
