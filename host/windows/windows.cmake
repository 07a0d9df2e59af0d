# The Windows x86-64 build (cross-built with MinGW-w64, see toolchain-mingw64.cmake): the libraries
# scripts/windows/deps.sh cross-built into build/windows-deps/prefix, the WebView2 SDK it restored,
# a static C/C++ runtime, and the packing tool of the Linux build (the table is made at build time).
set(VEXMOOR_WINDOWS_DEPS "${CMAKE_CURRENT_SOURCE_DIR}/../build/windows-deps/prefix" CACHE PATH
    "Cross-built libsodium, Brotli and the nlohmann-json headers for the Windows build")
set(VEXMOOR_WEBVIEW2_SDK "${CMAKE_CURRENT_SOURCE_DIR}/../build/windows-deps/webview2/native" CACHE PATH
    "The WebView2 SDK's build/native folder (restored from NuGet; empty: no window backend)")
set(VEXMOOR_TABLE_GEN_NATIVE "" CACHE FILEPATH "vexmoor-table-gen of a build for the machine that builds")

if(NOT EXISTS "${VEXMOOR_WINDOWS_DEPS}/lib/libsodium.a" OR NOT EXISTS "${VEXMOOR_WINDOWS_DEPS}/lib/libbrotlienc.a")
  message(FATAL_ERROR "The cross-built libraries are missing in ${VEXMOOR_WINDOWS_DEPS}: run scripts/windows/deps.sh")
endif()
if(NOT EXISTS "${VEXMOOR_TABLE_GEN_NATIVE}")
  message(FATAL_ERROR "VEXMOOR_TABLE_GEN_NATIVE must name the table generator of the Linux build "
                      "(build/host/vexmoor-table-gen)")
endif()

add_library(PkgConfig::BROTLI INTERFACE IMPORTED)
set_target_properties(PkgConfig::BROTLI PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${VEXMOOR_WINDOWS_DEPS}/include"
  INTERFACE_LINK_LIBRARIES "${VEXMOOR_WINDOWS_DEPS}/lib/libbrotlienc.a;${VEXMOOR_WINDOWS_DEPS}/lib/libbrotlidec.a;${VEXMOOR_WINDOWS_DEPS}/lib/libbrotlicommon.a")
add_library(PkgConfig::SODIUM INTERFACE IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${VEXMOOR_WINDOWS_DEPS}/include"
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC=1
  INTERFACE_LINK_LIBRARIES "${VEXMOOR_WINDOWS_DEPS}/lib/libsodium.a")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${VEXMOOR_WINDOWS_DEPS}/json/include")

# One file that runs on a Windows machine with nothing but the WebView2 runtime: the C and C++
# runtimes and the threads library are linked in.
add_link_options(-static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)

# The WebView2 SDK: its headers, and __uuidof for its interfaces (MinGW needs each interface's
# identifier declared; they are read from the SDK's own header).
set(VEXMOOR_HAVE_WEBVIEW2 OFF)
if(EXISTS "${VEXMOOR_WEBVIEW2_SDK}/include/WebView2.h")
  set(VEXMOOR_HAVE_WEBVIEW2 ON)
  set(uuids "${CMAKE_CURRENT_BINARY_DIR}/generated/webview2_uuids.hpp")
  file(READ "${VEXMOOR_WEBVIEW2_SDK}/include/WebView2.h" header)
  string(REGEX MATCHALL "MIDL_INTERFACE\\(\"[0-9A-Fa-f-]+\"\\)[ \t\r\n]+[A-Za-z0-9_]+" interfaces "${header}")
  set(text "#pragma once\n// Generated from the WebView2 SDK's WebView2.h: the identifier of each interface.\n")
  foreach(entry IN LISTS interfaces)
    string(REGEX REPLACE "MIDL_INTERFACE\\(\"([0-9A-Fa-f-]+)\"\\)[ \t\r\n]+([A-Za-z0-9_]+)" "\\1;\\2" pair "${entry}")
    list(GET pair 0 guid)
    list(GET pair 1 name)
    # CMake's regular expressions number at most nine groups: the last two bytes separately.
    string(SUBSTRING "${guid}" 32 2 b10)
    string(SUBSTRING "${guid}" 34 2 b11)
    string(REGEX REPLACE "^(........)-(....)-(....)-(..)(..)-(..)(..)(..)(..).*$"
           "0x\\1, 0x\\2, 0x\\3, 0x\\4, 0x\\5, 0x\\6, 0x\\7, 0x\\8, 0x\\9" parts "${guid}")
    string(APPEND text "__CRT_UUID_DECL(${name}, ${parts}, 0x${b10}, 0x${b11})\n")
  endforeach()
  file(READ "${VEXMOOR_WEBVIEW2_SDK}/include/WebView2EnvironmentOptions.h" options)
  string(REGEX MATCH "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"([0-9.]+)\"" _ "${options}")
  string(APPEND text "// The browser version the SDK was made for.\ninline constexpr const wchar_t* kWebView2TargetVersion = L\"${CMAKE_MATCH_1}\";\n")
  file(CONFIGURE OUTPUT "${uuids}" CONTENT "${text}")
  # The loader ships beside the program; the program loads it itself at start.
  set(VEXMOOR_WEBVIEW2_LOADER "${VEXMOOR_WEBVIEW2_SDK}/x64/WebView2Loader.dll")
