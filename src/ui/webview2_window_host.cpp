// The desktop window on Windows: a Win32 window with a WebView2 view, as the
// engine of the shared window core (ui/window_core.h).
//
// The WebView2 loader is the SDK's WebView2Loader.dll, loaded at run time
// from the program's own folder (never from the search path); it finds the
// installed WebView2 Runtime. Without either the window cannot be made and
// RunWindow fails with ErrWindow, naming the loader's error.
//
// The document is served from memory at kDocumentUrl through
// WebResourceRequested: every other request the view makes is answered 403,
// so the page reaches nothing else. Navigations go to the core, which lets
// through only the host's own loads; frames, new windows and downloads are
// refused. The page's bound calls arrive by window.chrome.webview.postMessage
// from the top frame, wrapped with the document's key by a start script.
#include <windows.h>
#include <shlwapi.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunknown-pragmas"
#include <WebView2.h>
#pragma GCC diagnostic pop

#include "webview2_uuids.h"
// windows.h names ReplaceFile as a macro; nothing here means the Win32 one.
#undef ReplaceFile

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/windows/system_text.h"
#include "ui/webview2_com.h"
#include "ui/open_folder.h"
#include "ui/win_file_dialog.h"
#include "ui/window_core.h"
#include "ui/window_host.h"

namespace tarvolin::ui {

const ErrorId ErrWindow{"window"};

namespace {

constexpr wchar_t kClassName[] = L"TarvolinConsoleWindow";
constexpr wchar_t kDocumentUrl[] = L"https://console.tarvolin.invalid/";
constexpr UINT kDrainMessage = WM_APP + 1;  // lParam: a heap std::function<void()>

std::wstring Wide(std::string_view utf8) { return platform::WideFromUtf8(utf8); }
std::string Narrow(std::wstring_view wide) { return platform::Utf8FromWide(wide); }

// "0x80070002 (The system cannot find the file specified.)"
std::string HresultText(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string(code) + " (" + platform::SystemMessage(static_cast<unsigned long>(hr)) + ")";
}

Error WindowError(std::string_view detail) {
  return Error(ErrWindow, std::string(kWindowErrorText) + ": " + std::string(detail));
}

// Runs at the start of every document in the view: in the console's top
// frame it offers the page its message handler, which sends through
// window.chrome.webview.postMessage with the document's key; other frames
// get nothing.
std::string KeyScript(const std::string& key) {
  return R"JS((function () {
  if (window !== window.top || location.href !== ')JS" +
         Narrow(kDocumentUrl) + R"JS(') return;
  var cw = window.chrome && window.chrome.webview;
  if (!cw) return;
  var post = cw.postMessage, apply = Reflect.apply, key = ')JS" +
         key + R"JS(';
  var handler = Object.freeze({postMessage: function (m) {
    return apply(post, cw, [{key: key, m: m}]);
  }});
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({messageHandlers: Object.freeze({tarvolin: handler})}),
    writable: false, configurable: false});
})();
)JS";
}

class WebView2Engine final : public WebEngine {
 public:
  WebView2Engine(WindowCore& core, const WindowOptions& options)
      : core_(core), debug_(options.debug), uiThread_(::GetCurrentThreadId()) {}
  ~WebView2Engine() override;

  // Starts making the environment, then the window and the view; the view
  // is ready when the message loop has run `ready`. Fails at once when the
  // loader or the runtime is missing.
  tarvolin::Result<void> Create(const std::filesystem::path& userData);
  // Runs the message loop until the window is closed or `stop` is
  // requested. Returns the error that ended the view's creation, if any.
  tarvolin::Result<void> Run(const StopToken& stop, const std::function<void()>& ready);

