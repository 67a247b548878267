/*
 * Finds, checks, removes and names files for callers that use DOS-style paths. A path is split
 * into folder and last part, store::ResolveDirectory turns the folder into a disk path, and the
 * last part is then matched or tested there. HostFileExists and HostFindFile share FindFirst,
 * which looks in the store before the disk. The write check and HostPathExists pass IsDiskFileName
 * to the split to set which names they take, and HostRemoveFile deletes disk files but not store
 * files.
 */
#include "host/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/host_state.h"
#include "host/status_codes.h"
#include "host/store/dos_status.h"
#include "host/store/store.h"

namespace host {

namespace {

// Changes ASCII letters alone and does not depend on the locale; other bytes stay as they are.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsNameCharacter(char ch) {
  // Where char is signed, bytes from 0x80 up are negative and would count as control characters
  // without the cast; they are allowed in names.
  auto c = static_cast<unsigned char>(ch);
  if (c < 0x20 || c == 0x7F || c == ' ') return false;
  // The dot is refused as well, because callers split the name at it first; a dot that is left
  // over is one too many.
  static constexpr std::string_view kRefused = "\"*+,/:;<=>?[\\]|.";
  return kRefused.find(ch) == std::string_view::npos;
}

// One part (name or extension) of a DOS pattern: '?' matches one character or the end,
// '*' everything from there on.
bool MatchPart(std::string_view pattern, std::string_view text) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char p = pattern[i];
    if (p == '*') return true;
    if (i >= text.size()) {
      if (p != '?') return false;
      continue;
    }
    if (p != '?' && Upper(p) != Upper(text[i])) return false;
  }
  // Text beyond the pattern is no match: "AB?" takes "AB" and "ABC" but not "ABCD".
  return text.size() <= pattern.size();
}

// Cuts at the first dot, so "A.B.C" gives "A" and "B.C". The flag tells "NAME." from "NAME", which
// both have an empty extension.
void SplitExtension(std::string_view name, std::string_view& base, std::string_view& ext, bool& dot) {
  std::size_t d = name.find('.');
  dot = d != std::string_view::npos;
  base = dot ? name.substr(0, d) : name;
  ext = dot ? name.substr(d + 1) : std::string_view();
}

// DOS wildcard match of a file name: "NAME.*" also matches NAME, a pattern without '.'
// matches only names without an extension.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  std::string_view pb, pe, nb, ne;
  bool pdot, ndot;
  SplitExtension(pattern, pb, pe, pdot);
  SplitExtension(name, nb, ne, ndot);
  if (!MatchPart(pb, nb)) return false;
  // "*" therefore finds "README" but not "A.TXT", while "*.*" finds both.
  if (!pdot) return ne.empty();
  return MatchPart(pe, ne);
}

bool IsPattern(std::string_view pattern) {
  if (pattern.empty()) return false;
  for (char c : pattern)
    if (c != '*' && c != '?' && c != '.' && !IsNameCharacter(c)) return false;
  // One dot at most: "*.TXT" is a pattern, "A.B.C" is not.
  return std::count(pattern.begin(), pattern.end(), '.') <= 1;
}

// Splits a pattern into its directory and its file name pattern.
Status SplitPattern(std::string_view path, std::string& dir, std::string& pattern) {
  // Drive letters have no counterpart here, so "C:X.TXT" is refused before anything is split.
  if (path.size() >= 2 && path[1] == ':') return status::kInvalidDrive;
  std::size_t cut = path.find_last_of("/\\");
  pattern.assign(cut == std::string_view::npos ? path : path.substr(cut + 1));
  // "DATA\*.TXT" gives the folder "DATA". For "/X.TXT" the separator itself is kept, as the root
  // would otherwise look like a path without a folder.
  dir.assign(cut == std::string_view::npos ? std::string_view() : path.substr(0, cut == 0 ? 1 : cut));
  if (!IsPattern(pattern)) return status::kBadName;
  return status::kOk;
}

