# Sourced by the build scripts: C and C++ compiles go through ccache when the machine has it, so a
# second clone, or a build after `rm -rf build`, reuses what an earlier one compiled (SQLite for the
# service, the host, the Windows program). Paths below the repository count as relative, so clones
# in other folders share the cache. Without ccache everything compiles as before.
#   COMPILE_CACHE: "ccache", or empty without it
#   COMPILE_CACHE_CMAKE: the -D settings for a CMake configure (empty launchers without ccache, so
#   that a build folder configured with ccache still builds once it is gone)
COMPILE_CACHE=$(command -v ccache >/dev/null && echo ccache || true)
if [ -n "$COMPILE_CACHE" ]; then export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1; fi
COMPILE_CACHE_CMAKE=(-DCMAKE_C_COMPILER_LAUNCHER="$COMPILE_CACHE" -DCMAKE_CXX_COMPILER_LAUNCHER="$COMPILE_CACHE")