else()
  message(WARNING "No WebView2 SDK in ${VEXMOOR_WEBVIEW2_SDK}: the Windows program is built without its window backend")
endif()

# Runs a program of this build under Wine, headless, in a Wine prefix of the build tree (the tests,
# and the release tool's version check).
set(VEXMOOR_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "The Wine prefix programs of this build run in")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The program's icon, made from the page icon it carries (drawn by librsvg, packed by ImageMagick).
find_program(VEXMOOR_RSVG_CONVERT rsvg-convert)
find_program(VEXMOOR_CONVERT convert)
if(NOT VEXMOOR_RSVG_CONVERT OR NOT VEXMOOR_CONVERT)
  message(FATAL_ERROR "rsvg-convert (librsvg2-bin) and ImageMagick's convert make the Windows program's icon")
endif()
enable_language(RC)
set(VEXMOOR_ICON_FILE "${CMAKE_CURRENT_BINARY_DIR}/generated/vexmoor.ico")
add_custom_command(
  OUTPUT ${VEXMOOR_ICON_FILE}
  COMMAND ${VEXMOOR_RSVG_CONVERT} -w 256 -h 256 -o ${CMAKE_CURRENT_BINARY_DIR}/generated/icon-256.png
          ${VEXMOOR_CONTENT_DIR}/favicon.svg
  COMMAND ${VEXMOOR_CONVERT} ${CMAKE_CURRENT_BINARY_DIR}/generated/icon-256.png
          -define icon:auto-resize=256,64,48,32,16 ${VEXMOOR_ICON_FILE}
  DEPENDS ${VEXMOOR_CONTENT_DIR}/favicon.svg
  COMMENT "Making the program's icon from the page icon"
  VERBATIM)
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ "${VEXMOOR_VERSION}")
set(VEXMOOR_VERSION_MAJOR ${CMAKE_MATCH_1})
set(VEXMOOR_VERSION_MINOR ${CMAKE_MATCH_2})
set(VEXMOOR_VERSION_PATCH ${CMAKE_MATCH_3})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/vexmoor.rc.in ${CMAKE_CURRENT_BINARY_DIR}/generated/vexmoor.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/generated/vexmoor.rc PROPERTIES
  OBJECT_DEPENDS "${VEXMOOR_ICON_FILE};${CMAKE_CURRENT_SOURCE_DIR}/windows/vexmoor.manifest")

# vexmoor_windows_program(<target>): a window program (no console) with the icon, the version
# and the manifest, and the WebView2 loader copied beside it.
function(vexmoor_windows_program target)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/vexmoor.rc)
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  if(VEXMOOR_WEBVIEW2_LOADER)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VEXMOOR_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:${target}>/WebView2Loader.dll
      VERBATIM)
  endif()
endfunction()
