// The certificate file chooser of the Windows window: the common open-file
// dialog owned by the console window, with the certificate filter
// preselected and "All files" beside it.
#pragma once

#include <string>
#include <string_view>

typedef struct HWND__* HWND;

namespace tarvolin::ui {

// Runs the dialog modally (the window's messages keep flowing) and returns
// the chosen file's full path as UTF-8, or empty text when the operator
// cancels or the dialog fails.
std::string PickCertificateFileW(HWND owner, std::string_view title);

}  // namespace tarvolin::ui
