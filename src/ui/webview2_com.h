// The COM helpers of the WebView2 window: handler objects made from a
// function (WRL's Callback, which mingw-w64 lacks), their registration, a
// holder of one COM reference and the texts getters allocate. Windows only;
// included after the SDK's header.
#pragma once

#include <windows.h>
#include <eventtoken.h>
#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace tarvolin::ui {

// A COM object for one handler interface whose Invoke runs `f`.
template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> f) : f_(std::move(f)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return f_(args...); }

 private:
  std::atomic<ULONG> refs_{1};
  const std::function<HRESULT(Args...)> f_;
};

// Makes a handler; the caller passes it to WebView2 and releases its own
// reference after the call.
template <class Interface, class... Args, class F>
Interface* MakeHandler(F f) {
  return new Handler<Interface, Args...>(std::function<HRESULT(Args...)>(std::move(f)));
}

// Registers `handler` through `add`, an event's add_ method of `source`, and
// drops the caller's reference: the source holds it as long as it lives.
template <class Source, class HandlerT>
void AddHandler(Source* source, HRESULT (STDMETHODCALLTYPE Source::*add)(HandlerT*, EventRegistrationToken*),
                HandlerT* handler) {
  EventRegistrationToken token{};
  (source->*add)(handler, &token);
  handler->Release();
}

// The text a getter allocates (`get(&text)`), freed again; empty when the
// getter gave none.
template <class Get>
std::wstring TakeText(Get get) {
  LPWSTR raw = nullptr;
  get(&raw);
  std::wstring text = raw != nullptr ? raw : L"";
  ::CoTaskMemFree(raw);
  return text;
}

// Holds one COM reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** Out() {
    Reset();
    return &p_;
  }
  void Reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace tarvolin::ui
