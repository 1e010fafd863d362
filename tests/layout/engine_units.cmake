cmake_policy(SET CMP0057 NEW)
# The engine's protocol units take bytes and time in and give bytes, events
# and deadlines out: none of them reaches, through any header of the project,
# a socket or the poller, the message queue, the clock, or the engine and its
# pipes. Fails naming the unit and the chain of includes that reaches one.
set(units cart_reader sack_assembler cart_writer flow_control handshake_machine opener_handshake
          accepter_handshake socks_client)
set(forbidden "platform/socket.h|platform/message_queue.h|platform/clock.h|engine/mill.h|engine/pipe.h|engine/pump.h")
set(faults "")

# Appends to `faults` every forbidden header `file` reaches; `chain` is how it was reached.
function(follow file chain)
  file(STRINGS "${ROOT}/src/${file}" includes REGEX "^#include \"[a-z_0-9]+/[a-z_0-9]+\\.h\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    if(header MATCHES "^(${forbidden})$")
      string(APPEND faults "  ${chain} -> ${header}\n")
    elseif(NOT header IN_LIST seen AND EXISTS "${ROOT}/src/${header}")
      list(APPEND seen "${header}")
      follow("${header}" "${chain} -> ${header}")
    endif()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
  set(seen "${seen}" PARENT_SCOPE)
endfunction()

foreach(unit IN LISTS units)
  set(seen "")
  follow("engine/${unit}.h" "engine/${unit}.h")
  follow("engine/${unit}.cpp" "engine/${unit}.cpp")
endforeach()
if(faults)
  message(FATAL_ERROR "engine units must stay free of I/O, time and the engine:\n${faults}")
endif()
