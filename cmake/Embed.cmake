# velmora_embed(<target> NAME <name> NAMESPACE <ns> [COMPRESS] [DIR <dir>] [FILES key=path...]
#               [DEPENDS files...])
# Builds a static library <target> whose function <ns>::embedded_files() lists the files, embedded
# by an assembler .incbin (optionally Brotli-compressed). The files are re-embedded whenever one of
# them or of DEPENDS changes.
set(VELMORA_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)

function(velmora_embed target)
  cmake_parse_arguments(E "COMPRESS" "NAME;NAMESPACE;DIR" "FILES;DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${E_NAME}_embed)
  set(depends ${E_DEPENDS})
  foreach(entry IN LISTS E_FILES)
    string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
    list(APPEND depends ${path})
  endforeach()
  string(REPLACE ";" "\\;" files_arg "${E_FILES}")
  add_custom_command(
    OUTPUT ${out}/${E_NAME}.S ${out}/${E_NAME}.cpp
    COMMAND ${CMAKE_COMMAND} -DNAME=${E_NAME} -DNAMESPACE=${E_NAMESPACE} -DOUT_DIR=${out}
            -DDIR=${E_DIR} "-DFILES=${files_arg}" -DCOMPRESS=${E_COMPRESS} -P ${VELMORA_EMBED_SCRIPT}
    DEPENDS ${depends} ${VELMORA_EMBED_SCRIPT}
    COMMENT "Embedding ${E_NAME}"
    VERBATIM)
  add_library(${target} STATIC ${out}/${E_NAME}.S ${out}/${E_NAME}.cpp)
  target_link_libraries(${target} PUBLIC velmora_support)
endfunction()
