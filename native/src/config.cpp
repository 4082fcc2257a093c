/*
 * Fills in the built-in settings, directly or on a separate thread with a chosen stack size. For
 * the threaded way, build_config_on_thread lends its local ThreadJob to run_build, which stores
 * the result and sets ok last. The caller waits for the thread, then either takes the
 * configuration or ends the process.
 */
#include "config.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "assets.h"

namespace vemo {

AppConfig build_config() {
  AppConfig c;
  c.product_name = "Vemo";
  c.version = VEMO_VERSION;
  c.identifier = "app.vemo.desktop";
  c.main_window.label = "main";
  c.main_window.page = "index.html";
  c.main_window.title = "\u0648\u06cc\u0645\u0648 \u2014 Vemo";
  c.main_window.width = 1200;
  c.main_window.height = 800;
  c.main_window.min_width = 760;
  c.main_window.min_height = 560;
  c.main_window.centered = true;
  c.main_window.background = "#06100C";
  c.security_policy = kSecurityPolicy;
  if (auto icon = embedded_assets().lookup("/icons/icon-192.png")) c.icon_png = std::move(*icon);
  return c;
}

namespace {

struct ThreadJob {
  AppConfig (*builder)();
  AppConfig config;
  bool ok = false;
};

void* run_build(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  // An exception that left a thread's start function would terminate the process, so it is
  // reported here and ok stays false.
  try {
    job->config = job->builder();
    job->ok = true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the application configuration failed while it was being created: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "the application configuration failed while it was being created\n");
  }
  return nullptr;
}

}  // namespace

AppConfig build_config_on_thread(AppConfig (*builder)()) {
  ThreadJob job;
  job.builder = builder;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigThreadStack);
  pthread_t thread;
  const int err = pthread_create(&thread, &attr, run_build, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number and does not set errno, hence strerror(err).
  if (err != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(err));
    std::abort();
  }
  // The join must come before job is read: the thread writes into this function's stack frame
  // until it ends.
  pthread_join(thread, nullptr);
  if (!job.ok) std::exit(101);
  return std::move(job.config);
}

}  // namespace vemo
