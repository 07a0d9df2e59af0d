// Where the tests find this build's programs and files. CMake writes the paths into
// test_paths.cpp alone: the larger test sources then never carry the build folder's path, and a
// compile cache serves them again in any clone of the repository.
#pragma once

namespace vexmoor::test_paths {

/** The release-like host (`vexmoor`), or null in a target that does not need it. */
extern const char* const hostBinary;
/** The host of the browser tests (`vexmoor-e2e`), or null when this build has none. */
extern const char* const e2eBinary;
/** The small site the content table tests pack. */
extern const char* const fixtureDir;
/** The content table generator. */
extern const char* const tableGenerator;

}  // namespace vexmoor::test_paths
