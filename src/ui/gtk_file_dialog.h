// The certificate file chooser of the desktop window: an open-file dialog
// owned by the console window with the certificate filter preselected and
// "All files" beside it. Used by the window host's PickFile.
#pragma once

#include <string>
#include <string_view>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFileFilter GtkFileFilter;

namespace tarvolin::ui {

// Runs the dialog modally (the window's events keep flowing) and returns
// the chosen file's full path, or empty text when the operator cancels. A
// title that is not valid UTF-8 or holds a zero character leaves the
// dialog's default title.
std::string PickCertificateFile(GtkWindow* owner, std::string_view title);

// The filter that lists certificate files, in any letter case. The caller
// owns the returned reference.
GtkFileFilter* NewCertFilter();

}  // namespace tarvolin::ui
