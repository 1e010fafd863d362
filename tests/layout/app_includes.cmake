# Programs built on the library reach it through the facade (library/), the
# platform layer and the public headers only: the engine, crypto, compression
# and foundation folders are the library's inside and may change shape freely.
# Fails naming every include of apps/ that reaches elsewhere.
file(GLOB_RECURSE sources "${ROOT}/apps/*.cpp" "${ROOT}/apps/*.h")
set(allowed "library|platform|corvex|common|cli|demo")
set(faults "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^#include \"[a-z_0-9]+/")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "^#include \"(${allowed})/")
      file(RELATIVE_PATH name "${ROOT}" "${source}")
      string(APPEND faults "  ${name}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "apps/ must include only library/, platform/ and its own folders:\n${faults}")
endif()
