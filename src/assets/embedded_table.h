// The table of files built into the program by cmake/Embed.cmake. Only the
// generated data file and embedded.cpp include this.
#pragma once

namespace tarvolin::assets {

struct EmbeddedFile {
  const char* path;   // relative to web/, such as "locales/en.json"
  const char* begin;
  const char* end;
};

// Ends with an entry whose path is null.
extern const EmbeddedFile kEmbeddedFiles[];

}  // namespace tarvolin::assets
