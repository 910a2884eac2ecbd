# Writes OUTPUT, a source file that tells the programs' version (VERSION)
# and the commit of the sources in SOURCE_DIR, at every build, but touches
# it only when what it says changes, so that nothing is rebuilt for nothing.
execute_process(COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit "unknown")
endif()
set(text "// Made by common/build_info.cmake at every build.\n#include \"build_info.h\"\n\n")
string(APPEND text "const char* programVersion()\n{\n    return \"${VERSION}\";\n}\n\n")
string(APPEND text "const char* buildCommit()\n{\n    return \"${commit}\";\n}\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" before)
endif()
if(NOT before STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
