#include <fcntl.h>
#include <libsecret/secret.h>
#include <sodium.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "src/base/unique_handle.h"
#include "src/platform/log.h"
#include "src/platform/sealed_blob.h"
#include "src/platform/secret_service_key.h"

namespace kestrova::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char SECRET_SERVICE_NAME[] = "org.freedesktop.secrets";
// After the application's identifier, the name of the key's schema.
constexpr char SCHEMA_SUFFIX[] = ".MasterKey";
constexpr char KEY_LABEL[] = "Kestrova master key";
constexpr char NEW_COLLECTION_LABEL[] = "Login";
constexpr char CREATORS_LOCK_NAME[] = ".secret-service-key.lock";
constexpr std::size_t KEY_HEX_CHARS = MASTER_KEY_BYTES * 2;

void unref_object(gpointer object) { g_object_unref(object); }
template <class T>
using Owned = base::UniqueHandle<T*, &unref_object>;
using ErrorHandle = base::UniqueHandle<GError*, &g_error_free>;
using AttributesHandle = base::UniqueHandle<GHashTable*, &g_hash_table_unref>;
using ValueHandle = base::UniqueHandle<SecretValue*, &secret_value_unref>;
using VariantHandle = base::UniqueHandle<GVariant*, &g_variant_unref>;

void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }
using ObjectList = base::UniqueHandle<GList*, &free_object_list>;

std::string message_of(const ErrorHandle& error) {
  return error && error.get()->message ? error.get()->message : "unknown error";
}

// The time limit of one key operation: its cancellable is cancelled once the limit has passed,
// which every service call honours while it waits, a prompt included. While a prompt is shown
// the limit is a person's; once it is answered, the service's own again.
class CallDeadline {
 public:
  CallDeadline(std::chrono::milliseconds call_limit, std::chrono::milliseconds prompt_limit)
      : call_limit_(call_limit),
        prompt_limit_(prompt_limit),
        cancellable_(g_cancellable_new()),
        deadline_(Clock::now() + call_limit) {
    watcher_ = std::thread([this] { watch(); });
  }
  ~CallDeadline() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
    watcher_.join();
  }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }
  bool ran_out() const { return g_cancellable_is_cancelled(cancellable_.get()) != FALSE; }
  Clock::time_point deadline() {
    std::lock_guard lock(mutex_);
    return deadline_;
  }

  void prompt_shown() { move_deadline(prompt_limit_); }
  void prompt_answered() { move_deadline(call_limit_); }

 private:
  void move_deadline(std::chrono::milliseconds from_now) {
    {
      std::lock_guard lock(mutex_);
      deadline_ = Clock::now() + from_now;
    }
    changed_.notify_all();
  }

  void watch() {
    std::unique_lock lock(mutex_);
    while (!finished_) {
      const auto deadline = deadline_;
      if (!changed_.wait_until(lock, deadline,
                               [&] { return finished_ || deadline_ != deadline; })) {
        g_cancellable_cancel(cancellable_.get());
        return;
      }
    }
  }

  const std::chrono::milliseconds call_limit_;
  const std::chrono::milliseconds prompt_limit_;
  Owned<GCancellable> cancellable_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point deadline_;
  bool finished_ = false;
  std::thread watcher_;
};

// The operation running on this thread. libsecret runs each blocking call's steps, its prompts
// included, in a main context of its own on the calling thread, so the prompt hooks below find
// the deadline of the call that showed the prompt here.
thread_local CallDeadline* active_deadline = nullptr;

class ActiveDeadline {
 public:
  explicit ActiveDeadline(CallDeadline& deadline) { active_deadline = &deadline; }
  ~ActiveDeadline() { active_deadline = nullptr; }
  ActiveDeadline(const ActiveDeadline&) = delete;
  ActiveDeadline& operator=(const ActiveDeadline&) = delete;
};

