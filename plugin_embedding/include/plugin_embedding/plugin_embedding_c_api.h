/*
 * C boundary between the program's plugin engine and a native plugin library.
 *
 * A plugin library sees only these C symbols (exported by libquorvel_plugin_embedding.so), so it can be
 * rebuilt against another embedding. The plugin's registration export receives an opaque registrar
 * handle; everything else is reached through it.
 *
 * Threads: every message handler and every reply callback runs on the engine's platform thread (never
 * the program's GUI thread). QuorvelBinaryMessengerSend may be called from any thread; it copies the
 * message, enqueues it for the program and returns at once.
 */
#ifndef PLUGIN_EMBEDDING_PLUGIN_EMBEDDING_C_API_H
#define PLUGIN_EMBEDDING_PLUGIN_EMBEDDING_C_API_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(QUORVEL_PLUGIN_EMBEDDING_BUILDING)
#define QUORVEL_EMBEDDING_EXPORT __attribute__((visibility("default")))
#else
#define QUORVEL_EMBEDDING_EXPORT
#endif

/* For a plugin library's registration function. */
#define QUORVEL_PLUGIN_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorvelPluginRegistrar* QuorvelPluginRegistrarRef;
typedef struct QuorvelBinaryMessenger* QuorvelBinaryMessengerRef;
/* Identifies one incoming message awaiting its reply. Answer it exactly once; later answers are ignored. */
typedef struct QuorvelBinaryMessageResponse* QuorvelBinaryMessageResponseHandle;

/* The signature of a plugin library's registration export. */
typedef void (*QuorvelPluginRegisterFunction)(QuorvelPluginRegistrarRef registrar);

typedef struct {
  size_t struct_size; /* sizeof(QuorvelBinaryMessage) */
  const char* channel;
  const uint8_t* message; /* valid only during the handler call */
  size_t message_size;
  QuorvelBinaryMessageResponseHandle response_handle;
} QuorvelBinaryMessage;

/* Handler of one channel: called on the platform thread for every message the program sends on it. */
typedef void (*QuorvelBinaryMessageCallback)(QuorvelBinaryMessengerRef messenger,
                                             const QuorvelBinaryMessage* message, void* user_data);

/* Reply to a message the plugin sent; called on the platform thread. The data is valid only during the call.
 */
typedef void (*QuorvelBinaryReplyCallback)(const uint8_t* reply, size_t reply_size, void* user_data);

/* Releases a handler's user data; called on the platform thread when the handler is replaced, removed or
 * the engine shuts down. */
typedef void (*QuorvelUserDataDestroyCallback)(void* user_data);

/* Called on the platform thread when the engine destroys the registrar (engine shutdown). */
typedef void (*QuorvelPluginRegistrarDestroyCallback)(QuorvelPluginRegistrarRef registrar);

/* The registrar's messenger; valid for as long as the engine lives, harmless after its shutdown. */
QUORVEL_EMBEDDING_EXPORT QuorvelBinaryMessengerRef
QuorvelPluginRegistrarGetMessenger(QuorvelPluginRegistrarRef registrar);

/* One destruction handler per registrar; a second call replaces the first. */
QUORVEL_EMBEDDING_EXPORT void QuorvelPluginRegistrarSetDestructionHandler(
    QuorvelPluginRegistrarRef registrar, QuorvelPluginRegistrarDestroyCallback callback);

/* Sends a message to the program on a channel. reply may be NULL (no reply awaited). Returns false when
 * the engine has shut down (the message is dropped and reply is never called). Never blocks on the
 * platform or GUI thread. */
QUORVEL_EMBEDDING_EXPORT bool QuorvelBinaryMessengerSend(QuorvelBinaryMessengerRef messenger,
                                                         const char* channel, const uint8_t* message,
                                                         size_t message_size,
                                                         QuorvelBinaryReplyCallback reply, void* user_data);

/* Answers an incoming message; may be called from any thread. A zero-size reply means "not implemented". */
QUORVEL_EMBEDDING_EXPORT bool QuorvelBinaryMessengerSendResponse(QuorvelBinaryMessengerRef messenger,
                                                                 QuorvelBinaryMessageResponseHandle handle,
                                                                 const uint8_t* data, size_t data_size);

/* Installs (callback non-NULL) or removes (callback NULL) the handler of a channel. destroy, when not
 * NULL, is called with user_data once the handler is no longer used. */
QUORVEL_EMBEDDING_EXPORT void QuorvelBinaryMessengerSetCallback(QuorvelBinaryMessengerRef messenger,
                                                                const char* channel,
                                                                QuorvelBinaryMessageCallback callback,
                                                                void* user_data,
                                                                QuorvelUserDataDestroyCallback destroy);

#ifdef __cplusplus
}
#endif

#endif /* PLUGIN_EMBEDDING_PLUGIN_EMBEDDING_C_API_H */