  void ScheduleDrain(std::function<void()> drain) override;
  bool OnUiThread() const override { return ::GetCurrentThreadId() == uiThread_; }
  void Load(const std::string& document, const std::string& key) override;
  void Evaluate(const std::string& script) override;
  std::string PickFile(std::string_view title) override;
  void OpenFolder(const std::filesystem::path& folder) override { OpenFolderInDesktop(folder); }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  bool CreateWindowFrame();
  HRESULT EnvironmentCreated(HRESULT result, ICoreWebView2Environment* env);
  HRESULT ControllerCreated(HRESULT result, ICoreWebView2Controller* controller);
  void Configure();
  void Subscribe();
  void Fail(std::string detail);
  void FitView();

  WindowCore& core_;
  const bool debug_;
  const DWORD uiThread_;
  HWND hwnd_ = nullptr;  // UI thread
  // The window drains are posted to, from any thread; null once destroyed.
  std::atomic<HWND> target_ = nullptr;
  HMODULE loader_ = nullptr;
  Ref<ICoreWebView2Environment> env_;
  Ref<ICoreWebView2Controller> controller_;
  Ref<ICoreWebView2> view_;
  std::string document_;  // served at kDocumentUrl
  std::wstring scriptId_;  // the current key script
  std::uint64_t loads_ = 0;  // counts Load calls
  std::optional<std::string> failed_;
  bool ready_ = false;
  bool quitOnDestroy_ = true;
};

WebView2Engine::~WebView2Engine() {
  if (controller_) controller_->Close();
  view_.Reset();
  controller_.Reset();
  env_.Reset();
  if (hwnd_ != nullptr) {
    // No quit message for a loop that has ended: it would close the next
    // modal loop of this thread (the error box after a failed start).
    quitOnDestroy_ = false;
    ::DestroyWindow(hwnd_);
  }
  // Closures posted after the loop ended are freed unrun.
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, kDrainMessage, kDrainMessage, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void()>*>(msg.lParam);
  }
  if (loader_ != nullptr) ::FreeLibrary(loader_);
}

