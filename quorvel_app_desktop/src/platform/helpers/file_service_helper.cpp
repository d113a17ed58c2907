/*
 * Recognises a test log by its first five bytes, testing the length before indexing.
 */
#include "platform/helpers/file_service_helper.h"

bool FileServiceHelper::checkIfFileIsFromZQ9K(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 5 && bytes[0] == 0xA5 && bytes[1] == 'Z' && bytes[2] == 'Q' && bytes[3] == '9' &&
         bytes[4] == 'K';
}
