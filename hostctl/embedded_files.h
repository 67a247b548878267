// The files the project ships in its folder data/ (the message file and the like), built
// into hostctl so that it makes data sets from any directory.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace hostctl {

struct EmbeddedFile {
  const char* name;  // the file's name in data/, such as "MESSAGES.TXT"
  const unsigned char* bytes;
  std::size_t size;
};

std::span<const EmbeddedFile> EmbeddedFiles();

// The shipped file of that name (exactly), nullptr when there is none.
inline const EmbeddedFile* FindEmbeddedFile(std::string_view name) {
  for (const EmbeddedFile& f : EmbeddedFiles())
    if (name == f.name) return &f;
  return nullptr;
}

}  // namespace hostctl