tarvolin::Result<void> WebView2Engine::Create(const std::filesystem::path& userData) {
  // The environment comes first: it needs no window, and without it (no
  // loader, no runtime) no window is shown at all.
  // The loader comes from the program's folder only.
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const std::filesystem::path loaderPath = std::filesystem::path(self).parent_path() / L"WebView2Loader.dll";
  loader_ = ::LoadLibraryExW(loaderPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (loader_ == nullptr) {
    return tarvolin::Fail(WindowError("loading " + platform::Utf8FromWide(loaderPath.wstring()) + ": " +
                                      platform::SystemMessage(::GetLastError())));
  }
  using CreateFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  auto create = reinterpret_cast<CreateFn>(
      reinterpret_cast<void*>(::GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
  if (create == nullptr) {
    return tarvolin::Fail(WindowError("WebView2Loader.dll lacks the environment entry point"));
  }

  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done =
      MakeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                  ICoreWebView2Environment*>(
          [this](HRESULT result, ICoreWebView2Environment* env) { return EnvironmentCreated(result, env); });
  const HRESULT hr = create(nullptr, userData.wstring().c_str(), nullptr, done);
  done->Release();
  if (FAILED(hr)) {
    return tarvolin::Fail(WindowError("creating the WebView2 environment: " + HresultText(hr)));
  }
  return {};
}

bool WebView2Engine::CreateWindowFrame() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
  wc.lpszClassName = kClassName;
  ::RegisterClassExW(&wc);  // a second run in the process finds it registered
  const UINT dpi = ::GetDpiForSystem();
  const int width = ::MulDiv(kWindowWidth, static_cast<int>(dpi), 96);
  const int height = ::MulDiv(kWindowHeight, static_cast<int>(dpi), 96);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = work.left + std::max(0, (static_cast<int>(work.right - work.left) - width) / 2);
  const int y = work.top + std::max(0, (static_cast<int>(work.bottom - work.top) - height) / 2);
  hwnd_ = ::CreateWindowExW(0, kClassName, Wide(kWindowTitle).c_str(), WS_OVERLAPPEDWINDOW, x, y,
                            width, height, nullptr, nullptr, wc.hInstance, this);
  if (hwnd_ == nullptr) {
    Fail("CreateWindowExW: " + platform::SystemMessage(::GetLastError()));
    return false;
  }
  target_ = hwnd_;

  return true;
}

HRESULT WebView2Engine::EnvironmentCreated(HRESULT result, ICoreWebView2Environment* env) {
  if (FAILED(result) || env == nullptr) {
    Fail("creating the WebView2 environment: " + HresultText(result));
    return S_OK;
  }
  env->AddRef();
  *env_.Out() = env;
  if (!CreateWindowFrame()) return S_OK;
  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done =
      MakeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                  ICoreWebView2Controller*>(
          [this](HRESULT r, ICoreWebView2Controller* c) { return ControllerCreated(r, c); });
  const HRESULT hr = env->CreateCoreWebView2Controller(hwnd_, done);
  done->Release();
  if (FAILED(hr)) Fail("creating the WebView2 view: " + HresultText(hr));
  return S_OK;
}

HRESULT WebView2Engine::ControllerCreated(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || controller == nullptr) {
    Fail("creating the WebView2 view: " + HresultText(result));
    return S_OK;
  }
  controller->AddRef();
  *controller_.Out() = controller;
  if (FAILED(controller->get_CoreWebView2(view_.Out())) || !view_) {
    Fail("the WebView2 view has no web view");
    return S_OK;
  }
  Configure();
  Subscribe();
  FitView();
  ready_ = true;
  return S_OK;
}

void WebView2Engine::Fail(std::string detail) {
  if (!failed_) failed_ = std::move(detail);
  ::PostQuitMessage(1);
}

void WebView2Engine::Configure() {
  Ref<ICoreWebView2Settings> settings;
  if (FAILED(view_->get_Settings(settings.Out())) || !settings) return;
  const BOOL debug = debug_ ? TRUE : FALSE;
  settings->put_AreDevToolsEnabled(debug);
  settings->put_AreDefaultContextMenusEnabled(debug);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_AreDefaultScriptDialogsEnabled(TRUE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_IsScriptEnabled(TRUE);
  // Reload and the other browser keys would leave the document the host
  // loaded; they stay for the developer.
  Ref<ICoreWebView2Settings3> settings3;
  if (SUCCEEDED(settings->QueryInterface(__uuidof(ICoreWebView2Settings3),
                                         reinterpret_cast<void**>(settings3.Out())))) {
    settings3->put_AreBrowserAcceleratorKeysEnabled(debug);
  }
  view_->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

void WebView2Engine::Subscribe() {
  AddHandler(view_.get(), &ICoreWebView2::add_NavigationStarting,
             MakeHandler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                         ICoreWebView2NavigationStartingEventArgs*>(
                 [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                   const std::wstring uri = TakeText([&](LPWSTR* t) { return args->get_Uri(t); });
                   if (!core_.AllowNavigation(Narrow(uri), uri == kDocumentUrl)) args->put_Cancel(TRUE);
                   return S_OK;
                 }));

  AddHandler(view_.get(), &ICoreWebView2::add_FrameNavigationStarting,
             MakeHandler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                         ICoreWebView2NavigationStartingEventArgs*>(
                 [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                   core_.FrameRefused(Narrow(TakeText([&](LPWSTR* t) { return args->get_Uri(t); })));
                   args->put_Cancel(TRUE);
                   return S_OK;
                 }));

  AddHandler(view_.get(), &ICoreWebView2::add_NewWindowRequested,
             MakeHandler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                         ICoreWebView2NewWindowRequestedEventArgs*>(
                 [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                   core_.NewWindowRefused(Narrow(TakeText([&](LPWSTR* t) { return args->get_Uri(t); })));
                   // Handled without a new window: window.open returns null.
                   args->put_Handled(TRUE);
                   return S_OK;
                 }));

  AddHandler(view_.get(), &ICoreWebView2::add_NavigationCompleted,
             MakeHandler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                         ICoreWebView2NavigationCompletedEventArgs*>(
                 [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                   core_.LoadFinished();
                   return S_OK;
                 }));

  AddHandler(view_.get(), &ICoreWebView2::add_WebMessageReceived,
             MakeHandler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                         ICoreWebView2WebMessageReceivedEventArgs*>(
                 [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                   const bool fromDocument =
                       TakeText([&](LPWSTR* t) { return args->get_Source(t); }) == kDocumentUrl;
                   const std::wstring json =
                       TakeText([&](LPWSTR* t) { return args->get_WebMessageAsJson(t); });
                   // A message of another document carries no key: the core refuses it.
                   core_.ReceiveMessage(fromDocument ? Narrow(json) : std::string());
                   return S_OK;
                 }));

  AddHandler(view_.get(), &ICoreWebView2::add_WebResourceRequested,
             MakeHandler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                         ICoreWebView2WebResourceRequestedEventArgs*>(
                 [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                   Ref<ICoreWebView2WebResourceRequest> request;
                   const bool own = SUCCEEDED(args->get_Request(request.Out())) && request &&
                                    TakeText([&](LPWSTR* t) { return request->get_Uri(t); }) == kDocumentUrl;
                   Ref<IStream> body;
                   if (own) {
                     *body.Out() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(document_.data()),
                                                       static_cast<UINT>(document_.size()));
                   }
                   Ref<ICoreWebView2WebResourceResponse> response;
                   env_->CreateWebResourceResponse(body.get(), own ? 200 : 403, own ? L"OK" : L"Forbidden",
                                                   L"Content-Type: text/html; charset=utf-8\r\n"
                                                   L"Cache-Control: no-store",
                                                   response.Out());
                   if (response) args->put_Response(response.get());
                   return S_OK;
                 }));

  AddHandler(view_.get(), &ICoreWebView2::add_ProcessFailed,
             MakeHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                         ICoreWebView2ProcessFailedEventArgs*>(
                 [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                   COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                   args->get_ProcessFailedKind(&kind);
                   if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                     core_.WebProcessEnded("crashed");
                   } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
                     core_.WebProcessEnded("unresponsive");
                   } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
                     // The view is gone with its browser process: the window closes.
                     Fail("the WebView2 browser process exited");
                   }
                   return S_OK;
                 }));

  Ref<ICoreWebView2_4> view4;
  if (SUCCEEDED(view_->QueryInterface(__uuidof(ICoreWebView2_4), reinterpret_cast<void**>(view4.Out())))) {
    AddHandler(view4.get(), &ICoreWebView2_4::add_DownloadStarting,
               MakeHandler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                           ICoreWebView2DownloadStartingEventArgs*>(
                   [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                     args->put_Cancel(TRUE);
                     args->put_Handled(TRUE);
                     return S_OK;
                   }));
  }
}

