/*
 * Names an event by visiting its body: each alternative gets a fixed name, except a source change,
 * which takes its source's name from the source table.
 */
#include "app/event.h"

namespace tarvolin::app {

std::string_view EventName(const EventBody& body) {
  struct Namer {
    std::string_view operator()(const ShellChanged&) const { return "shell"; }
    std::string_view operator()(const SourceChanged& e) const { return Info(e.Source).Name; }
    std::string_view operator()(const ActionChanged&) const { return "action"; }
    std::string_view operator()(const JournalChanged&) const { return "journal"; }
    std::string_view operator()(const Toast&) const { return "toast"; }
  };
  return std::visit(Namer{}, body);
}

}  // namespace tarvolin::app
