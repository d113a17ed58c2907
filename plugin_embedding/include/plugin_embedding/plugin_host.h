#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

#include "plugin_embedding/plugin_embedding_c_api.h"
#include "plugin_embedding/plugin_engine.h"

class QLibrary;

namespace quorvel {
class Mailbox;
}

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
  // What the engine posts for the program crosses to this thread through the one mailbox (in order, one
  // task at a time, so a task that waits in a loop of its own still sees the later ones); it goes after
  // the engine, so the engine's last posts find it open.
  std::unique_ptr<quorvel::Mailbox> toThisThread_;
  std::unique_ptr<PluginEngine> engine_;
  QList<QLibrary*> libraries_;
};

}  // namespace plugin_embedding