void WebView2Engine::ScheduleDrain(std::function<void()> drain) {
  const HWND target = target_;
  auto* work = new std::function<void()>(std::move(drain));
  if (target == nullptr || !::PostMessageW(target, kDrainMessage, 0, reinterpret_cast<LPARAM>(work))) {
    delete work;
  }
}

void WebView2Engine::Load(const std::string& document, const std::string& key) {
  if (!view_) return;
  document_ = document;
  // The navigation waits until the key script is in place, so the new
  // document's start runs it. Only the latest load navigates: a script
  // added for a load that another replaced meanwhile is removed again, or
  // two scripts would race to install the page's handler.
  const std::uint64_t load = ++loads_;
  auto* added = MakeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            HRESULT, LPCWSTR>([this, load](HRESULT result, LPCWSTR id) {
    const bool addedScript = SUCCEEDED(result) && id != nullptr;
    if (!view_) return S_OK;
    if (load != loads_) {
      if (addedScript) view_->RemoveScriptToExecuteOnDocumentCreated(id);
      return S_OK;
    }
    if (!scriptId_.empty()) view_->RemoveScriptToExecuteOnDocumentCreated(scriptId_.c_str());
    scriptId_ = addedScript ? id : L"";
    view_->Navigate(kDocumentUrl);
    return S_OK;
  });
  view_->AddScriptToExecuteOnDocumentCreated(Wide(KeyScript(key)).c_str(), added);
  added->Release();
}

