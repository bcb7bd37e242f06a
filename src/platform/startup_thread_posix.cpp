#include <pthread.h>

#include <string>

#include "src/platform/startup_thread.h"

namespace kestrova::platform {
namespace {

struct ThreadStart {
  std::string name;
  void* (*entry)(void*);
  void* argument;
};

void* thread_main(void* parameter) {
  const auto* start = static_cast<const ThreadStart*>(parameter);
  // Linux keeps at most 15 characters of a thread's name; a longer one is left unset.
  pthread_setname_np(pthread_self(), start->name.c_str());
  return start->entry(start->argument);
}

}  // namespace

base::Result<void, std::error_code> run_named_thread_and_join(const char* name,
                                                              std::size_t stack_bytes,
                                                              void* (*entry)(void*),
                                                              void* argument) {
  const auto failed = [](int rc) {
    return base::fail(std::error_code(rc, std::system_category()));
  };
  ThreadStart start{name, entry, argument};
  pthread_attr_t attributes;
  if (int rc = pthread_attr_init(&attributes)) return failed(rc);
  int rc = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attributes, thread_main, &start);
  pthread_attr_destroy(&attributes);
  if (rc != 0) return failed(rc);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace kestrova::platform