// A Secret Service proxy that tells the active deadline when the service shows a prompt (it
// answered a call with a prompt object) and when the prompt is answered.
SecretServiceClass* service_parent_class = nullptr;

void prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                  GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  if (active_deadline) active_deadline->prompt_shown();
  service_parent_class->prompt_async(self, prompt, return_type, cancellable, callback, user_data);
}

GVariant* prompt_finish(SecretService* self, GAsyncResult* result, GError** error) {
  if (active_deadline) active_deadline->prompt_answered();
  return service_parent_class->prompt_finish(self, result, error);
}

GVariant* prompt_sync(SecretService* self, SecretPrompt* prompt, GCancellable* cancellable,
                      const GVariantType* return_type, GError** error) {
  if (active_deadline) active_deadline->prompt_shown();
  GVariant* answer =
      service_parent_class->prompt_sync(self, prompt, cancellable, return_type, error);
  if (active_deadline) active_deadline->prompt_answered();
  return answer;
}

void init_prompt_timed_class(gpointer klass, gpointer) {
  service_parent_class = static_cast<SecretServiceClass*>(g_type_class_peek_parent(klass));
  auto* service_class = static_cast<SecretServiceClass*>(klass);
  service_class->prompt_async = prompt_async;
  service_class->prompt_finish = prompt_finish;
  service_class->prompt_sync = prompt_sync;
}

GType prompt_timed_service_type() {
  static const GType type = g_type_register_static_simple(
      SECRET_TYPE_SERVICE, "PlatformPromptTimedSecretService", sizeof(SecretServiceClass),
      init_prompt_timed_class, sizeof(SecretService), nullptr, GTypeFlags{});
  return type;
}

// The schema the key is kept under; `name` must outlive it. Items match on the schema's name
// too, so another program's item with the same attribute is never taken for our key.
SecretSchema master_key_schema(const std::string& name) {
  SecretSchema schema{};
  schema.name = name.c_str();
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0].name = "purpose";
  schema.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
  return schema;
}

// One operation on the key: a fresh proxy, so a service that went away and came back is met as
// it is now, and the deadline that bounds it.
class KeyOperation {
 public:
  explicit KeyOperation(const SecretServiceKeyOptions& options)
      : options_(options),
        schema_name_(options.identifier + SCHEMA_SUFFIX),
        schema_(master_key_schema(schema_name_)),
        deadline_(options.call_limit, options.prompt_limit),
        active_(deadline_) {}

  bool connect() {
    GError* raw = nullptr;
    service_ = Owned<SecretService>(secret_service_open_sync(prompt_timed_service_type(), nullptr,
                                                             SECRET_SERVICE_OPEN_SESSION,
                                                             deadline_.cancellable(), &raw));
    return succeeded(raw, "cannot reach the Secret Service");
  }

  // Every item kept under the key's attributes, locked ones included (nothing is unlocked to
  // find them), the oldest first. Nothing on failure.
  std::optional<ObjectList> find_items() {
    AttributesHandle attributes(
        secret_attributes_build(&schema_, "purpose", options_.key_name.c_str(), nullptr));
    GError* raw = nullptr;
    ObjectList items(secret_service_search_sync(service_.get(), &schema_, attributes.get(),
                                                SECRET_SEARCH_ALL, deadline_.cancellable(), &raw));
    if (!succeeded(raw, "cannot search the Secret Service")) return std::nullopt;
    // Should two items ever be there, every start takes the same one.
    std::vector<SecretItem*> sorted;
    for (GList* it = items.get(); it != nullptr; it = it->next)
      sorted.push_back(static_cast<SecretItem*>(it->data));
    std::stable_sort(sorted.begin(), sorted.end(), [](SecretItem* a, SecretItem* b) {
      const auto a_created = secret_item_get_created(a), b_created = secret_item_get_created(b);
      if (a_created != b_created) return a_created < b_created;
      return std::strcmp(g_dbus_proxy_get_object_path(G_DBUS_PROXY(a)),
                         g_dbus_proxy_get_object_path(G_DBUS_PROXY(b))) < 0;
    });
    GList* ordered = nullptr;
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
      ordered = g_list_prepend(ordered, g_object_ref(*it));
    return ObjectList(ordered);
  }

