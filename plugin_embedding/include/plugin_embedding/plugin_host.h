#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <deque>
#include <memory>
#include <mutex>

#include "plugin_embedding/plugin_embedding_c_api.h"
#include "plugin_embedding/plugin_engine.h"

class QLibrary;

namespace plugin_embedding {

// Qt side of the embedding for the program: loads native plugin libraries, runs them on the engine's
// platform thread and delivers their replies and calls on this object's thread (the GUI thread).
class PluginHost : public QObject {
  Q_OBJECT

 public:
  explicit PluginHost(QObject* parent = nullptr);
  // Shuts the engine down (plugins are destroyed on their thread). Libraries stay loaded.
  ~PluginHost() override;

  // Loads the library and queues a call of its registration export. False, with the reason in error,
  // when the library or the export cannot be found.
  bool loadPlugin(const QString& libraryPath, const QString& registerExport, QString* error = nullptr);
  // Same for a registration function already in the process.
  void addPlugin(QuorvelPluginRegisterFunction registerFunction);

  void shutdown();

  PluginEngine& engine() { return *engine_; }

 private:
  // Runs the oldest task the engine posted; one queued call per task, so that a nested event loop in a
  // task still sees the later ones.
  Q_INVOKABLE void runNextTask();

  // Qt's event queue hands over through locks the thread sanitizer cannot see, so the tasks cross threads
  // here, under a mutex it sees, and the queued call that wakes runNextTask carries no data.
  std::mutex tasksMutex_;
  std::deque<PluginEngine::Task> tasks_;
  std::unique_ptr<PluginEngine> engine_;
  QList<QLibrary*> libraries_;
};

}  // namespace plugin_embedding
