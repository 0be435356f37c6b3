# Include roots per layer: dependencies point down only (host -> app -> docs -> core), and the compiler
# enforces it. The build tree holds one folder per layer with links to the source folders that layer may
# see, so "core/util/util.h" resolves for every layer and "app/app.h" only from app and host. A target gets
# its own layer's root, never src/: an upward include is "No such file" at compile time.
set(FENIRA_LAYERS core docs app host)
set(FENIRA_INCLUDE_ROOTS "${PROJECT_BINARY_DIR}/include-roots")

# fenira_make_include_roots(): lays out <build>/include-roots/<layer>/<lower layer> -> src/<lower layer>.
# Symbolic links, so an edited header is seen at once and no copy goes stale.
function(fenira_make_include_roots)
  set(visible "")
  foreach(layer IN LISTS FENIRA_LAYERS)
    list(APPEND visible ${layer})
    set(root "${FENIRA_INCLUDE_ROOTS}/${layer}")
    file(MAKE_DIRECTORY "${root}")
    foreach(lower IN LISTS visible)
      set(link "${root}/${lower}")
      set(source "${PROJECT_SOURCE_DIR}/src/${lower}")
      if(IS_SYMLINK "${link}")
        file(READ_SYMLINK "${link}" current)
        if(current STREQUAL source)
          continue()
        endif()
        file(REMOVE "${link}")
      endif()
      file(CREATE_LINK "${source}" "${link}" SYMBOLIC)
    endforeach()
  endforeach()
endfunction()

# fenira_layer_root(<layer> <out>): the include root of a layer.
function(fenira_layer_root layer out)
  if(NOT layer IN_LIST FENIRA_LAYERS)
    message(FATAL_ERROR "Unknown layer '${layer}' (one of ${FENIRA_LAYERS})")
  endif()
  set(${out} "${FENIRA_INCLUDE_ROOTS}/${layer}" PARENT_SCOPE)
endfunction()

# fenira_add_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [LAYER <layer>])
# One static library per layer, core subsystem or app screen group. Sources include headers as
# "core/util/util.h". The layer is the first folder under src/ of the calling CMakeLists.txt.
function(fenira_add_library name)
  cmake_parse_arguments(ARG "" "LAYER" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(layer "${ARG_LAYER}")
  if(NOT layer)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}")
    string(REGEX REPLACE "/.*" "" layer "${relative}")
  endif()
  fenira_layer_root("${layer}" root)
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${root}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(name MATCHES "^fenira_core_")
    set_property(GLOBAL APPEND PROPERTY FENIRA_CORE_TARGETS ${name})
  endif()
endfunction()

# fenira_add_test(<name> SOURCES ... DEPS ...)
# One GoogleTest executable per subsystem, each test registered with CTest on its own.
function(fenira_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    FENIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    FENIRA_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}"
    ENVIRONMENT "FENIRA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# fenira_wanted(<name> <out>): whether a subsystem or layer is part of this build. FENIRA_ONLY (a list,
# empty for everything) lets an engineer build a few subsystems while others are half-written.
function(fenira_wanted name out)
  # The foundations every subsystem links are always part of the build.
  set(always core util model i18n support app)
  if(NOT FENIRA_ONLY OR name IN_LIST FENIRA_ONLY OR name IN_LIST always)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# fenira_add_subdirectories(): adds every direct subfolder that has a CMakeLists.txt, so a new
# subsystem needs no edit of a shared list.
function(fenira_add_subdirectories)
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    fenira_wanted(${child} wanted)
    if(wanted AND IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# fenira_embed(<target> <symbol> <base_dir> FILES ...)
# Compiles files into the binary (assembler .incbin, no hex dump to compile) and generates a table
# fenira::embedded::<symbol>() of {path relative to base_dir, bytes}.
function(fenira_embed target symbol base_dir)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp")
  set(asm "")
  set(entries "")
  set(index 0)
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(absolute "${file}" ABSOLUTE)
    file(RELATIVE_PATH relative "${base_dir}" "${absolute}")
    string(APPEND asm "    \".balign 16\\n\"\n    \"fenira_${symbol}_${index}_begin:\\n\"\n    \".incbin \\\"${absolute}\\\"\\n\"\n    \"fenira_${symbol}_${index}_end:\\n\"\n    \".byte 0\\n\"\n")
    string(APPEND entries "extern \"C\" const char fenira_${symbol}_${index}_begin[];\nextern \"C\" const char fenira_${symbol}_${index}_end[];\n")
    list(APPEND table "    {\"${relative}\", std::string_view(fenira_${symbol}_${index}_begin, static_cast<std::size_t>(fenira_${symbol}_${index}_end - fenira_${symbol}_${index}_begin))},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(JOIN "" table_text ${table})
  if(table_text STREQUAL "")
    set(body "    return {};\n")
  else()
    set(body "    static const File files[] = {\n${table_text}    };\n    return files;\n")
  endif()
  file(CONFIGURE OUTPUT "${out}" CONTENT "// Generated by fenira_embed; do not edit.
#include <span>
#include \"core/util/embedded.h\"

__asm__(\".section .rodata\\n\"
${asm}    \".previous\\n\");

${entries}
namespace fenira::embedded {
std::span<const File> ${symbol}()
{
${body}}
}
" @ONLY)
  target_sources(${target} PRIVATE "${out}")
  set_source_files_properties("${out}" PROPERTIES OBJECT_DEPENDS "${ARG_FILES}")
endfunction()
