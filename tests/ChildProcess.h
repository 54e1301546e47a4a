// Runs a piece of the program in a child process, for code that ends the
// process, and collects its standard output and exit status.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

struct ChildResult {
  int status = -1;
  std::string output;
  bool graphicsAtExit = true;  // whether the graphics mode was still on
};

ChildResult RunInChild(const std::function<void()>& body);

}  // namespace testing_support

using testing_support::ChildResult;
using testing_support::RunInChild;
