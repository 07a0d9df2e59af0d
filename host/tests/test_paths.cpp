#include "test_paths.hpp"

// A path this target's CMake does not name is null.
#ifndef VEXMOOR_BIN
#define VEXMOOR_BIN nullptr
#endif
#ifndef VEXMOOR_E2E_BIN
#define VEXMOOR_E2E_BIN nullptr
#endif
#ifndef VEXMOOR_FIXTURE_DIR
#define VEXMOOR_FIXTURE_DIR nullptr
#endif
#ifndef VEXMOOR_TABLE_GEN
#define VEXMOOR_TABLE_GEN nullptr
#endif

namespace vexmoor::test_paths {

const char* const hostBinary = VEXMOOR_BIN;
const char* const e2eBinary = VEXMOOR_E2E_BIN;
const char* const fixtureDir = VEXMOOR_FIXTURE_DIR;
const char* const tableGenerator = VEXMOOR_TABLE_GEN;

}  // namespace vexmoor::test_paths
