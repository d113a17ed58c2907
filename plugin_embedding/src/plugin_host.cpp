#include "plugin_embedding/plugin_host.h"

#include <QLibrary>

#include "quorvel_async/mailbox.h"

namespace plugin_embedding {

PluginHost::PluginHost(QObject* parent)
    : QObject(parent), toThisThread_(std::make_unique<quorvel::Mailbox>()) {
  // A task still waiting when the host goes is dropped with the mailbox, on this thread.
  engine_ = std::make_unique<PluginEngine>(
      [address = toThisThread_->address()](PluginEngine::Task task) { address.post(std::move(task)); });
}

PluginHost::~PluginHost() {
  shutdown();
  // The engine (and so every registrar handle) goes before the libraries' objects would; the libraries
  // stay loaded so that their static objects are torn down at process exit, after all of this.
  engine_.reset();
}

bool PluginHost::loadPlugin(const QString& libraryPath, const QString& registerExport, QString* error) {
  auto* library = new QLibrary(libraryPath, this);
  if (!library->load()) {
    if (error != nullptr) {
      *error = library->errorString();
    }
    delete library;
    return false;
  }
  auto registerFunction =
      reinterpret_cast<QuorvelPluginRegisterFunction>(library->resolve(registerExport.toUtf8().constData()));
  if (registerFunction == nullptr) {
    if (error != nullptr) {
      *error = library->errorString();
    }
    delete library;
    return false;
  }
  libraries_.append(library);
  addPlugin(registerFunction);
  return true;
}

void PluginHost::addPlugin(QuorvelPluginRegisterFunction registerFunction) {
  engine_->AddPlugin(registerFunction);
}

void PluginHost::shutdown() {
  if (engine_) {
    engine_->Shutdown();
  }
}

}  // namespace plugin_embedding
