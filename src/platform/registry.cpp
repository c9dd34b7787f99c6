#include "platform/registry.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/keep_aside.h"
#include "platform/paths.h"

namespace zelv::platform {
namespace {
using json = nlohmann::ordered_json;

const char* RootName(TRegistryRoot root) {
  switch (root) {
    case TRegistryRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case TRegistryRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case TRegistryRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
  }
  return "HKEY_CLASSES_ROOT";
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::vector<std::string> SplitKey(const std::string& key) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : key) {
    if (c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// The member of an object whose name matches ignoring case, or nullptr.
json* FindMember(json& obj, const std::string& name) {
  if (!obj.is_object()) return nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (SameName(it.key(), name)) return &it.value();
  return nullptr;
}

// Every load-change-save holds an exclusive lock on a file beside the store: two programs that
// write at once (the context-menu run and the association run) would otherwise lose each
// other's keys. Reads need none: the store is replaced by rename, so a reader sees one whole.
// A lock that cannot be had (no descriptors left, a folder that cannot be made) refuses the write.
class TStoreLock {
 public:
  TStoreLock() {
    ForceDirectories(ExtractFilePath(TRegistry::StoreFile()));
    const std::string file = TRegistry::StoreFile() + ".lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      const int code = errno;
      throw EInOutError("Cannot lock the key store " + file + ": " + SysErrorMessage(code), code);
    }
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~TStoreLock() { ::close(fd_); }  // closing drops the lock
  TStoreLock(const TStoreLock&) = delete;
  TStoreLock& operator=(const TStoreLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

struct TRegistry::Impl {
  TRegistryRoot root;

  // A missing store, and for reading any store that cannot be read, is empty. With forWrite, a
  // store that was read whole and does not parse (or that can never be read as a file: a folder,
  // a dangling link, one over the size limit) is moved aside ("registry.json.bad", ".bad.1", ...
  // without replacing an earlier copy) before it reads as empty, so the write that follows does
  // not destroy what it held; a read that failed for a passing reason (no descriptors or memory
  // left, an I/O error) leaves the store as it is and throws EInOutError with the reason.
  json Load(bool forWrite = false) const {
    const std::string file = StoreFile();
    const auto passing = [&](const std::string& reason, int code) {
      if (forWrite) throw EInOutError("Cannot read the key store " + file + ", left as it is: " + reason, code);
      return json::object();
    };
    std::string text;
    try {
      text = ReadWholeFile(file, 64u << 20);
    } catch (const EInOutError& e) {
      if (!PathExists(file)) return json::object();
      if (!ReadFailureKeepsAside(e.Code)) return passing(e.Message(), e.Code);
    } catch (const std::bad_alloc&) {
      return passing(SysErrorMessage(ENOMEM), ENOMEM);
    }
    try {
      // A store nested deeper than ours ever is reads as damaged (copies would exhaust the stack).
      const json::parser_callback_t limitDepth = [](int depth, json::parse_event_t, json&) {
        if (depth > 64) throw std::runtime_error("nested too deeply");
        return true;
      };
      json doc = json::parse(text, limitDepth);
      if (doc.is_object()) return doc;
    } catch (const std::bad_alloc&) {
      return passing(SysErrorMessage(ENOMEM), ENOMEM);
    } catch (...) {
      // Damaged: it is only ever rewritten whole, after it is kept aside.
    }
    if (forWrite && PathExists(file) && KeepAside(file).empty()) {
      // Not kept, not to be replaced either: the write is refused.
      const int code = LastErrorCode();
      throw EInOutError("Cannot keep the damaged key store " + file + " aside: " + SysErrorMessage(code), code);
    }
    return json::object();
  }

  void Save(const json& doc) const {
    ForceDirectories(ExtractFilePath(StoreFile()));
    WriteFileAtomic(StoreFile(), doc.dump(2));
  }

  // Walks to a key node; with create, missing keys are added.
  json* Walk(json& doc, const std::string& key, bool create) const {
    json* node = FindMember(doc, RootName(root));
    if (!node) {
      if (!create) return nullptr;
      doc[RootName(root)] = json::object();
      node = &doc[RootName(root)];
    }
    for (const auto& part : SplitKey(key)) {
      json* keys = FindMember(*node, "keys");
      if (!keys) {
        if (!create) return nullptr;
        (*node)["keys"] = json::object();
        keys = &(*node)["keys"];
      }
      json* child = FindMember(*keys, part);
      if (!child) {
        if (!create) return nullptr;
        (*keys)[part] = json::object();
        child = &(*keys)[part];
      }
      node = child;
    }
    return node;
  }
};

TRegistry::TRegistry(TRegistryRoot root) : impl_(std::make_unique<Impl>()) { impl_->root = root; }
TRegistry::~TRegistry() = default;

std::string TRegistry::StoreFile() { return UserDataHome() + "Pommerel/Zelvan Studio 4/registry.json"; }

bool TRegistry::KeyExists(const std::string& key) const {
  json doc = impl_->Load();
  return impl_->Walk(doc, key, false) != nullptr;
}

bool TRegistry::CreateKey(const std::string& key) {
  try {
    TStoreLock lock;
    json doc = impl_->Load(true);
    if (impl_->Walk(doc, key, false)) return true;
    impl_->Walk(doc, key, true);
    impl_->Save(doc);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

bool TRegistry::DeleteKey(const std::string& key) { return RemoveKey(key, false); }

bool TRegistry::DeleteKeyTree(const std::string& key) { return RemoveKey(key, true); }

bool TRegistry::RemoveKey(const std::string& key, bool withSubKeys) {
  std::optional<TStoreLock> lock;
  json doc;
  try {
    lock.emplace();
    doc = impl_->Load(true);
  } catch (const Exception&) {
    return false;
  }
  auto parts = SplitKey(key);
  if (parts.empty()) return false;
  json* node = impl_->Walk(doc, key, false);
  if (!node) return true;
  if (!withSubKeys)
    if (json* keys = FindMember(*node, "keys"); keys && !keys->empty()) return false;
  const std::string last = parts.back();
  parts.pop_back();
  std::string parentKey;
  for (const auto& p : parts) parentKey += "\\" + p;
  json* parent = parentKey.empty() ? FindMember(doc, RootName(impl_->root)) : impl_->Walk(doc, parentKey, false);
  json* keys = parent ? FindMember(*parent, "keys") : nullptr;
  if (!keys) return true;
  for (auto it = keys->begin(); it != keys->end(); ++it) {
    if (SameName(it.key(), last)) {
      keys->erase(it);
      break;
    }
  }
  try {
    impl_->Save(doc);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

bool TRegistry::HasSubKeys(const std::string& key) const {
  json doc = impl_->Load();
  json* node = impl_->Walk(doc, key, false);
  json* keys = node ? FindMember(*node, "keys") : nullptr;
  return keys && !keys->empty();
}

bool TRegistry::ValueExists(const std::string& key, const std::string& name) const {
  return ReadString(key, name).has_value();
}

std::optional<std::string> TRegistry::ReadString(const std::string& key, const std::string& name) const {
  json doc = impl_->Load();
  json* node = impl_->Walk(doc, key, false);
  if (!node) return std::nullopt;
  json* values = FindMember(*node, "values");
  if (!values) return std::nullopt;
  json* v = FindMember(*values, name);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

void TRegistry::WriteString(const std::string& key, const std::string& name, const std::string& value) {
  TStoreLock lock;
  json doc = impl_->Load(true);
  json* node = impl_->Walk(doc, key, true);
  json* values = FindMember(*node, "values");
  if (!values) {
    (*node)["values"] = json::object();
    values = &(*node)["values"];
  }
  if (json* v = FindMember(*values, name))
    *v = value;
  else
    (*values)[name] = value;
  impl_->Save(doc);
}

bool TRegistry::DeleteValue(const std::string& key, const std::string& name) {
  std::optional<TStoreLock> lock;
  json doc;
  try {
    lock.emplace();
    doc = impl_->Load(true);
  } catch (const Exception&) {
    return false;
  }
  json* node = impl_->Walk(doc, key, false);
  json* values = node ? FindMember(*node, "values") : nullptr;
  if (!values) return false;
  for (auto it = values->begin(); it != values->end(); ++it) {
    if (SameName(it.key(), name)) {
      values->erase(it);
      try {
        impl_->Save(doc);
      } catch (const Exception&) {
        return false;
      }
      return true;
    }
  }
  return false;
}

}  // namespace zelv::platform