// The ordinary files of a directory that carry plain host names, in folded-name order.
Status DiskFiles(const std::string& resolvedDir, std::vector<std::string>& names) {
  names.clear();
  DIR* d = ::opendir(resolvedDir.c_str());
  if (!d) return store::StatusOfErrno(errno);
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    // Files that belong to the store are left out of the disk listing.
    if (!IsPlainFileName(n) || store::IsStoreDiskFile(n)) continue;
    struct stat st;
    std::string full = resolvedDir + "/" + std::string(n);
    // stat follows links, so a link to an ordinary file is listed. An entry that disappeared since
    // readdir is passed over.
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.emplace_back(n);
  }
  ::closedir(d);
  // readdir returns entries in no fixed order; sorting makes the first match the same on each run.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return store::FoldName(a) < store::FoldName(b); });
  return status::kOk;
}

// The first file matching path, store first; status 18 when none.
Status FindFirst(std::string_view path, FileScope scope, std::string& found) {
  std::string dir, pattern, resolved;
  Status s = SplitPattern(path, dir, pattern);
  if (s != status::kOk) return s;
  s = store::ResolveDirectory(dir, resolved);
  if (s != status::kOk) return s;
  if (scope != FileScope::kDiskOnly) {
    std::vector<store::FileEntry> files;
    s = store::ListStoreFiles(resolved, files);
    // A store that cannot be listed ends the search with its error, and the disk is not tried.
    if (s != status::kOk) return s;
    for (const auto& f : files)
      if (MatchesPattern(pattern, f.shownName)) {
        // A match in the store wins over a disk file that also fits. The result is the bare name,
        // without its folder.
        found = f.shownName;
        return status::kOk;
      }
  }
  if (scope != FileScope::kStoreOnly) {
    std::vector<std::string> names;
    s = DiskFiles(resolved, names);
    if (s != status::kOk) return s;
    for (const auto& n : names)
      if (MatchesPattern(pattern, n)) {
        found = n;
        return status::kOk;
      }
  }
  return status::kNoMoreFiles;
}

}  // namespace

// The 8.3 form: "CUSTOMER.TXT" passes, "NAME." fails for its empty extension, and "A.B.C" fails
// because the extension "B.C" contains a dot.
bool IsPlainFileName(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base)
    if (!IsNameCharacter(c)) return false;
  for (char c : ext)
    if (!IsNameCharacter(c)) return false;
  return true;
}

// Looser than IsPlainFileName: up to 255 bytes, with inner spaces and several dots, so "report
// 2.final.txt" passes. Separators and wildcards are still refused, which keeps the name a single
// part.
bool IsDiskFileName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || ch == '/' || ch == '\\' || ch == '*' || ch == '?') return false;
  }
  return true;
}

void HostBasePath(std::string_view name, TextRef path) {
  // Nothing is put between the two, so baseDir must end in a separator.
  std::string full = State().baseDir;
  full.append(name);
  path.assign(full);
}

void HostDataPath(std::string_view name, const EnvironmentBlock& env, TextRef path) {
  // The location comes from an 80-byte field of the environment block and, like baseDir, has to
  // bring its own separator.
  std::string full(env.TextView(env::kDataLocationB, 80));
  full.append(name);
  path.assign(full);
}

bool HostFileExists(std::string_view pattern, FileScope scope) {
  std::string found;
  // A bad pattern or an unreadable folder also gives false; HostFindFile returns the status that
  // tells them apart.
  return FindFirst(pattern, scope, found) == status::kOk;
}

void HostFindFile(std::string_view pattern, TextRef found, Status& status, FileScope scope) {
  std::string name;
  status = FindFirst(pattern, scope, name);
  // On failure found is emptied, so that no name from an earlier search remains in it.
  if (status == status::kOk)
    found.assign(name);
  else
    found.clear();
}

