// Prints a test page built from the embedded styles and page script: the
// shell's frame with its region ids and Content-Security-Policy, no content.
// The end-to-end page-script test loads it from a file.
#include <cstdio>
#include <string>

#include "web/page_assets.h"

int main() {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'; font-src data:; img-src data:\">\n"
      "<title>Tarvolin Console</title>\n<style>\n";
  page += tarvolin::web::Styles();
  page +=
      "</style></head>\n<body>\n<div class=\"app-shell\">\n"
      "<header class=\"titlebar\"><span class=\"brand\"><i class=\"fa fa-network-wired\"></i>"
      "Tarvolin Console</span>"
      "<input id=\"search\" maxlength=\"128\" data-act=\"hcSearch\"></header>\n"
      "<div class=\"cmdbar\"><div id=\"conn\"></div><span class=\"spacer\"></span>"
      "<div id=\"kpi\"></div></div>\n"
      "<nav id=\"nav\"><div class=\"nav-head\">Views</div>"
      "<a id=\"nav-topology\" class=\"active\" data-act=\"hcNav\" data-view=\"topology\">"
      "<i class=\"fa fa-project-diagram\"></i>Topology</a>"
      "<a id=\"nav-events\" data-act=\"hcNav\" data-view=\"events\">"
      "<i class=\"fa fa-list-alt\"></i>Events</a></nav>\n"
      "<main id=\"content\"></main>\n"
      "<footer id=\"statusbar\"><span class=\"version\">Tarvolin Console test</span></footer>\n"
      "</div>\n<div id=\"modals\"></div><div id=\"toasts\"></div>"
      "<div id=\"tip\" class=\"tooltip hidden\"></div>\n<script>\n";
  page += tarvolin::web::AppJS();
  page += "</script>\n</body></html>\n";
  std::fwrite(page.data(), 1, page.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