  // Unlocks `object` (an item or a collection) when it is locked; the service may prompt. A
  // prompt that is dismissed unlocks nothing and fails.
  bool unlock(gpointer object, bool locked) {
    if (!locked) return true;
    GList one{object, nullptr, nullptr};
    GList* raw_unlocked = nullptr;
    GError* raw = nullptr;
    secret_service_unlock_sync(service_.get(), &one, deadline_.cancellable(), &raw_unlocked, &raw);
    ObjectList unlocked(raw_unlocked);
    if (!succeeded(raw, "cannot unlock the master key")) return false;
    if (!unlocked) log_line("secret protection: the master key stays locked");
    return unlocked.valid();
  }

  KeyRead read_item(SecretItem* item, SecureBuffer& key) {
    if (!unlock(item, secret_item_get_locked(item) != FALSE)) return KeyRead::Failed;
    GError* raw = nullptr;
    secret_item_load_secret_sync(item, deadline_.cancellable(), &raw);
    if (!succeeded(raw, "cannot read the master key")) return KeyRead::Failed;
    ValueHandle value(secret_item_get_secret(item));
    gsize size = 0;
    const gchar* text = value ? secret_value_get(value.get(), &size) : nullptr;
    std::size_t decoded = 0;
    if (text == nullptr || size != KEY_HEX_CHARS ||
        sodium_hex2bin(key.data(), MASTER_KEY_BYTES, text, size, nullptr, &decoded, nullptr) != 0 ||
        decoded != MASTER_KEY_BYTES) {
      // Left alone: it may be the key of a later version of the program.
      log_line("secret protection: the Secret Service holds a master key of another form");
      return KeyRead::Failed;
    }
    return KeyRead::Found;
  }

  KeyRead read(SecureBuffer& key) {
    auto items = find_items();
    if (!items) return KeyRead::Failed;
    if (!*items) return KeyRead::Absent;
    return read_item(static_cast<SecretItem*>(items->get()->data), key);
  }

  // Keeps `key` as a new item of the default collection, making that collection when there is
  // none (the service asks the user for its password). CreateItem is asked not to replace: an
  // item that appeared meanwhile stays, and the caller reads back whichever comes first.
  bool create(const SecureBuffer& key) {
    GError* raw = nullptr;
    Owned<SecretCollection> collection(
        secret_collection_for_alias_sync(service_.get(), SECRET_COLLECTION_DEFAULT,
                                         SECRET_COLLECTION_NONE, deadline_.cancellable(), &raw));
    if (!succeeded(raw, "cannot find the default keyring")) return false;
    if (!collection) {
      collection = Owned<SecretCollection>(secret_collection_create_sync(
          service_.get(), NEW_COLLECTION_LABEL, SECRET_COLLECTION_DEFAULT,
          SECRET_COLLECTION_CREATE_NONE, deadline_.cancellable(), &raw));
      if (!succeeded(raw, "cannot make a keyring")) return false;
    }
    if (!unlock(collection.get(), secret_collection_get_locked(collection.get()) != FALSE))
      return false;

    SecureBuffer hex(KEY_HEX_CHARS + 1);
    if (!hex.valid()) return false;
    sodium_bin2hex(hex.chars(), hex.size(), key.data(), MASTER_KEY_BYTES);
    ValueHandle value(secret_value_new(hex.chars(), KEY_HEX_CHARS, "text/plain"));
    AttributesHandle attributes(
        secret_attributes_build(&schema_, "purpose", options_.key_name.c_str(), nullptr));
    Owned<SecretItem> item(secret_item_create_sync(collection.get(), &schema_, attributes.get(),
                                                   KEY_LABEL, value.get(), SECRET_ITEM_CREATE_NONE,
                                                   deadline_.cancellable(), &raw));
    return succeeded(raw, "cannot keep the master key");
  }