// Looks without creating or opening anything. The kind of the name is tested before the access
// rights, so a folder is reported as such even where writing is denied.
Status HostCheckWritePath(std::string_view path) {
  if (path.empty()) return status::kBadName;
  // A path that ends in a separator names a folder whatever is there.
  if (path.back() == '/' || path.back() == '\\') {
    std::string resolved;
    Status s = store::ResolveDirectory(path, resolved);
    return s == status::kOk ? status::kIsDirectory : s;
  }
  std::string dir, name, resolved;
  Status s = store::SplitHostPath(path, dir, name, IsDiskFileName);
  if (s == status::kBadName) {
    // Not a plain file name: a folder of that name is the likelier mistake to tell of.
    std::string folder;
    if (store::ResolveDirectory(path, folder) == status::kOk) return status::kIsDirectory;
  }
  if (s != status::kOk) return s;
  s = store::ResolveDirectory(dir, resolved);
  if (s != status::kOk) return s;
  std::string full = resolved + "/" + name;
  struct stat st;
  // stat follows links: a link to a folder gives kIsDirectory here, and other links are left for
  // the lstat below.
  bool exists = ::stat(full.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return status::kIsDirectory;
  // A link, a FIFO or a device at the name is never written through.
  struct stat own;
  if (::lstat(full.c_str(), &own) == 0 && !S_ISREG(own.st_mode)) return status::kNotRegularFile;
  struct statvfs fs;
  // If statvfs itself fails, the test is skipped and access decides.
  if (::statvfs(resolved.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) return status::kAccessDenied;
  // Making or renaming an entry in a folder needs both write and search permission on it.
  if (::access(resolved.c_str(), W_OK | X_OK) != 0) return status::kAccessDenied;
  // Replacing by rename needs rights on the folder alone, so this test is what protects an old
  // file marked read-only.
  if (exists && ::access(full.c_str(), W_OK) != 0) return status::kAccessDenied;
  return status::kOk;
}

bool HostPathExists(std::string_view path) {
  std::string dir, name, resolved;
  if (store::SplitHostPath(path, dir, name, IsDiskFileName) != status::kOk) return false;
  if (store::ResolveDirectory(dir, resolved) != status::kOk) return false;
  struct stat st;
  // lstat counts whatever has the name, even a link whose target is gone. The false returns above
  // also cover paths that cannot be resolved.
  return ::lstat((resolved + "/" + name).c_str(), &st) == 0;
}

void HostRemoveFile(std::string_view path, Status& status) {
  std::string dir, name, resolved;
  status = store::SplitHostPath(path, dir, name);
  if (status != status::kOk) return;
  status = store::ResolveDirectory(dir, resolved);
  if (status != status::kOk) return;
  if (store::IsStoreDiskFile(name)) {
    status = status::kAccessDenied;
    return;
  }
  // The file of exactly this name, else the one whose name differs only in case.
  std::string target;
  struct stat st;
  // The exact name comes first, so with "a.txt" and "A.TXT" side by side the one asked for is
  // removed.
  if (::lstat((resolved + "/" + name).c_str(), &st) == 0) {
    target = name;
  } else if (DIR* d = ::opendir(resolved.c_str())) {
    while (dirent* e = ::readdir(d))
      if (store::FoldName(e->d_name) == store::FoldName(name)) {
        target = e->d_name;
        break;
      }
    ::closedir(d);
  }
  if (target.empty()) {
    store::FileEntry entry;
    // A file that exists in the store alone is refused, not reported as missing.
    status = store::FindStoreFile(path, entry) == status::kOk ? status::kAccessDenied : status::kFileNotFound;
    return;
  }
  std::string full = resolved + "/" + target;
  // target may come from the folder scan, in which case st does not describe it yet.
  if (::lstat(full.c_str(), &st) != 0) {
    status = store::StatusOfErrno(errno);
    return;
  }
  // A link is refused like a folder or a device, since lstat sees the link itself.
  if (!S_ISREG(st.st_mode)) {
    status = status::kAccessDenied;
    return;
  }
  status = ::unlink(full.c_str()) == 0 ? status::kOk : store::StatusOfErrno(errno);
}

void HostWorkFileName(TextRef name, Status& status) {
  name.clear();
  std::string resolved;
  status = store::ResolveDirectory(State().baseDir, resolved);
  if (status != status::kOk) return;
  // Seeded once per process; later calls carry on the same sequence.
  static std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char candidate[16];
    // "WK" and six hex digits make the eight characters of a plain name: 0x1A2B gives
    // "WK001A2B.TMP". The mask keeps the number to six digits, and 12 characters with the closing
    // zero fit into 16.
    std::snprintf(candidate, sizeof candidate, "WK%06X.TMP", static_cast<unsigned>(random() & 0xFFFFFF));
    std::string full = resolved + "/" + candidate;
    // O_EXCL tests and claims the name in one step. The empty file stays behind to hold the name,
    // and removing it is up to the caller.
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      name.assign(candidate);
      status = status::kOk;
      return;
    }
    // A name already taken leads to another try; other errors would only repeat, so they end the
    // search.
    if (errno != EEXIST) {
      status = store::StatusOfErrno(errno);
      return;
    }
  }
  status = status::kAccessDenied;
}

}  // namespace host
