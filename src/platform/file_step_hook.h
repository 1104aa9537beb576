// A test hook at each step of the console's file writes (ReplaceFile,
// AppendToFile, RenameFile, RemoveFile). Only tests set it: the crash tests
// kill a child process at one step and check that every file still opens to
// its old or its new content; the link tests plant a link where the next step
// would write. In the program the hook stays null.
#pragma once

#include <filesystem>

namespace tarvolin::platform {

enum class FileStep {
  BeforeCreate,     // whatever had the temporary file's name is gone
  BeforeWrite,      // the temporary file is open and still empty
  AfterWrite,
  BeforeSync,       // fsync of the written file
  AfterSync,
  BeforeRename,
  AfterRename,
  AfterFolderSync,  // fsync of the folder that holds the renamed file
  BeforeAppend,
  AfterAppend,
  BeforeRemove,
  AfterRemove,
};

// "BeforeWrite", "AfterWrite", ... for test messages.
const char* FileStepName(FileStep step);

// Called with the step and the file it concerns (the folder for
// AfterFolderSync). A plain function pointer so that a forked child can set
// it without touching its parent's state.
using FileStepHook = void (*)(FileStep step, const std::filesystem::path& path);

// Sets the hook (null removes it). Set it before the writes it should see;
// it is read on every step, from any thread.
void SetFileStepHook(FileStepHook hook);

// Calls the hook, if one is set. Used by the file services of this module.
void RunFileStepHook(FileStep step, const std::filesystem::path& path);

}  // namespace tarvolin::platform
