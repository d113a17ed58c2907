/*
 * Carries std::function handlers across the C messenger interface. Each handler is moved to the
 * heap and passed as user_data, and a plain function casts it back, calls it and stops any
 * exception from unwinding into the engine. Reply handlers serve one call and are then deleted;
 * message handlers stay until the engine hands them to their destroy callback.
 */
#include "plugin_embedding/binary_messenger.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace plugin_embedding {

namespace {

// Consumes its user_data: a second call with the same pointer would use a deleted handler.
void OnReply(const uint8_t* reply, size_t reply_size, void* user_data) {
  auto* handler = static_cast<BinaryMessenger::BinaryReply*>(user_data);
  try {
    (*handler)(reply, reply_size);
  } catch (...) {
    std::fprintf(stderr, "plugin messenger: exception in a reply handler\n");
  }
  delete handler;
}

void OnMessage(QuorvelBinaryMessengerRef messenger, const QuorvelBinaryMessage* message, void* user_data) {
  auto* handler = static_cast<BinaryMessenger::BinaryMessageHandler*>(user_data);
  QuorvelBinaryMessageResponseHandle response = message->response_handle;
  // Captures only the two handles, not the message, so the handler may keep a copy and answer
  // after this call has returned.
  BinaryMessenger::BinaryReply reply = [messenger, response](const uint8_t* data, size_t size) {
    QuorvelBinaryMessengerSendResponse(messenger, response, data, size);
  };
  try {
    (*handler)(message->message, message->message_size, reply);
  } catch (...) {
    // Nothing may unwind into the engine; the caller still gets its one (empty) reply. The engine
    // ignores it when the handler had already answered.
    std::fprintf(stderr, "plugin messenger: exception in a message handler\n");
    reply(nullptr, 0);
  }
}

void DeleteHandler(void* user_data) { delete static_cast<BinaryMessenger::BinaryMessageHandler*>(user_data); }

}  // namespace

bool BinaryMessenger::Send(const std::string& channel, const uint8_t* message, size_t message_size,
                           BinaryReply reply) const {
  if (!reply) {
    return QuorvelBinaryMessengerSend(messenger_, channel.c_str(), message, message_size, nullptr, nullptr);
  }
  auto* held = new BinaryReply(std::move(reply));
  if (!QuorvelBinaryMessengerSend(messenger_, channel.c_str(), message, message_size, &OnReply, held)) {
    // A refused send never calls OnReply, so the handler is still owned here.
    delete held;
    return false;
  }
  return true;
}

void BinaryMessenger::SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) const {
  if (!handler) {
    QuorvelBinaryMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr, nullptr);
    return;
  }
  auto* held = new BinaryMessageHandler(std::move(handler));
  QuorvelBinaryMessengerSetCallback(messenger_, channel.c_str(), &OnMessage, held, &DeleteHandler);
}

}  // namespace plugin_embedding
