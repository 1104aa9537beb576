// The window as the controller sees it: a document to replace, the page's
// entry points to call, a certificate file to pick and a folder to show. The
// desktop window and browser mode implement it; the controller reaches the
// page only through it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvolin::ui {

class Host {
 public:
  virtual ~Host() = default;

  // Replaces the whole page by `document`. Callable from any thread: the
  // work is queued and this returns at once. Browser mode tells its open
  // pages to load the document afresh.
  virtual void SetHTML(std::string document) = 0;

  // Runs `script` in the current document; no result is read back. Callable
  // from any thread, queued like SetHTML. Browser mode has no script channel
  // into the page and drops it: everything the page must see goes by Push.
  virtual void Eval(std::string script) = 0;

  // Calls the page's entry point `entryPoint` (such as "__patch") with one
  // argument, `json`, already encoded by EncodeScriptJSON. A missing entry
  // point in the page is skipped silently; a name that is not a script
  // identifier is dropped. Callable from any thread; pushes reach the page
  // in the order they were made, and a bound call's reply reaches it after
  // everything the call itself pushed.
  virtual void Push(std::string_view entryPoint, std::string json) = 0;

  // Lets the operator choose a certificate file; returns its full path, or
  // empty text when the choice was cancelled or failed. Called only from a
  // bound call, on the thread bound calls run on, which it blocks until the
  // choice is made. Browser mode has no dialog (its page reads the chosen
  // files and sends them as a drop) and answers empty text.
  virtual std::string PickFile(std::string_view title) = 0;

  // Shows `folder` to the operator without waiting; failures are ignored.
  virtual void OpenFolder(const std::filesystem::path& folder) = 0;
};

}  // namespace tarvolin::ui