  CallDeadline& deadline() { return deadline_; }

 private:
  bool succeeded(GError* raw, const char* what) {
    ErrorHandle error(raw);
    if (!error) return true;
    log_line(
        std::string("secret protection: ") + what + ": " +
        (deadline_.ran_out() ? "the Secret Service did not answer in time" : message_of(error)));
    return false;
  }

  const SecretServiceKeyOptions& options_;
  std::string schema_name_;
  SecretSchema schema_;
  CallDeadline deadline_;
  ActiveDeadline active_;
  Owned<SecretService> service_;
};

// Starts of the program that find no key take turns at making it, so that two at once do not
// each keep one. The service itself has no "create unless there is one", hence a lock of ours.
// Answers an invalid descriptor, and the caller goes on without taking turns, when the lock
// cannot be had before the deadline or the folder cannot hold it.
UniqueFd take_creators_lock(const std::filesystem::path& dir, CallDeadline& deadline) {
  UniqueFd dir_fd = open_private_dir(dir, true);
  if (!dir_fd.valid()) return UniqueFd();
  UniqueFd fd(::openat(dir_fd.get(), CREATORS_LOCK_NAME,
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd.valid()) return UniqueFd();
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() >= deadline.deadline())
      return UniqueFd();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fd;
}

}  // namespace

ServicePresence secret_service_presence(std::chrono::milliseconds limit) {
  GError* raw = nullptr;
  Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!bus) {
    ErrorHandle error(raw);
    return ServicePresence::Absent;
  }
  // One question to the bus itself; nothing when it does not answer in time.
  const auto ask_bus = [&](const char* method, GVariant* args, const char* reply_type) {
    GError* raw_error = nullptr;
    VariantHandle reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        args, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(limit.count()),
        nullptr, &raw_error));
    ErrorHandle error(raw_error);
    if (!reply) log_line("secret protection: the session bus did not answer: " + message_of(error));
    return reply;
  };

  VariantHandle owned = ask_bus("NameHasOwner", g_variant_new("(s)", SECRET_SERVICE_NAME), "(b)");
  if (!owned) return ServicePresence::Unknown;
  gboolean has_owner = FALSE;
  g_variant_get(owned.get(), "(b)", &has_owner);
  if (has_owner) return ServicePresence::Present;

  VariantHandle activatable = ask_bus("ListActivatableNames", nullptr, "(as)");
  if (!activatable) return ServicePresence::Unknown;
  const gchar** names = nullptr;
  g_variant_get(activatable.get(), "(^a&s)", &names);
  bool found = false;
  for (const gchar** name = names; name && *name; ++name)
    found = found || std::strcmp(*name, SECRET_SERVICE_NAME) == 0;
  g_free(names);
  return found ? ServicePresence::Present : ServicePresence::Absent;
}

KeyRead read_service_key(const SecretServiceKeyOptions& options, SecureBuffer& key) {
  KeyOperation operation(options);
  if (!operation.connect()) return KeyRead::Failed;
  return operation.read(key);
}

bool read_or_create_service_key(const SecretServiceKeyOptions& options, SecureBuffer& key) {
  KeyOperation operation(options);
  if (!operation.connect()) return false;
  KeyRead read = operation.read(key);
  if (read != KeyRead::Absent) return read == KeyRead::Found;
  const UniqueFd turn = take_creators_lock(options.lock_dir, operation.deadline());
  // Another start may have kept its key while this one waited for its turn.
  read = operation.read(key);
  if (read != KeyRead::Absent) return read == KeyRead::Found;
  make_random_master_key(key);
  if (!operation.create(key)) return false;
  // What the service now keeps first is the key every later start finds; use that one.
  return operation.read(key) == KeyRead::Found;
}

}  // namespace kestrova::platform
