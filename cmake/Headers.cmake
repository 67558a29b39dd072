# What each library shows of its headers. A library's own sources see every header of its folder;
# a target that links it sees only the headers it names as public. Both views are trees of links in
# the build folder, and no target has the whole src/ folder on its include path, so including
# another subsystem's private header fails to build.
#
# velmora_headers(<target> <folder under src/> PUBLIC <header>... | PUBLIC_ALL)
function(velmora_headers target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "PUBLIC_ALL" "" "PUBLIC")
  set(source_dir ${PROJECT_SOURCE_DIR}/src/${folder})
  set(public_root ${CMAKE_BINARY_DIR}/headers/public/${target})
  set(private_root ${CMAKE_BINARY_DIR}/headers/private/${target})
  file(REMOVE_RECURSE ${public_root} ${private_root})
  if(arg_PUBLIC_ALL)
    file(GLOB arg_PUBLIC RELATIVE ${source_dir} ${source_dir}/*.h)
  endif()
  foreach(header IN LISTS arg_PUBLIC)
    if(NOT EXISTS ${source_dir}/${header})
      message(FATAL_ERROR "${target}: no header ${folder}/${header}")
    endif()
    get_filename_component(header_dir ${public_root}/${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${header_dir})
    file(CREATE_LINK ${source_dir}/${header} ${public_root}/${folder}/${header} SYMBOLIC)
  endforeach()
  get_filename_component(private_parent ${private_root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${private_parent} ${public_root})
  file(CREATE_LINK ${source_dir} ${private_root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${public_root} PRIVATE ${private_root})
endfunction()

# Lets a test, fuzz target or benchmark see the private headers of `library` too (it tests them
# directly), with the library's own build requirements. <scope> is PUBLIC for a test fixture whose
# header shows them.
#
# velmora_private_headers(<target> <scope> <library>)
function(velmora_private_headers target scope library)
  target_include_directories(${target} ${scope} ${CMAKE_BINARY_DIR}/headers/private/${library})
endfunction()
