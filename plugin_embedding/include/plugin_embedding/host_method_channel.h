#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "plugin_embedding/encodable_value.h"
#include "plugin_embedding/method_call.h"
#include "plugin_embedding/method_reply.h"
#include "plugin_embedding/method_result.h"
#include "plugin_embedding/plugin_host.h"

namespace plugin_embedding {

// Program-side method channel with the standard method codec. Use it on the host's thread; replies and
// incoming calls are delivered there. After the channel is destroyed its pending replies are dropped.
class HostMethodChannel {
 public:
  using ReplyHandler = std::function<void(const MethodReply& reply)>;
  using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

  HostMethodChannel(PluginHost* host, std::string name);
  ~HostMethodChannel();
  HostMethodChannel(const HostMethodChannel&) = delete;
  HostMethodChannel& operator=(const HostMethodChannel&) = delete;

  const std::string& name() const { return name_; }

  // Queues the call for the plugin and returns; on_reply gets the decoded envelope.
  void invokeMethod(const std::string& method, const EncodableValue& arguments, ReplyHandler onReply);
  // Handler for the calls the plugin makes on this channel; empty removes it. An undecodable call is
  // answered with an error reply without reaching the handler.
  void setMethodCallHandler(MethodCallHandler handler);

 private:
  QPointer<PluginHost> host_;
  std::string name_;
  std::shared_ptr<bool> alive_;
  bool handlerInstalled_ = false;
};

}  // namespace plugin_embedding