void WebView2Engine::Evaluate(const std::string& script) {
  if (view_) view_->ExecuteScript(Wide(script).c_str(), nullptr);
}

std::string WebView2Engine::PickFile(std::string_view title) {
  return PickCertificateFileW(hwnd_, title);
}

void WebView2Engine::FitView() {
  if (!controller_) return;
  RECT bounds{};
  ::GetClientRect(hwnd_, &bounds);
  controller_->put_Bounds(bounds);
}

LRESULT CALLBACK WebView2Engine::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* engine = reinterpret_cast<WebView2Engine*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (engine == nullptr) return ::DefWindowProcW(hwnd, msg, wp, lp);
  return engine->Handle(hwnd, msg, wp, lp);
}

LRESULT WebView2Engine::Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kDrainMessage: {
      std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lp));
      (*work)();
      return 0;
    }
    case WM_GETMINMAXINFO: {
      const UINT dpi = ::GetDpiForWindow(hwnd);
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      info->ptMinTrackSize.x = ::MulDiv(kWindowMinWidth, static_cast<int>(dpi ? dpi : 96), 96);
      info->ptMinTrackSize.y = ::MulDiv(kWindowMinHeight, static_cast<int>(dpi ? dpi : 96), 96);
      return 0;
    }
    case WM_SIZE:
      FitView();
      return 0;
    case WM_DESTROY: {
      target_ = nullptr;
      // Drains already posted would die with the window unrun: free them.
      MSG posted;
      while (::PeekMessageW(&posted, hwnd, kDrainMessage, kDrainMessage, PM_REMOVE)) {
        delete reinterpret_cast<std::function<void()>*>(posted.lParam);
      }
      hwnd_ = nullptr;
      if (quitOnDestroy_) ::PostQuitMessage(0);
      return 0;
    }
    default:
      return ::DefWindowProcW(hwnd, msg, wp, lp);
  }
}

tarvolin::Result<void> WebView2Engine::Run(const StopToken& stop, const std::function<void()>& ready) {
  // A stop request (Ctrl-C in the terminal) closes the window like the
  // operator would; checked five times a second by a timer of the thread.
  const UINT_PTR timer = stop.stop_possible() ? ::SetTimer(nullptr, 0, 200, nullptr) : 0;
  bool shown = false;
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == nullptr && msg.message == WM_TIMER && msg.wParam == timer && stop.stop_requested()) {
      if (hwnd_ == nullptr) break;  // nothing shown yet
      ::DestroyWindow(hwnd_);
      continue;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
    if (ready_ && !shown) {
      shown = true;
      ready();
      ::ShowWindow(hwnd_, SW_SHOWNORMAL);
      ::UpdateWindow(hwnd_);
      FitView();
    }
  }
  if (timer != 0) ::KillTimer(nullptr, timer);
  if (failed_) return tarvolin::Fail(WindowError(*failed_));
  return {};
}

}  // namespace

tarvolin::Result<void> RunWindow(Bridge& bridge, const WindowOptions& options) {
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  struct ComScope {
    bool on;
    ~ComScope() {
      if (on) ::CoUninitialize();
    }
  } comScope{SUCCEEDED(com)};

  auto core = std::make_shared<WindowCore>(bridge, options.log);
  tarvolin::Result<void> result;
  {
    WebView2Engine engine(*core, options);
    if (tarvolin::Result<void> made = engine.Create(options.userDataDir); !made) return made;
    core->Attach(&engine);
    result = engine.Run(options.stop, [&] {
      std::shared_ptr<Host> host = core->NewHost();
      bridge.SetHost(host);
      if (options.start) options.start();
      if (tarvolin::Result<std::string> document = bridge.RenderDocument()) {
        host->SetHTML(std::move(*document));
      }
    });
    core->Close();
  }
  return result;
}

}  // namespace tarvolin::ui
