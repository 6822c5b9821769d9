# Run at every build (cmake -P): writes OUT, a source holding the commit the program is
# built from, and touches it only when that changed, so an unchanged tree relinks nothing.
# Inputs: SOURCE_DIR, OUT, COMPILER, BUILD_TYPE.
set(commit "none (not built from a checkout)")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse HEAD
                  OUTPUT_VARIABLE head RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(commit "${head}")
    if(changes)
      string(APPEND commit " with uncommitted changes")
    endif()
  endif()
endif()
set(text "// Made by cmake/BuildInfo.cmake at build time.\n#include \"runner/BuildInfo.h\"\n\n"
         "const char* const kBuildCommit = \"${commit}\";\n"
         "const char* const kBuildCompiler = \"${COMPILER}\";\n"
         "const char* const kBuildType = \"${BUILD_TYPE}\";\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
