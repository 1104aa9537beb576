/*
 * Keeps one process-wide hook pointer in an atomic, so that tests may set it and the file services
 * may run it from any thread; FileStepName turns each step into a label for messages.
 */
#include "platform/file_step_hook.h"

#include <atomic>

namespace tarvolin::platform {
namespace {

// Null until a test sets it; the release store pairs with the acquire load, so a thread that sees
// a pointer also sees what the setter wrote before storing it.
std::atomic<FileStepHook> g_hook{nullptr};

}  // namespace

const char* FileStepName(FileStep step) {
  switch (step) {
    case FileStep::BeforeCreate: return "BeforeCreate";
    case FileStep::BeforeWrite: return "BeforeWrite";
    case FileStep::AfterWrite: return "AfterWrite";
    case FileStep::BeforeSync: return "BeforeSync";
    case FileStep::AfterSync: return "AfterSync";
    case FileStep::BeforeRename: return "BeforeRename";
    case FileStep::AfterRename: return "AfterRename";
    case FileStep::AfterFolderSync: return "AfterFolderSync";
    case FileStep::BeforeAppend: return "BeforeAppend";
    case FileStep::AfterAppend: return "AfterAppend";
    case FileStep::BeforeRemove: return "BeforeRemove";
    case FileStep::AfterRemove: return "AfterRemove";
  }
  // Reached only for a value outside the listed steps, such as one cast from an integer.
  return "?";
}

void SetFileStepHook(FileStepHook hook) { g_hook.store(hook, std::memory_order_release); }

void RunFileStepHook(FileStep step, const std::filesystem::path& path) {
  // Loaded once into a local, so a reset to null between the test and the call cannot make it call
  // null.
  if (FileStepHook hook = g_hook.load(std::memory_order_acquire)) hook(step, path);
}

}  // namespace tarvolin::platform
