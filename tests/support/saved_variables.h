// Puts environment variables back as they were when a test leaves.
#pragma once

#include <stdlib.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vordan::testing {

// Remembers the named variables (set or unset) when made and restores them when destroyed; the
// test may change them freely in between.
class SavedVariables {
 public:
  explicit SavedVariables(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~SavedVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  SavedVariables(const SavedVariables&) = delete;
  SavedVariables& operator=(const SavedVariables&) = delete;

  // Unsets every variable named when this was made.
  void unset_all() const {
    for (const auto& entry : saved_) unsetenv(entry.first.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Sets one variable (nullptr: unsets it) until destroyed, then restores it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : saved_{name} {
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedVariable(const char* name, const std::string& value) : ScopedVariable(name, value.c_str()) {}

 private:
  SavedVariables saved_;
};

}  // namespace vordan::testing
