#include "host/store/store_address.h"

#include <vector>

namespace host::store {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::vector<std::string_view> Split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t cut = s.find(separator, start);
    parts.push_back(s.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  return parts;
}

// The text of a URI part with its %XX escapes decoded; false for a malformed escape.
bool PercentDecode(std::string_view text, std::string& decoded) {
  decoded.clear();
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    int hi = i + 1 < text.size() ? digit(text[i + 1]) : -1, lo = i + 2 < text.size() ? digit(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    decoded += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Keys whose values are secrets: never shown, never kept in a settings file.
bool IsSecretKey(std::string_view key) { return key == "password" || key == "sslpassword"; }

}  // namespace

bool IsDataSetName(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

std::string FoldDataSetName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

std::string SchemaName(std::string_view dataSet, std::string_view place) {
  return "ds_" + FoldDataSetName(dataSet) + "_" + std::string(place);
}

bool ParseStoreAddress(std::string_view text, StoreAddress& address, std::string& problem) {
  address = StoreAddress{};
  if (text.empty() || text == "sqlite:") {
    address.shown = "sqlite:";
    return true;
  }
  std::string_view scheme;
  if (StartsWith(text, "postgresql://")) scheme = "postgresql://";
  else if (StartsWith(text, "postgres://")) scheme = "postgres://";
  if (scheme.empty()) {
    // Never echo the address: it may hold a password.
    problem = "a store address is \"sqlite:\" or begins with postgresql://";
    return false;
  }
  address.kind = StoreKind::kPostgresql;
  std::string_view rest = text.substr(scheme.size());
  std::size_t question = rest.find('?');
  std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
  std::string_view beforeQuery = rest.substr(0, question);
  std::size_t slash = beforeQuery.find('/');
  std::string_view authority = beforeQuery.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : beforeQuery.substr(slash);

  // The password of user:password@host is kept for libpq and never shown.
  std::string shownAuthority(authority);
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view user = authority.substr(0, at);
    if (std::size_t colon = user.find(':'); colon != std::string_view::npos) {
      address.hasPassword = true;
      shownAuthority = std::string(user.substr(0, colon)) + ":***" + std::string(authority.substr(at));
    }
  }

  std::string kept, shownQuery;
  if (!query.empty()) {
    for (std::string_view item : Split(query, '&')) {
      if (item.empty()) continue;
      std::string_view rawName = item.substr(0, item.find('='));
      std::string_view rawValue = rawName.size() < item.size() ? item.substr(rawName.size() + 1) : std::string_view();
      // libpq decodes the keys as it decodes the values, so "pass%77ord" is the password.
      std::string name, value;
      if (!PercentDecode(rawName, name)) {
        problem = "a parameter name of the store address has a malformed %-escape";
        return false;
      }
      std::string shownItem(item);
      if (name == "dataset") {
        if (!PercentDecode(rawValue, value) || !IsDataSetName(value)) {
          if (!PercentDecode(rawValue, value)) value = rawValue;
          problem = "the data set name \"" + std::string(value) +
                    "\" of the store address is not 1 to 40 letters, digits and underscores";
          return false;
        }
        address.dataSet = FoldDataSetName(value);
      } else {
        if (IsSecretKey(name)) {
          address.hasPassword = true;
          shownItem = std::string(rawName) + "=***";
        }
        if (!kept.empty()) kept += '&';
        kept.append(item);
      }
      if (!shownQuery.empty()) shownQuery += '&';
      shownQuery += shownItem;
    }
  }
  address.connection = std::string(scheme) + std::string(authority) + std::string(path) + (kept.empty() ? "" : "?" + kept);
  address.shown = std::string(scheme) + shownAuthority + std::string(path) + (shownQuery.empty() ? "" : "?" + shownQuery);
  return true;
}

}  // namespace host::store
