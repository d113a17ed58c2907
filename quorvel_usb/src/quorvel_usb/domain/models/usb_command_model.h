#pragma once

#include <QString>
#include <QVariantList>

// Arguments of one instrument operation: the identifier and the positional values (empty for reads).
struct UsbCommandModel {
  QString usbId;
  QVariantList payload;
};
