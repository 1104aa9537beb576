/*
 * Looks up and lists embedded files by walking the generated table up to its null-path entry,
 * matching paths as plain text.
 */
#include "assets/embedded.h"

#include "assets/embedded_table.h"

namespace tarvolin::assets {

std::optional<std::string_view> Find(std::string_view path) {
  for (const EmbeddedFile* f = kEmbeddedFiles; f->path != nullptr; ++f) {
    // The file runs from begin up to end, excluding end.
    if (path == f->path) return std::string_view(f->begin, static_cast<size_t>(f->end - f->begin));
  }
  return std::nullopt;
}

std::vector<std::string_view> List() {
  std::vector<std::string_view> paths;
  for (const EmbeddedFile* f = kEmbeddedFiles; f->path != nullptr; ++f) paths.emplace_back(f->path);
  return paths;
}

}  // namespace tarvolin::assets
