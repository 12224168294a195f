#pragma once
// Helpers shared by the file-layer tests: a scratch folder and running code in a child process.
#include "tests/support/scratch.h"

namespace korvel::testutil {

using vermana_test::InChild;
using vermana_test::TempFolder;

}  // namespace korvel::testutil
