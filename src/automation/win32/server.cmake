# corvex.dll: DllMain, the four exports named by the .def file (nothing else
# leaves the DLL), and the type library compiled from the IDL by widl and
# embedded as resource 1. A copy of the .tlb is placed beside the DLL for
# tools that read type libraries from files.
find_program(CORVEX_WIDL NAMES x86_64-w64-mingw32-widl widl REQUIRED)
set(CORVEX_WIDL_INCLUDE /usr/include/wine/wine/windows CACHE PATH "Folder of oaidl.idl and ocidl.idl for widl")
set(CORVEX_WIDL_LIBRARY /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "Folder of stdole2.tlb for widl")

set(win32_dir ${CMAKE_CURRENT_SOURCE_DIR}/win32)
set(idl ${win32_dir}/socket_library.idl)
set(tlb ${CMAKE_CURRENT_BINARY_DIR}/socket_library.tlb)
add_custom_command(
  OUTPUT ${tlb}
  COMMAND ${CORVEX_WIDL} --win64 -t -o ${tlb} -I ${CORVEX_WIDL_INCLUDE} -L ${CORVEX_WIDL_LIBRARY} ${idl}
  DEPENDS ${idl}
  COMMENT "Compiling the type library socket_library.tlb"
  VERBATIM)

set(rc ${CMAKE_CURRENT_BINARY_DIR}/corvex.rc)
file(CONFIGURE OUTPUT ${rc} CONTENT "1 TYPELIB \"${tlb}\"\n")
set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${tlb})

target_sources(corvex PRIVATE ${win32_dir}/dll_main.cpp ${win32_dir}/corvex.def ${rc})
set_target_properties(corvex PROPERTIES LINK_DEPENDS ${win32_dir}/corvex.def)
add_custom_command(TARGET corvex POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${tlb} $<TARGET_FILE_DIR:corvex>/socket_library.tlb
  VERBATIM)
