// A key store in place of the Windows registry: the same key paths and values, kept in a JSON
// file of our own, so the code that registers the program runs and can be tested. Keys are
// compared ignoring ASCII case, as Windows does; the file is written atomically after each change,
// under a lock that serialises the writers of all processes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zelv::platform {

enum class TRegistryRoot { ClassesRoot, CurrentUser, LocalMachine };

class TRegistry {
public:
  explicit TRegistry(TRegistryRoot root);
  ~TRegistry();

  // The file that holds the store: $XDG_DATA_HOME/Pommerel/Zelvan Studio 4/registry.json.
  static std::string StoreFile();

  // Paths use "\" between keys; a leading "\" is optional.
  bool KeyExists(const std::string& key) const;
  // Creates the key (and its parents) when missing; false when the store cannot be written.
  bool CreateKey(const std::string& key);
  // Deletes a key that has no subkeys; a missing key counts as deleted. False when it has subkeys.
  bool DeleteKey(const std::string& key);
  // Deletes a key with everything below it; a missing key counts as deleted.
  bool DeleteKeyTree(const std::string& key);
  bool HasSubKeys(const std::string& key) const;
  bool ValueExists(const std::string& key, const std::string& name) const;
  // The value, or nothing when key or value is missing. "" names the default value.
  std::optional<std::string> ReadString(const std::string& key, const std::string& name) const;
  // Writes a value, creating the key; throws EInOutError when the store cannot be written.
  void WriteString(const std::string& key, const std::string& name, const std::string& value);
  bool DeleteValue(const std::string& key, const std::string& name);

private:
  // Takes the key out of its parent's list; withSubKeys false refuses a key that has subkeys.
  bool RemoveKey(const std::string& key, bool withSubKeys);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelv::platform
