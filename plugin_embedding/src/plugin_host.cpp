#include "plugin_embedding/plugin_host.h"

#include <QLibrary>
#include <QMetaObject>

namespace plugin_embedding {

PluginHost::PluginHost(QObject* parent) : QObject(parent) {
  // Queued on this object: a task still queued when the host goes is dropped with it.
  // The call is posted under the mutex too: runNextTask takes it before Qt frees the posted event, so
  // the thread sanitizer sees the event made before it is freed, not only the task.
  engine_ = std::make_unique<PluginEngine>([this](PluginEngine::Task task) {
    const std::lock_guard<std::mutex> lock(tasksMutex_);
    tasks_.push_back(std::move(task));
    QMetaObject::invokeMethod(this, "runNextTask", Qt::QueuedConnection);
  });
}

void PluginHost::runNextTask() {
  PluginEngine::Task task;
  {
    const std::lock_guard<std::mutex> lock(tasksMutex_);
    if (tasks_.empty()) {
      return;
    }
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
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
