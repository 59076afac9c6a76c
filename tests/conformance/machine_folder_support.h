// The machine that a machine folder describes (tests/fixtures/machines), as
// the system under test: the simulation loads the folder; under Wine the
// prefix was made from the folder by scripts/machine-to-wine.sh before the
// tests started, so there is nothing left to do.
#pragma once

#include <memory>
#include <string>

namespace conformance {

// Makes the machine of the folder at hostFolder (a host path) current for its
// lifetime, where the backend needs that.
class MachineFolderScope {
 public:
  explicit MachineFolderScope(const std::string& hostFolder);
  ~MachineFolderScope();
  MachineFolderScope(const MachineFolderScope&) = delete;
  MachineFolderScope& operator=(const MachineFolderScope&) = delete;

  // Returns "" when the machine is in place, else why it is not.
  const std::string& Error() const { return error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace conformance
