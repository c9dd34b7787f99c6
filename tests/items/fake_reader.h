// A stand-in metadata reader for the item tests: the file holds "key=value" lines ("@id=value"
// for a value kept beside the fields); a line "fail" stops reading with an exception, as a
// damaged file would, and a line "cut" stops it as the file's reading budget would.
#pragma once

#include <sstream>
#include <string>

#include "metadata/base/meta_data.h"
#include "metadata/base/meta_file_factory.h"
#include "platform/exception.h"
#include "platform/file_system.h"

namespace zelv::test {

class TFakeReader : public TMetaData {
public:
  void LoadFromFile(const std::string& fileName) override {
    std::istringstream in(platform::ReadWholeFile(fileName));
    for (std::string line; std::getline(in, line);) {
      if (line == "fail") throw Exception("damaged file");
      if (line == "cut") {
        // The rest of the file is past its reading budget.
        ReadCut = true;
        Values.SetValue(kMetaReadCutName, kMetaReadCutText);
        return;
      }
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      if (line[0] == '@') {
        FormatValues.emplace(line.substr(1, eq - 1), line.substr(eq + 1));
      } else {
        AddValue(line.substr(0, eq), line.substr(eq + 1));
      }
    }
  }
};

// Registers the fake reader under the given reader class names for the life of the object.
class FakeReaders {
public:
  explicit FakeReaders(std::initializer_list<const char*> classNames) : names_(classNames) {
    for (const char* name : names_)
      TMetaFileFactory::RegisterReaderClass(name, [] { return std::make_unique<TFakeReader>(); });
  }
  ~FakeReaders() {
    for (const char* name : names_) TMetaFileFactory::RegisterReaderClass(name, nullptr);
  }

private:
  std::vector<const char*> names_;
};

}  // namespace zelv::test
