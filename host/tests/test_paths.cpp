#include "test_paths.hpp"

namespace vexmoor::test_paths {

#ifdef VEXMOOR_BIN
const char* const hostBinary = VEXMOOR_BIN;
#else
const char* const hostBinary = nullptr;
#endif
#ifdef VEXMOOR_E2E_BIN
const char* const e2eBinary = VEXMOOR_E2E_BIN;
#else
const char* const e2eBinary = nullptr;
#endif
#ifdef VEXMOOR_FIXTURE_DIR
const char* const fixtureDir = VEXMOOR_FIXTURE_DIR;
#else
const char* const fixtureDir = nullptr;
#endif
#ifdef VEXMOOR_TABLE_GEN
const char* const tableGenerator = VEXMOOR_TABLE_GEN;
#else
const char* const tableGenerator = nullptr;
#endif

}  // namespace vexmoor::test_paths
